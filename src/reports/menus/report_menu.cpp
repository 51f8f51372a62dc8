#include "reports/menus/report_menu.h"

#include "screen/menu_loop.h"
#include "reports/menus/menu_choices.h"
#include "reports/menus/printout.h"
#include "screen/window.h"

namespace kostra {

void SHOWRPMENU(Kostra& k) {
  StringVar choice(26);
  Window w(k.ui, WindowSpec{14, 44}.colour(Yellow, Magenta).frame(Frame::Double),
           {
               fillArea(2, 2, 1, 39, LightCyan, Magenta),
               text(2, 7, "E S T I M A T E    R E P O R T S"),
               separator(3, Frame::Double),
               fillArea(4, 3, 10, 40, Black, LightGrey),
               invisible(),
               invisible(),
               menu(choice, menuLines(12, 26,
                                      {{5, " 1. Main Estimate"},
                                       {6, " 2. Bid Items"},
                                       {7, " 3. Costs by Type"},
                                       {8, " 4. List by Master & Type"},
                                       {9, " 5. Full Listing"},
                                       {10, " 6. Quote"},
                                       {12, " 7. Exit"}}))
                   .required(),
           });
  w.hideCursor();
  runMenu(w, sayingWherePrinted(k, w, [&](int n) {
    switch (n) {
      case 1: TYPLKUP2(k); return true;
      case 2: ESTFILT2(k); return true;
      case 3: TYPLKUP3(k); return true;
      case 4: TYPLKUP4(k); return true;
      case 5: ESTFILT4(k); return true;
      case 6: QTEDATA(k); return true;
      default: return false;  // 7. Exit
    }
  }));
}

}  // namespace kostra
