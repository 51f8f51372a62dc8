/*
 * Runs the list of crews in code order: the locator searches by code, the form callback hands the
 * crew to UPDCREW, and F8 opens its members.
 */
#include "master/crews.h"
#include "screen/browse.h"

namespace kostra {

void SHOWCREWS(Kostra& k) {
  // The form callback reads the same REQUEST, so the caller's value is kept here and put back once
  // the list ends.
  const int entryRequest = k.REQUEST;
  k.REQUEST = request::Done;  // a maintenance list, also when the master list was choosing
  BrowseTable list(k, k.CRW, k.CRW.CRWKY,
                   {.pageRows = 16,
                    .locator = {6, &k.CRW.CODE},
                    .form = [&k] { UPDCREW(k); },
                    .keys = {{key::F8, [&k] { SHOWCREWMEM(k); }}}});

  // Rows 6 to 21 hold the 16 lines of pageRows; fill, columns and bar start together at row 6.
  Window w(k.ui, WindowSpec{22, 46}.colour(Yellow, Blue).frame(Frame::Double).help(HelpTopic::CrewList),
           {text(2, 4, "Locator:").colour(LightCyan, Blue),
            list.locatorField(2, 13).colour(LightGrey, Black),
            text(2, 36, "CREWS"),
            separator(3, Frame::Double),
            text(4, 4, "CODE    DESCRIPTION").colour(LightCyan, Blue),
            separator(5, Frame::Single),
            fillArea(6, 3, 16, 42, Black, LightGrey),  // the list rows
            invisible(),                               // 1 first point
            invisible(),                               // 2 pre-list point
            list.column(6, 4, k.CRW.CODE),
            list.column(6, 12, k.CRW.DESCR),
            list.bar(6, 3, 42)});                      // 3 selector bar
  list.run(w);
  k.REQUEST = entryRequest;
}

}  // namespace kostra
