#pragma once
#include "run/kostra.h"

// The balanced bid on the screen: a mark-up or a total bid, the items to
// keep at their price chosen from a list, the new prices shown before
// anything is written.

namespace kostra {

// Opens the window "BALANCED BID" for the estimate `estimateNo`. Typing a
// mark-up shows the total bid it needs, typing a total bid the mark-up it
// gives; Space on an item locks it or frees it; Enter on the items writes
// the new prices, all or none, and closes the window. Esc or Ctrl+Esc
// leaves with nothing written. The last key stays the one that opened it.
void SPREADBID(Kostra& k, const StringValue& estimateNo);

}  // namespace kostra
