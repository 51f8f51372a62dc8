#pragma once
#include "run/kostra.h"

// The estimate names: their list and the form that adds, changes and deletes
// one name with its burden rates.

namespace kostra {

// The list of estimate names, in estimate number order. With REQUEST 4 it is
// the estimate selection of every window that asks for an estimate: Enter
// leaves the chosen name in the names record buffer and REQUEST 0.
void CHOSNUM(Kostra& k);

// Adds (REQUEST 1), changes (2) or deletes (3) the estimate name in the
// buffer. A new name starts from the burdens of a company chosen first; a
// deleted name takes all its estimate items with it.
void DSPLYNAMS(Kostra& k);

// The estimate field of a window that asks for an estimate: the names list in
// select mode, opened on SELESTNO. A choice becomes SELESTNO and stays in the
// names buffer; true when the user chose one.
bool chooseEstimate(Kostra& k);

// The same through a list that only picks (no Ins, Del or keys that write)
// and never shows the estimate SELESTNO itself; a choice becomes SELESTNO.
bool chooseOtherEstimate(Kostra& k);

}  // namespace kostra
