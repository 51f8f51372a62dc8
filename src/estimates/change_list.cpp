/*
 * Shows a list of any length through fourteen fixed rows and waits for a key that accepts or
 * declines it. The window is built once over string variables; each pass of the loop refills the
 * rows from `top`, lets the window take one key, then moves `top` or returns. It writes no records
 * itself: the caller acts on the result.
 */
#include "estimates/change_list.h"

#include <algorithm>
#include <array>
#include <memory>

namespace kostra {

namespace {
// Rows 6 to 19, which just fit between the separators on rows 5 and 20.
constexpr int ListRows = 14, ListTop = 6, RowWidth = 74;
}  // namespace

bool confirmChanges(Kostra& k, ChangeListSpec spec) {
  // Declared before the window, so the variables its displays show outlive it.
  std::array<std::unique_ptr<StringVar>, ListRows> rows;
  StringVar totals{RowWidth}, moreTotals{RowWidth}, help{RowWidth};
  std::vector<Element> e = std::move(spec.header);
  e.push_back(separator(3, Frame::Double));
  e.push_back(text(4, 3, spec.heading));
  e.push_back(separator(5, Frame::Single));
  e.push_back(separator(20, Frame::Single));
  for (Element& label : spec.totalsLabels) e.push_back(std::move(label));
  e.push_back(display(22, 3, totals));
  e.push_back(display(23, 3, moreTotals));
  e.push_back(display(24, 3, help));
  for (int i = 0; i < ListRows; ++i) {
    rows[static_cast<size_t>(i)] = std::make_unique<StringVar>(RowWidth);
    e.push_back(display(ListTop + i, 3, *rows[static_cast<size_t>(i)]));
  }
  e.push_back(confirmation());  // 1

  const std::vector<std::string>& lines = spec.lines;
  totals = spec.totals;
  moreTotals = spec.moreTotals;
  help = spec.anyChange ? spec.help : spec.nothingHelp;

  Window w(k.ui, WindowSpec{25, 78}.colour(Black, Cyan).frame(Frame::Double).help(spec.topic), std::move(e));
  w.hideCursor();
  if (!spec.anyChange) w.setHelp(HelpTopic::Notice);  // any key closes a list of no change
  // The highest `top` that still fills the page: 20 lines give 6, and 14 or fewer give 0, so
  // nothing scrolls.
  const int last = std::max(0, static_cast<int>(lines.size()) - ListRows);
  int top = 0;
  for (;;) {
    for (int i = 0; i < ListRows; ++i) {
      const size_t at = static_cast<size_t>(top + i);
      *rows[static_cast<size_t>(i)] = at < lines.size() ? lines[at] : std::string();
    }
    w.goTo(1);
    w.step();
    const KeyCode key = w.lastKey();
    // Even Enter gives false here, so a list without changes is never taken as accepted.
    if (!spec.anyChange) return false;
    switch (key) {
      case key::Enter: case key::CtrlEnter: return true;
      case key::Esc: case key::CtrlEsc: return false;
      case key::Down: top = std::min(top + 1, last); break;
      case key::Up: top = std::max(top - 1, 0); break;
      // Held at `last`: with 20 lines, a page down from 0 goes to 6, not 14, and the rows stay
      // full.
      case key::PgDn: top = std::min(top + ListRows, last); break;
      case key::PgUp: top = std::max(top - ListRows, 0); break;
      case key::CtrlPgDn: top = last; break;
      case key::CtrlPgUp: top = 0; break;
      default: w.beep(); break;
    }
  }
}

}  // namespace kostra
