// A window holding every kind of field, on the real terminal, for the
// terminal tests of the screen layer. Row 24 reports each keyboard step:
//
//   Step 3 Field 2 Key Enter | Name ABC | Qty 12.5 | Type L | Choice 0 | Row 1
//
// Ctrl+Esc, or Esc reaching the first field, ends with status 0. Reaching the
// last point shows the program-stop box: Enter goes on at the name, Esc ends
// the program with status 5.

#include <cstdio>
#include <string>

#include "platform/doubles.h"
#include "platform/terminal/system_clock.h"
#include "platform/terminal/terminal.h"
#include "screen/stop_box.h"
#include "screen/window.h"

using namespace kostra;

namespace {

// Builds the report line from the window's state and the variables. The strings made by trimmed()
// and text() are temporaries that last until the snprintf call is finished, so their c_str()
// pointers must not be kept beyond it.
std::string status(int steps, const Window& w, const StringVar& name, const RealVar& qty, const StringVar& type,
                   int row) {
  // Longer text is cut by snprintf to 159 characters and the terminator.
  char buf[160];
  std::snprintf(buf, sizeof buf, "Step %d Field %d Key %s | Name %s | Qty %s | Type %s | Choice %d | Row %d",
                steps, w.completedField(), keyName(w.lastKey()), name.trimmed().c_str(), qty.text().c_str(),
                type.trimmed().c_str(), w.choiceNumber(), row);
  return fitText(buf, 80);
}

// Steps through the window until a key ends the demo, and returns the exit status. Leaving through
// the stop box comes out as EndProgram, which main turns into a status.
int run(Ui& ui) {
  StringVar name{10}, type{1}, choice{12};
  RealVar qty;
  int current = 1;
  // The numbers at the right count only the elements that can complete; texts, lines and filled
  // areas get none. The checks for fields 1 and 8 and the jump to 2 below rely on them, so adding
  // a field means adjusting those.
  Window w(ui, WindowSpec{18, 60}.at(3, 11).colour(Yellow, Blue).frame(Frame::Double),
           {text(2, 25, "FIELD DEMO").colour(LightCyan, Blue),
            separator(3, Frame::Double),
            text(4, 3, "Name :"),
            text(5, 3, "Qty  :"),
            text(6, 3, "Type :"),
            separator(7, Frame::Single).junctionDown(36),
            vline(8, 36, 6),
            separator(14, Frame::Single).junctionUp(36),
            fillArea(8, 38, 5, 20, Black, LightGrey),
            fillArea(9, 3, 4, 30, Black, LightGrey),
            text(15, 3, "Any key confirms; Esc goes back"),
            invisible(),                                                                      // 1
            entry(4, 10, name).required().upper().leftJustify().active(Black, LightGrey),   // 2
            entry(5, 10, qty, "#####0.0000").insert().active(Black, LightGrey),              // 3
            option(6, 10, type, choicesAcross(6, 14, 2, {"B", "E", "L", "M", "O", "S"})),     // 4
            menu(choice, {{9, 40, " 1. First   "}, {10, 40, " 2. Second  "}, {11, 40, " 3. Third   "}}),  // 5
            selector(current, 9, 3, 4, 30),                                                  // 6
            confirmation(15, 35),                                                            // 7
            invisible(16, 3)});                                                              // 8
  // Writes to window rows 9 to 11, inside the filled area that the selector covers.
  for (int i = 1; i <= 3; ++i) w.showText(8 + i, 4, "LIST ROW " + std::to_string(i));
  w.hideCursor();
  ScreenBuffer& s = ui.screen();
  int steps = 0;
  for (;;) {
    // Alerts let Ctrl+Esc and Ctrl+Enter end a step from inside a field.
    ui.standardAlerts();
    w.step();
    ++steps;
    // Written before any exit check, so the rising step number tells a reader of the screen that
    // the step is finished.
    s.write(24, 1, status(steps, w, name, qty, type, current), attr(Black, Cyan));
    if (w.lastKey() == key::CtrlEsc) return 0;
    if (w.lastKey() == key::CtrlEnter) {
      // Typed values are stored first, because the alerted key stored nothing; then the run starts
      // again at the field where the key was pressed.
      w.takeAll();
      w.goToCurrent();
      w.runThrough();
      continue;
    }
    // Field 1 is an invisible point that keeps the last key. On the first pass that is none, so
    // the loop goes on; Esc coming back from the name ends it.
    if (w.completedField() == 1 && w.lastKey() == key::Esc) return 0;
    if (w.completedField() == 8) {
      showStopBox(ui, "Demo reached its last point with " + name.trimmed());
      w.goTo(2);
    }
  }
}

}  // namespace

int main() {
  // Declared before the terminal that is opened on it, so it is destroyed after it.
  ScreenBuffer screen;
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = openTerminal(screen);
  } catch (const TerminalError& e) {
    std::fprintf(stderr, "field_demo: %s\n", e.what());
    return 2;
  }
  SystemClock clock;
  MemoryPrinter printer;
  Platform platform{screen, terminal->keyboard(), terminal->speaker(), clock, printer};
  Ui ui(platform);
  int code = 0;
  try {
    code = run(ui);
  } catch (const EndProgram&) {
    code = 5;
  }
  // The platform was built from this terminal's keyboard and speaker, so ui must not be used after
  // this.
  terminal.reset();
  return code;
}
