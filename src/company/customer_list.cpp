// The customer list (CUSTABL): every customer in number order, with a locator
// on the number; Ins, Enter and Del open the customer form.

#include "company/customers.h"
#include "screen/browse.h"

namespace kostra {

void CUSTABL(Kostra& k) {
  BrowseTable list(k, k.CUS, k.CUS.CUSNDX,
                   {.pageRows = 18,
                    .locator = {10, &k.CUS.CUSTNO},
                    .form = [&k] { UPDCUST(k); }});

  Window w(k.ui, WindowSpec{22, 55}.colour(LightBlue, Green).frame(Frame::Double, Black, Green),
           {text(2, 3, "LOC:").colour(Yellow, Green),
            list.locatorField(2, 8).colour(White, Green),
            fillArea(2, 23, 1, 14, Yellow, Green),
            text(2, 25, "CUSTOMERS"),
            separator(3, Frame::Double),
            fillArea(4, 3, 18, 51, Black, LightGrey),  // the list rows
            invisible(),                               // 1 first point
            invisible(),                               // 2 pre-list point
            list.column(4, 3, k.CUS.CUSTNO),
            list.column(4, 14, k.CUS.CUSTNAM),
            list.bar(4, 3, 51)});                      // 3 selector bar
  list.run(w);
}

}  // namespace kostra
