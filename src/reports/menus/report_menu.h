#pragma once
#include "run/kostra.h"

// The reports menu and the prompts that choose what each report prints.

namespace kostra {

void SHOWRPMENU(Kostra& k);

void TYPLKUP2(Kostra& k);  // main estimate
void ESTFILT2(Kostra& k);  // bid items
void TYPLKUP3(Kostra& k);  // costs by type
void TYPLKUP4(Kostra& k);  // list by master and type
void ESTFILT4(Kostra& k);  // full listing
void QTEDATA(Kostra& k);   // quotation

}  // namespace kostra
