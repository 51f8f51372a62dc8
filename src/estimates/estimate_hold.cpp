#include "estimates/estimate_hold.h"

#include "screen/message_line.h"

namespace kostra {

std::string readOnlyWord(const Kostra& k) {
  if (k.folderLock.readOnly()) return err::ReadOnlyFolderText;
  if (k.database && k.database->readOnly()) return ErrorState::textOf(err::ReadOnly);
  return "";
}

bool refusedAsReadOnly(Kostra& k) {
  const std::string said = readOnlyWord(k);
  if (said.empty()) return false;
  k.ui.beep();
  k.ui.showUntilNextKey(MessageRow, (ScreenBuffer::Cols - static_cast<int>(said.size())) / 2 + 1, said,
                        attr(Yellow, Black));
  return true;
}

void EstimateHold::take(const Window& list) {
  Database* db = k_.database.get();
  if (!db) return;
  list_ = &list;
  number_ = k_.SELESTNO.text();
  if (db->readOnly()) {
    // Nothing to hold for a login that only reads: who edits it, if anyone.
    const std::string who = db->inUseMessage(number_);
    say(who.empty() ? ReadOnlyMessage : who);
    return;
  }
  held_ = db->holdEstimate(number_);
  k_.ui.whileWaiting = [this] { retry(); };
  if (held_) return;
  say(db->inUseMessage(number_));
}

// Only while the list itself waits: a form over it keeps what it shows.
// Held, the hold is watched: another user may have released it (kostra db
// release), which is said, and it is not taken again from the list.
void EstimateHold::retry() {
  if (released_ || k_.ui.activeWindow() != list_) return;
  Database& db = *k_.database;
  if (held_) {
    if (!db.holdBroken(number_)) return;
    held_ = false;
    released_ = true;
    k_.ui.beep();
    // Who has it now, when someone took it (after a lost connection, say).
    const std::string who = db.inUseMessage(number_);
    say(who.empty() ? ReleasedMessage : "YOUR HOLD ENDED: " + who);
    return;
  }
  held_ = db.holdEstimate(number_);
  say(held_ ? "" : db.inUseMessage(number_));
}

void EstimateHold::say(const std::string& text) {
  showOnMessageRow(k_.ui.screen(), text, text.empty() ? DefaultAttr : attr(Yellow, Black));
}

EstimateHold::~EstimateHold() {
  Database* db = k_.database.get();
  if (!db || list_ == nullptr) return;
  k_.ui.whileWaiting = nullptr;
  if (!held_) say("");
  try {
    if (held_) db->releaseEstimate(number_);
  } catch (...) {
    // The connection is gone, and the hold with it.
  }
}

}  // namespace kostra
