#pragma once
#include <string>

#include "run/kostra.h"
#include "screen/window.h"

// In a shared database one user at a time edits an estimate: while its items
// list is open, the run holds the estimate (its items and its names record
// are written only by the holder, database.h). A second user gets the list to
// look at and print, with who has it on the message row, and forms whose
// writes are refused; the hold passes to them, within about a second, when
// the first user leaves the estimate or the first program ends, however it
// ends. On the folder's files there is one user, and nothing to hold.

namespace kostra {

// For a key that would write a step of an estimate's records (reprice,
// spread): true, with the message under the list until the next key and a
// beep, when the run's login may only read.
bool refusedAsReadOnly(Kostra& k);
// What is said to a write the run may not make ("READ-ONLY FOLDER", or the
// word for a login that only reads), for a form to refuse its F10 with; ""
// when the run may write.
std::string readOnlyWord(const Kostra& k);

class EstimateHold {
 public:
  explicit EstimateHold(Kostra& k) : k_(k) {}
  ~EstimateHold();
  EstimateHold(const EstimateHold&) = delete;
  EstimateHold& operator=(const EstimateHold&) = delete;

  // Holds the estimate SELESTNO names for as long as this object lives; when
  // another user holds it, the message row says who, and the hold is tried
  // again while `list` waits for its keys.
  void take(const Window& list);

 private:
  static constexpr const char* ReadOnlyMessage = "READ ONLY: LOOK AND PRINT";
  static constexpr const char* ReleasedMessage = "YOUR HOLD WAS RELEASED BY ANOTHER USER";

  void retry();
  void say(const std::string& text);

  Kostra& k_;
  const Window* list_ = nullptr;
  std::string number_;
  bool held_ = false;
  bool released_ = false;  // another user ended the hold
};

}  // namespace kostra
