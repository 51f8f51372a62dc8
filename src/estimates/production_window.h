#pragma once
#include "run/kostra.h"

// The screens of crews and production on an estimate.

namespace kostra {

// F8 on an item in the items list: the crew that does the item, how much it
// does in a shift of how many hours, and which lines it owns; the summary
// and the owned lines' new quantities show as they are typed, and Enter on
// the last field writes them all in one step.
void PRODUCTION(Kostra& k);

// F8 in a crew's members list: asks for an estimate, shows what applying the
// crew as it now is to every item of it that the crew produces changes, and
// writes it all on Enter (Esc writes nothing).
void APPLYCREW(Kostra& k, const StringValue& crew);

}  // namespace kostra
