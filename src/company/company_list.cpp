// The company list (SHOWCO): every company record in number order; Ins,
// Enter and Del open the company form.

#include "company/company.h"
#include "screen/browse.h"

namespace kostra {

void SHOWCO(Kostra& k) {
  BrowseTable list(k, k.COD, k.COD.CODKY, {.pageRows = 15, .form = [&k] { SHOWCODAT(k); }});

  Window w(k.ui, WindowSpec{21, 50}.colour(Yellow, Green).frame(Frame::Double, Black, Green),
           {text(2, 19, "COMPANY CHOICES"),
            separator(3, Frame::Double),
            fillArea(4, 4, 1, 37, LightCyan, Green),
            text(4, 4, "NO                  NAMES"),
            separator(5, Frame::Single),
            fillArea(6, 3, 15, 46, Black, LightGrey),  // the list rows
            invisible(),                               // 1 first point
            invisible(),                               // 2 pre-list point (no locator)
            list.column(6, 4, k.COD.CONOBR),
            list.column(6, 8, k.COD.CONAM),
            list.bar(6, 3, 46)});                      // 3 selector bar
  list.run(w);
}

}  // namespace kostra
