// The estimate names list (CHOSNUM): every estimate's name record in number
// order, with a locator on the number; Ins, Enter and Del open the name form,
// F2 shows the estimate's totals and F5 copies it. In select mode it is how
// every window asks for an estimate.

#include "run/select_mode.h"
#include "estimates/alternates.h"
#include "estimates/copy_estimate.h"
#include "estimates/estimate_names.h"
#include "estimates/totals_window.h"
#include "screen/browse.h"

namespace kostra {

void CHOSNUM(Kostra& k) {
  BrowseTable list(k, k.BNM, k.BNM.ESTNAMKY,
                   {.pageRows = 18,
                    .locator = {5, &k.BNM.NAMNO},
                    .form = [&k] { DSPLYNAMS(k); },
                    // The totals of the estimate on the bar; its alternates; its copy, shown on the bar once made.
                    .keys = {{key::F2, [&k] { ESTTOTALS(k, k.BNM.NAMNO); }},
                             {key::F4, [&k] { ALTERNATES(k); }},
                             {key::F5, [&k] { COPYEST(k); }, true}}});

  Window w(k.ui, WindowSpec{22, 46}.colour(Yellow, Blue).frame(Frame::Double).help(HelpTopic::EstimateNames),
           {list.locatorField(2, 3).colour(LightGrey, Black),
            text(2, 19, "ESTIMATE NAMES"),
            separator(3, Frame::Double),
            fillArea(4, 3, 18, 42, Black, LightGrey),  // the list rows
            invisible(),                               // 1 first point
            invisible(),                               // 2 pre-list point
            list.column(4, 3, k.BNM.NAMNO),
            list.column(4, 10, k.BNM.NAMDSC),
            list.bar(4, 3, 42)});                      // 3 selector bar
  list.run(w);
}

bool chooseEstimate(Kostra& k) {
  if (!selectIn(k, CHOSNUM, k.BNM.ESTNAMKY, k.BNM.NAMNO, k.SELESTNO)) return false;
  k.SELESTNO = k.BNM.NAMNO;
  return true;
}

}  // namespace kostra
