/*
 * Opens the reports menu in its own window and passes each choice on to be carried out. The
 * height, the lines shown and the action taken are all asked for the same menu kind, so the three
 * must change together.
 */
#include "reports/menus/report_menu.h"

#include "screen/menu_loop.h"
#include "reports/menus/menu_choices.h"
#include "reports/menus/printout.h"
#include "screen/window.h"

namespace kostra {

void SHOWRPMENU(Kostra& k) {
  StringVar choice(26);
  // The window grows with the menu: its lines, a blank row and the exit line.
  const int lines = reportMenuEntries(ReportMenuKind::Reports);
  Window w(k.ui, WindowSpec{lines + 8, 44}.colour(Yellow, Magenta).frame(Frame::Double),
           {
               fillArea(2, 2, 1, 39, LightCyan, Magenta),
               text(2, 7, "E S T I M A T E    R E P O R T S"),
               separator(3, Frame::Double),
               fillArea(4, 3, lines + 4, 40, Black, LightGrey),
               invisible(),
               invisible(),
               menu(choice, reportMenuLines(ReportMenuKind::Reports, 12, 26, "Exit")).required(),
           });
  w.hideCursor();
  // The choice handler borrows k by reference, and the wrapper also gets the window, so both must
  // outlive the loop.
  runMenu(w, sayingWherePrinted(k, w, [&](int n) { return takeReportChoice(k, ReportMenuKind::Reports, n); }));
}

}  // namespace kostra
