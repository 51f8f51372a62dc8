#pragma once
#include <string>

#include "platform/keys.h"
#include "screen/picture.h"
#include "screen/ui.h"

// The editor of one entry: the text in its picture width and the cursor,
// driven key by key. Numeric entries edit their number as plain text (the
// value without the picture's padding, zero as an empty field); "+" and "-"
// set the sign, and every other character is typed. One that cannot be part
// of the entry's number (a letter, a comma) beeps and says why (refusal()),
// yet stays in the text as typed: the entry then refuses the whole text when
// it completes, so nothing is stored that differs from what the user typed.
//
// A numeric entry starts with its value selected and the cursor after it:
// the first character or sign typed replaces the whole value, so typing 40
// over a preset 1 gives 40 (a blank beeps and keeps it). An editing key (Left, Right, Home, End,
// Backspace, Del, Ins and the other cursor and blanking keys) ends the
// selection first and then edits the text as it stands.

namespace kostra {

class EntryEditor {
 public:
  enum class Result { Stay, Forward, Backward };

  // `selectText`: a text entry that starts with its value selected as a
  // numeric one does, so that typing replaces it.
  EntryEditor(Ui& ui, std::string text, bool numeric, bool upper, NumberKind kind = NumberKind::Decimal,
              bool selectText = false);

  // Applies one key (alert keys are the caller's business).
  Result key(KeyCode k);
  // Why the last key's character cannot be part of the number; null when it can.
  const char* refusal() const { return refusal_; }

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }
  int width() const { return static_cast<int>(text_.size()); }
  bool changed() const { return text_ != original_; }
  // The value is selected: the next number typed replaces it.
  bool selected() const { return selected_; }
  // After the last non-blank character (0 for a blank text).
  int endOfText() const;
  // The first text position shown in a field `shown` columns wide, keeping
  // the cursor in view.
  int viewStart(int shown);

 private:
  void type(uint8_t c);
  void setSign(bool negative);
  void insertAt(size_t at, char c);
  void backspace();
  void erase(int at);
  bool endsSelection(KeyCode k) const;
  void wordLeft();
  void wordRight();
  void restore() { text_ = original_; }
  void refuse() { ui_.beep(); }
  int last() const { return width() - 1; }

  Ui& ui_;
  std::string text_, original_;
  bool numeric_, upper_, selectsValue_;
  NumberKind kind_;
  const char* refusal_ = nullptr;
  int cursor_ = 0;
  int view_ = 0;
  bool selected_ = false;
};

// A byte of the PC character set in upper case (ASCII and the accented
// letters that have a capital).
uint8_t toUpperPc(uint8_t c);
std::string toUpperPc(std::string s);

}  // namespace kostra
