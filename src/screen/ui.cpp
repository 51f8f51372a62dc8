/*
 * Keeps the alert keys, the insert mode and the one-line notice that the windows share. A notice
 * saves what it covers in underLine_, and keyTaken puts that back once.
 */
#include "screen/ui.h"

#include "screen/window.h"

#include <algorithm>
#include <string>

namespace kostra {

void Ui::setInsertMode(bool on) {
  insertMode_ = on;
  screen().setCursorShape(on ? CursorShape::Insert : CursorShape::Overwrite);
}

bool Ui::alert(KeyCode k) {
  // A key already alerted counts as success and takes no second place, even when the list is full.
  if (alerted(k)) return true;
  if (static_cast<int>(alerts_.size()) >= MaxAlerts) return false;
  alerts_.push_back(k);
  return true;
}

bool Ui::alerted(KeyCode k) const { return std::find(alerts_.begin(), alerts_.end(), k) != alerts_.end(); }

void Ui::showUntilNextKey(int row, int col, std::string_view text, Attr colour) {
  // An earlier notice must go first, or its text would be saved as the screen beneath the new one.
  keyTaken();
  underLine_ = screen().save(row, col, 1, static_cast<int>(text.size()));
  screen().write(row, col, text, colour);
}

void Ui::sayDone(std::string_view text) {
  constexpr Attr NoticeColour = attr(Black, LightGrey);
  const std::string line = " " + std::string(text) + " ";
  const int width = std::min(static_cast<int>(line.size()), ScreenBuffer::Cols);
  const Window* under = activeWindow();
  const int centre = under ? under->left() + under->cols() / 2 : ScreenBuffer::Cols / 2;
  // Keeps the whole line on the screen: 20 characters may start at columns 1 to 61.
  const int col = std::clamp(centre - width / 2, 1, ScreenBuffer::Cols - width + 1);
  showUntilNextKey(ScreenBuffer::Rows, col, line.substr(0, static_cast<size_t>(width)), NoticeColour);
}

void Ui::keyTaken() {
  if (!underLine_) return;
  screen().restore(*underLine_);
  underLine_.reset();
}

void Ui::standardAlerts() {
  clearAlerts();
  alert(key::CtrlEsc);
  alert(key::CtrlEnter);
}

}  // namespace kostra
