#include "estimates/estimate_hold.h"

#include "screen/message_line.h"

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
  showOnMessageRow(k_.ui.screen(), text, text.empty() ? DefaultAttr : attr(Yellow, Black));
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
