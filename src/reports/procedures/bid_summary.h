#pragma once
#include "run/kostra.h"

// The bid summary of the estimate in SELESTNO: its base bid, each of its
// alternates with its sign, and the base with every additive alternate,
// each figure the ESTIMATE TOTALS bid of that estimate's main estimate.

namespace kostra {

void BIDSUMRY(Kostra& k);

}  // namespace kostra
