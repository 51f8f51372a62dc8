#pragma once
#include "run/kostra.h"

// The master file's list and form.

namespace kostra {

// The print pattern of the master form's quantity and amount: the most
// they hold, and what an import of master items is checked against.
inline constexpr const char* MasterFigurePattern = "#####0.0000";

// The list of master items, in master number order. With REQUEST 4 it is
// the master selection of the estimate item form: Enter leaves the chosen
// item in the master record buffer and REQUEST 0.
void SHOWMAST(Kostra& k);

// Adds (REQUEST 1), changes (2) or deletes (3) the master item in the buffer.
void UPD_MAST(Kostra& k);

}  // namespace kostra
