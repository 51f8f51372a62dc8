#pragma once
#include "run/kostra.h"

// The customer file's list and form.

namespace kostra {

// The list of customers, in customer number order, with a 10-character
// locator. With REQUEST 4 it is the customer selection: Enter leaves the
// chosen customer in the customer record buffer and REQUEST 0.
void CUSTABL(Kostra& k);

// Adds (REQUEST 1), changes (2) or deletes (3) the customer in the buffer.
void UPDCUST(Kostra& k);

}  // namespace kostra
