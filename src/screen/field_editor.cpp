/*
 * Edits one entry's text key by key, in a string whose length stays what it was once the editor is
 * built. key() settles a selected value first, then hands characters to type() and runs the other
 * keys itself; its result tells the caller to stay, go on or go back. insertAt() uses up a blank
 * at the end and erase() adds one, which is what holds the width. The insert mode is kept in the
 * Ui, not here, so it outlasts the editor.
 */
#include "screen/field_editor.h"

#include <algorithm>

#include "data/key_value.h"

namespace kostra {

// The keys' own folding, so that what a form shows in upper case is what its key compares.
uint8_t toUpperPc(uint8_t c) { return keyvalue::upper(c); }

std::string toUpperPc(std::string s) {
  for (char& c : s) c = static_cast<char>(toUpperPc(static_cast<uint8_t>(c)));
  return s;
}

EntryEditor::EntryEditor(Ui& ui, std::string text, bool numeric, bool upper, NumberKind kind, bool selectText)
    : ui_(ui),
      text_(upper ? toUpperPc(std::move(text)) : std::move(text)),
      numeric_(numeric),
      upper_(upper),
      selectsValue_(numeric || selectText),
      kind_(kind) {
  // At least one blank, so that last() is 0 and not -1 and text_.back() exists.
  if (text_.empty()) text_.push_back(' ');
  // Taken after the folding to upper case, so changed() is false until a key alters the text.
  original_ = text_;
  if (selectsValue_) {
    selected_ = true;
    // In "40   " the cursor starts at 2; a full "12345" has no position after it, so the cursor
    // stays on the 5, at 4.
    cursor_ = std::min(endOfText(), last());
  }
}

bool EntryEditor::endsSelection(KeyCode k) const {
  switch (k) {
    case key::Left: case key::Right: case key::Home: case key::End:
    case key::Backspace: case key::Del: case key::Ins:
    case key::CtrlLeft: case key::CtrlRight: case key::CtrlHome: case key::CtrlEnd:
    case key::Tab: case key::ShiftTab:
      return true;
    default:
      return false;
  }
}

EntryEditor::Result EntryEditor::key(KeyCode k) {
  refusal_ = nullptr;
  if (selected_) {
    // A blank would only blank the value: it is refused, the value kept selected.
    if (numeric_ && k == ' ') {
      refuse();
      return Result::Stay;
    }
    if (isCharacter(k)) {
      // The key is then typed into a blank field: "-" over a selected 40 leaves "-" with the
      // cursor at 1.
      text_.assign(text_.size(), ' ');
      cursor_ = 0;
      selected_ = false;
    } else if (endsSelection(k)) {
      selected_ = false;
    }
  }
  if (isCharacter(k)) {
    type(static_cast<uint8_t>(k));
    return Result::Stay;
  }
  switch (k) {
    case key::Enter:
    case key::Down:
      return Result::Forward;
    case key::Esc:
      // The first Esc undoes a change and stays; the next finds nothing changed and goes back.
      if (!changed()) return Result::Backward;
      restore();
      selected_ = selectsValue_;
      cursor_ = std::min(cursor_, last());
      return Result::Stay;
    case key::Up:
      restore();
      return Result::Backward;
    case key::Backspace:
      backspace();
      break;
    case key::Del:
      erase(cursor_);
      break;
    case key::Ins:
      ui_.setInsertMode(!ui_.insertMode());
      break;
    case key::Left:
      if (cursor_ == 0) refuse(); else --cursor_;
      break;
    case key::Right:
      if (cursor_ == last()) refuse(); else ++cursor_;
      break;
    case key::Home:
      cursor_ = 0;
      break;
    case key::End:
      cursor_ = std::min(endOfText(), last());
      break;
    case key::CtrlLeft:
      wordLeft();
      break;
    case key::CtrlRight:
      wordRight();
      break;
    case key::Tab:
      if (cursor_ == last()) refuse(); else cursor_ = std::min((cursor_ / 8 + 1) * 8, last());
      break;
    case key::ShiftTab:
      // The -1 takes a cursor on a tab stop to the stop before it: 16 goes to 8, but 17 to 16.
      if (cursor_ == 0) refuse(); else cursor_ = (cursor_ - 1) / 8 * 8;
      break;
    case key::CtrlHome:
      text_.assign(text_.size(), ' ');
      cursor_ = 0;
      break;
    case key::CtrlEnd:
      std::fill(text_.begin() + cursor_, text_.end(), ' ');
      break;
    default:
      refuse();
  }
  return Result::Stay;
}

void EntryEditor::type(uint8_t c) {
  if (numeric_ && (c == '-' || c == '+')) return setSign(c == '-');
  if (upper_) c = toUpperPc(c);
  const size_t at = static_cast<size_t>(cursor_);
  if (ui_.insertMode()) {
    // Inserting needs a blank at the end; without one the typed character is dropped and the text
    // stays whole.
    if (text_.back() != ' ') return refuse();
    insertAt(at, static_cast<char>(c));
  } else {
    text_[at] = static_cast<char>(c);
  }
  cursor_ = std::min(cursor_ + 1, last());
  // Kept as typed, so that the entry refuses the whole text rather than
  // store what is left of it.
  if (numeric_) refusal_ = refusedCharacter(c, kind_);
  if (refusal_ != nullptr) refuse();
}

// "+" and "-" do not type: they set the sign in front of the number.
void EntryEditor::setSign(bool negative) {
  size_t first = text_.find_first_not_of(' ');
  if (first == std::string::npos) first = 0;
  const bool hasSign = text_[first] == '-' || text_[first] == '+';
  if (negative) {
    if (hasSign) { text_[first] = '-'; return; }
    if (text_.back() != ' ') return refuse();
    insertAt(first, '-');
    // Keeps the cursor on the same digit: at 1 in "40  " it moves to 2 in "-40 ".
    if (cursor_ >= static_cast<int>(first)) cursor_ = std::min(cursor_ + 1, last());
  } else if (hasSign) {
    erase(static_cast<int>(first));
    if (cursor_ > static_cast<int>(first)) --cursor_;
  }
}

// Puts c at `at`, moving the rest right over the blank at the end.
void EntryEditor::insertAt(size_t at, char c) {
  // The last character is overwritten, so callers check first that it is blank. X at 1 in "AB  "
  // gives "AB X", then "AXB ".
  text_.back() = c;
  std::rotate(text_.begin() + static_cast<std::ptrdiff_t>(at), text_.end() - 1, text_.end());
}

void EntryEditor::backspace() {
  if (cursor_ == 0) return refuse();
  --cursor_;
  if (ui_.insertMode())
    erase(cursor_);
  else
    text_[static_cast<size_t>(cursor_)] = ' ';
}

void EntryEditor::erase(int at) {
  text_.erase(static_cast<size_t>(at), 1);
  text_.push_back(' ');
}

int EntryEditor::endOfText() const {
  size_t n = text_.find_last_not_of(' ');
  return n == std::string::npos ? 0 : static_cast<int>(n) + 1;
}

void EntryEditor::wordLeft() {
  int p = cursor_;
  while (p > 0 && text_[static_cast<size_t>(p - 1)] == ' ') --p;
  while (p > 0 && text_[static_cast<size_t>(p - 1)] != ' ') --p;
  cursor_ = p;
}

void EntryEditor::wordRight() {
  int p = cursor_;
  const int n = width();
  while (p < n && text_[static_cast<size_t>(p)] != ' ') ++p;
  while (p < n && text_[static_cast<size_t>(p)] == ' ') ++p;
  // With no word further on, the cursor goes just after the text: from 3 in "AB CD   " to 5.
  cursor_ = p < n ? p : std::min(endOfText(), last());
}

int EntryEditor::viewStart(int shown) {
  if (shown <= 0 || shown >= width()) return view_ = 0;
  if (cursor_ < view_) view_ = cursor_;
  // Scrolls just far enough: with 10 columns shown and the cursor at 12, the view starts at 3.
  if (cursor_ >= view_ + shown) view_ = cursor_ - shown + 1;
  return view_;
}

}  // namespace kostra
