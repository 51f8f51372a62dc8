// The estimate names list (CHOSNUM): every estimate's name record in number
// order, with a locator on the number; Ins, Enter and Del open the name form,
// F2 shows the estimate's totals and F5 copies it. In select mode it is how
// every window asks for an estimate; the comparison asks through a picker of
// the same window that only picks.

#include "run/select_mode.h"
#include "estimates/alternates.h"
#include "estimates/copy_estimate.h"
#include "estimates/estimate_names.h"
#include "estimates/totals_window.h"
#include "screen/browse.h"

namespace kostra {

namespace {

// The names list's window, for the list and for the picker.
void runNamesList(Kostra& k, BrowseSpec spec, HelpTopic topic) {
  BrowseTable list(k, k.BNM, k.BNM.ESTNAMKY, std::move(spec));
  Window w(k.ui, WindowSpec{22, 46}.colour(Yellow, Blue).frame(Frame::Double).help(topic),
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

// The names list that only picks, without the estimate SELESTNO: nothing in
// it adds, changes, deletes or copies.
void PICKOTHER(Kostra& k) {
  StringVar open{5};
  open = k.SELESTNO;
  runNamesList(k,
               {.pageRows = 18,
                .locator = {5, &k.BNM.NAMNO},
                .hides = [&k, &open] { return trimRight(k.BNM.NAMNO.text()) == trimRight(open.text()); }},
               HelpTopic::EstimatePicker);
}

}  // namespace

void CHOSNUM(Kostra& k) {
  runNamesList(k,
               {.pageRows = 18,
                .locator = {5, &k.BNM.NAMNO},
                .form = [&k] { DSPLYNAMS(k); },
                // The totals of the estimate on the bar; its alternates; its copy, shown on the bar once made.
                .keys = {{key::F2, [&k] { ESTTOTALS(k, k.BNM.NAMNO); }},
                         {key::F4, [&k] { ALTERNATES(k); }},
                         {key::F5, [&k] { COPYEST(k); }, true}}},
               HelpTopic::EstimateNames);
}

bool chooseEstimate(Kostra& k) {
  if (!selectIn(k, CHOSNUM, k.BNM.ESTNAMKY, k.BNM.NAMNO, k.SELESTNO)) return false;
  k.SELESTNO = k.BNM.NAMNO;
  return true;
}

bool chooseOtherEstimate(Kostra& k) {
  if (!selectIn(k, PICKOTHER, k.BNM.ESTNAMKY, k.BNM.NAMNO, k.SELESTNO)) return false;
  k.SELESTNO = k.BNM.NAMNO;
  return true;
}

}  // namespace kostra
