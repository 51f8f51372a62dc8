#pragma once
#include "run/kostra.h"

// The items of one estimate: the estimate selection, the list of its item
// records and the forms that add, change and delete them.

namespace kostra {

// Asks for the estimate (SELESTNO), then lists its item records.
void SHOWEST(Kostra& k);

// The estimate selection: chooses a name in the names list and makes its
// number SELESTNO (REQUEST 0); leaves both unchanged when nothing is chosen.
void ESTFILT(Kostra& k);

// Adds an item record to the estimate SELESTNO (REQUEST 1): item and order
// number typed, the rest copied from a master item chosen in the master list.
void UPDBIDSADD(Kostra& k);

// Changes (REQUEST 2) or deletes (REQUEST 3) the item record in the buffer.
void UPDCHNG(Kostra& k);

}  // namespace kostra
