#pragma once
#include "run/kostra.h"

// The printed listings of the data files, every record in key order.

namespace kostra {

void NAMLST(Kostra& k);    // estimate names with their burden factors
void FMASLST(Kostra& k);   // the whole master file
void PTMASLST(Kostra& k);  // the master items of the type in LSTTYPE
void CODLST(Kostra& k);    // company data
void CUSTRPT(Kostra& k);   // customers

}  // namespace kostra
