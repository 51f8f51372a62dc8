#pragma once
#include "run/kostra.h"

// The crews kept beside the master file: the list of crews (F8 in the
// master list), the form of a crew, and the list and form of its members,
// each a master item of type L, E or O with a count.

namespace kostra {

// The crews in code order. F8 on a crew opens its members.
void SHOWCREWS(Kostra& k);

// Adds (REQUEST 1), changes (2) or deletes (3) the crew in the buffer; a
// crew is deleted with its members, all or none.
void UPDCREW(Kostra& k);

// The members of the crew in the crews buffer. F8 applies the crew again to
// the items of an estimate that it produces.
void SHOWCREWMEM(Kostra& k);

// Adds (REQUEST 1), changes (2) or deletes (3) the member in the buffer of
// the crew `crew`; the master is chosen in the master list.
void UPDCREWMEM(Kostra& k, StringValue& crew);

}  // namespace kostra
