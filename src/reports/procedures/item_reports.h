#pragma once
#include "run/kostra.h"

// The reports of one estimate's items, each printed from what its prompt left:
// the estimate in SELESTNO (and for the list by master its type in SELTYPE),
// the estimate's name record in the names buffer, and for the quotation the
// chosen company and customer in their buffers.

namespace kostra {

void BDONLY(Kostra& k);    // bid items with their extensions and total
void ESTMLIST(Kostra& k);  // one type's lines of all items, by master number
void PRESTM(Kostra& k);    // every line of every item
void QUOTE(Kostra& k);     // the quotation to a customer

}  // namespace kostra
