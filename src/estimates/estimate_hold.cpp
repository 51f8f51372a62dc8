#include "estimates/estimate_hold.h"

namespace kostra {

void EstimateHold::take(const Window& list) {
  Database* db = k_.database.get();
  if (!db) return;
  list_ = &list;
  number_ = k_.SELESTNO.text();
  held_ = db->holdEstimate(number_);
  if (held_) return;
  say(db->inUseMessage(number_));
  k_.ui.whileWaiting = [this] { retry(); };
}

// Only while the list itself waits: a form over it keeps what it shows.
void EstimateHold::retry() {
  if (held_ || k_.ui.activeWindow() != list_) return;
  Database& db = *k_.database;
  held_ = db.holdEstimate(number_);
  if (held_) {
    k_.ui.whileWaiting = nullptr;
    say("");
    return;
  }
  say(db.inUseMessage(number_));
}

void EstimateHold::say(const std::string& text) {
  ScreenBuffer& screen = k_.ui.screen();
  const Attr colour = text.empty() ? DefaultAttr : attr(Yellow, Black);
  screen.fill(MessageRow, 1, 1, ScreenBuffer::Cols, ' ', DefaultAttr);
  const std::string shown = text.substr(0, ScreenBuffer::Cols);
  screen.write(MessageRow, (ScreenBuffer::Cols - static_cast<int>(shown.size())) / 2 + 1, shown, colour);
  screen.present();
}

EstimateHold::~EstimateHold() {
  Database* db = k_.database.get();
  if (!db || list_ == nullptr) return;
  if (!held_) {
    k_.ui.whileWaiting = nullptr;
    say("");
  }
  try {
    if (held_) db->releaseEstimate(number_);
  } catch (...) {
    // The connection is gone, and the hold with it.
  }
}

}  // namespace kostra
