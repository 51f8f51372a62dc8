/*
 * Draws a box over the screen and holds the program in a key loop until the user goes on or ends
 * it. showStopBox saves the area, the cursor and the last key before it draws, and puts them back
 * only on the way that returns.
 */
#include "screen/stop_box.h"

#include <string>

#include "screen/box_chars.h"
#include "screen/help.h"

namespace kostra {

namespace {
constexpr int Top = 10, Left = 16, Rows = 7, Cols = 50;
// With its two apostrophes the message takes at most 48 columns, exactly the room between the side
// lines of a box of 50.
constexpr int MessageWidth = 46;
constexpr Attr BoxColour = attr(White, Red);
constexpr Attr TitleColour = attr(Yellow, Red);

void centre(ScreenBuffer& s, int row, std::string_view text, Attr a) {
  // The 14 characters of the title give 16 + (50 - 14) / 2, so they start at column 34.
  s.write(row, Left + (Cols - static_cast<int>(text.size())) / 2, text, a);
}

void drawBox(ScreenBuffer& s, std::string_view message) {
  const box::Lines& l = box::Double;
  const std::string line(Cols - 2, static_cast<char>(l.horizontal));
  s.fill(Top, Left, Rows, Cols, ' ', BoxColour);
  s.write(Top, Left, std::string(1, static_cast<char>(l.topLeft)) + line + static_cast<char>(l.topRight), BoxColour);
  s.write(Top + Rows - 1, Left, std::string(1, static_cast<char>(l.bottomLeft)) + line + static_cast<char>(l.bottomRight),
          BoxColour);
  for (int r = Top + 1; r < Top + Rows - 1; ++r) {
    s.setCell(r, Left, Cell{l.vertical, BoxColour});
    s.setCell(r, Left + Cols - 1, Cell{l.vertical, BoxColour});
  }
  centre(s, Top, " Program Stop ", TitleColour);
  const std::string quoted = "'" + std::string(message.substr(0, MessageWidth)) + "'";
  centre(s, Top + 3, quoted, BoxColour);
  centre(s, Top + 5, "Press Esc to quit program, Enter to continue", BoxColour);
}
}  // namespace

void showStopBox(Ui& ui, std::string_view message) {
  ScreenBuffer& s = ui.screen();
  const KeyCode remembered = ui.lastKey;
  const ScreenArea under = s.save(Top, Left, Rows, Cols);
  const bool cursorShown = s.cursorVisible();
  const int cursorRow = s.cursorRow(), cursorCol = s.cursorCol();
  drawBox(s, message);
  s.hideCursor();
  s.setHint(helpFor(HelpTopic::StopBox).hint());
  for (;;) {
    const KeyCode k = ui.platform.keyboard.read();
    if (k == key::F1) {
      showHelp(ui, HelpTopic::StopBox);
      continue;
    }
    // The exception carries the whole message, not the 46 characters shown, and leaves the loop
    // without reaching the restore below.
    if (k == key::Esc || k == key::CtrlEsc || k == key::CtrlQ) throw EndProgram{std::string(message)};
    if (k == key::Enter || k == key::CtrlEnter) break;
    ui.beep();
  }
  s.restore(under);
  if (cursorShown) s.showCursor(cursorRow, cursorCol);
  ui.lastKey = remembered;
}

}  // namespace kostra
