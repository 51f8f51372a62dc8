#pragma once
#include "run/kostra.h"

// The file listings menu and the type choice of the master listing by type.

namespace kostra {

void LISTMENU(Kostra& k);
void TMASLST(Kostra& k);

}  // namespace kostra
