#pragma once
#include "run/kostra.h"

namespace kostra {

// Prints the costs of one type SELTYPE in the estimate SELESTNO, whose names
// record is in the names buffer: every item with its cost lines of that type,
// priced with the type's direct burden, the type's total, the indirect
// burdens on all direct costs and on the type, their total and the direct
// burden within the type's total. Sets DIRRATE, DIRDESC, TYPRATE and
// TYPAPPLIED. An estimate without records prints its heading and the totals
// block with zero totals.
void CTYRPT(Kostra& k);

}  // namespace kostra
