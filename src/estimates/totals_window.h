#pragma once
#include "run/kostra.h"

// The estimate's totals on the screen: every figure of the main estimate's
// totals block, worked out by the same code as the printout, without
// printing.

namespace kostra {

// Opens the window "ESTIMATE TOTALS" for the estimate `estimateNo` over the
// screen; any key closes it. It changes no record buffer and no shared value
// (the last key stays the one that opened it).
void ESTTOTALS(Kostra& k, const StringValue& estimateNo);

}  // namespace kostra
