#pragma once
#include "run/kostra.h"

namespace kostra {

// Prints the main estimate of the estimate SELESTNO, whose names record is in
// the names buffer: every item with its cost lines priced with their type's
// direct burden, the item totals, the indirect burdens, the estimate totals,
// the net result and the direct burdens within each type's total. Adds to
// ETOTAL ... STOTAL (cleared by its prompt) and sets EAPPLIED ... SAPPLIED.
// An estimate without records prints its heading and the totals block with
// zero totals.
void ALESTR(Kostra& k);

}  // namespace kostra
