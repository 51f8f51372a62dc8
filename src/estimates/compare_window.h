#pragma once
#include "run/kostra.h"

// What changed between the estimate of the items list and another estimate,
// on the screen.

namespace kostra {

// Asks what to compare with: another estimate (picked from the names, the
// estimate SELESTNO left out) or SELESTNO itself as it was at a time typed
// (from the history kept with the files, the folder's or the server's, as
// kostra compare --as-of). Then shows,
// scrolled with the cursor keys, the lines added, removed and changed from
// it to the estimate SELESTNO, the items whose bid extension or cost differs
// and the figures of the totals block that differ, as kostra compare shows
// them. Any key closes it; nothing is written. SELESTNO, the names and item
// buffers and the last key stay as they were.
void COMPAREEST(Kostra& k);

}  // namespace kostra
