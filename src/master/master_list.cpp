// The master list (SHOWMAST): every master item in number order, with a
// locator on the number; Ins, Enter and Del open the master form.

#include "master/crews.h"
#include "master/master.h"
#include "screen/browse.h"

namespace kostra {

void SHOWMAST(Kostra& k) {
  // The crews, from the list that maintains the master file (not while it
  // chooses the master of a line or of a crew member).
  std::vector<ListKey> keys;
  if (k.REQUEST != request::Select) keys.push_back({key::F8, [&k] { SHOWCREWS(k); }});
  BrowseTable list(k, k.BDM, k.BDM.MASKY,
                   {.pageRows = 16,
                    .locator = {6, &k.BDM.MASTER},
                    .form = [&k] { UPD_MAST(k); },
                    .keys = std::move(keys)});

  Window w(k.ui, WindowSpec{22, 67}.colour(Yellow, Blue).frame(Frame::Double).help(k.REQUEST == request::Select ? HelpTopic::List : HelpTopic::MasterList),
           {text(2, 4, "Locator:").colour(LightCyan, Blue),
            list.locatorField(2, 13).colour(LightGrey, Black),
            text(2, 28, "BID MASTER FILE"),
            separator(3, Frame::Double),
            text(4, 4, "NUMBER TYPE DESCRIPTION          UNIT    QUANTITY      AMOUNT").colour(LightCyan, Blue),
            separator(5, Frame::Single),
            fillArea(6, 3, 16, 63, Black, LightGrey),   // the list rows
            fillArea(6, 67, 15, 1, Black, LightGrey),   // the frame's right side beside them
            fillArea(21, 67, 1, 1, LightBlue, Cyan),
            invisible(),                                // 1 first point
            invisible(),                                // 2 pre-list point
            list.column(6, 4, k.BDM.MASTER),
            list.column(6, 12, k.BDM.MTYPE),
            list.column(6, 16, k.BDM.MDESCR),
            list.column(6, 37, k.BDM.MUNIT),
            list.column(6, 42, k.BDM.MQTY, "#####0.0000"),
            list.column(6, 54, k.BDM.MAMT, "#####0.0000"),
            list.bar(6, 3, 63)});                       // 3 selector bar
  list.run(w);
}

}  // namespace kostra
