// A window holding every kind of field, on the real terminal, for the
// terminal tests: texts, a fill area, a display field, a separator, then the
// input fields in order: 1 an invisible first point, 2 a required upper-case
// entry, 3 a numeric entry through a picture, 4 an option field, 5 a menu
// field, 6 a selector bar over four rows, 7 a confirmation field, 8 an
// invisible last point.
//
// The line under the title tells which field the last step completed and
// with which key; the last point shows every value and sends the loop back
// to field 2. Esc reaching the first point, or Ctrl+Esc, ends the program
// with exit status 0.

#include <cstdio>
#include <memory>
#include <string>

#include "data/value.h"
#include "platform/doubles.h"
#include "platform/terminal/system_clock.h"
#include "platform/terminal/terminal.h"
#include "screen/ui.h"
#include "screen/window.h"
#include "screen/window_layout.h"

using namespace kostra;

namespace {

struct Fields {
  StringVar status{60};
  StringVar name{20};
  RealVar amount;
  StringVar type{1};
  StringVar menuChoice{8};
  int listRow = 1;
};

std::vector<Element> elements(Fields& f) {
  return {
      text(1, 31, " EVERY FIELD ").colour(White, Blue),
      fillArea(3, 3, 1, 72, Black, Cyan),
      display(3, 4, f.status).colour(Black, Cyan),
      separator(4, Frame::Single),
      text(6, 4, "Name:"),
      text(7, 4, "Amount:"),
      text(8, 4, "Type:"),
      text(10, 4, "Menu:"),
      text(14, 4, "List:"),
      text(14, 14, "Row one"),
      text(15, 14, "Row two"),
      text(16, 14, "Row three"),
      text(17, 14, "Row four"),
      text(19, 4, "Confirm:"),
      text(19, 24, "(any key)"),
      invisible(),                                                                   // 1
      entry(6, 14, f.name).required().upper(),                                       // 2
      entry(7, 14, f.amount, "#####0.00"),                                           // 3
      option(8, 14, f.type, choicesAcross(8, 18, 2, {"B", "E", "L", "M", "O", "S"})),  // 4
      menu(f.menuChoice, {{10, 14, " First  "}, {11, 14, " Second "}, {12, 14, " Third  "}}),  // 5
      selector(f.listRow, 14, 14, 4, 30),                                            // 6
      confirmation(19, 14),                                                          // 7
      invisible(),                                                                   // 8
  };
}

std::string trimmed(const Value& v) { return std::string(trimRight(v.text())); }

}  // namespace

int main() {
  ScreenBuffer screen;
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = openTerminal(screen);
  } catch (const TerminalError& e) {
    std::fprintf(stderr, "window_demo: %s\n", e.what());
    return 2;
  }
  SystemClock clock;
  MemoryPrinter printer;
  Platform platform{screen, terminal->keyboard(), terminal->speaker(), clock, printer};
  Ui ui(platform);
  screen.clear(attr(LightGrey, Black));

  Fields f;
  Window w(ui, WindowSpec{23, 76}.at(2, 3).colour(LightGrey, Blue).frame(Frame::Double, Yellow, Blue), elements(f));
  for (;;) {
    ui.standardAlerts();
    w.step();
    if (w.lastKey() == key::CtrlEsc) break;
    if (w.completedField() == 1 && w.lastKey() == key::Esc) break;
    char line[61];
    if (w.completedField() == 8) {
      std::snprintf(line, sizeof line, "Done: NAME=%s AMOUNT=%.2f TYPE=%s MENU=%d ROW=%d", trimmed(f.name).c_str(),
                    f.amount.number(), trimmed(f.type).c_str(), w.choiceNumber(), f.listRow);
      w.goTo(2);
    } else {
      std::snprintf(line, sizeof line, "Field %d completed with %s", w.completedField(), keyName(w.lastKey()));
    }
    f.status = line;
    w.displayAll();
  }
  return 0;
}
