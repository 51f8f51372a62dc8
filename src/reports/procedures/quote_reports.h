#pragma once
#include "run/kostra.h"

// The printouts of an estimate's subcontractor and supplier quotes, printed
// for the estimate in SELESTNO with its name record in the names buffer.

namespace kostra {

// Every line's quotes, leveled, lowest first, with the carried one marked and
// the spread between the lowest and the highest.
void QUOCMP(Kostra& k);
// The carried quotes of type S whose amount is at least `k.subcontractorShare`
// of the estimate's total bid: vendor, scope and amount, as owners ask for it.
void SUBLIST(Kostra& k);

}  // namespace kostra
