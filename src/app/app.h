#pragma once
#include "run/kostra.h"

// The main procedure, the opening of the data files on screen, the title
// screen and the main menu.

namespace kostra {

inline constexpr const char* ProgramVersion = "1.9";

void KOSTRA(Kostra& k);
void G_OPENFILES(Kostra& k);
void MAINMENU(Kostra& k);
void TITLE(Kostra& k);

}  // namespace kostra
