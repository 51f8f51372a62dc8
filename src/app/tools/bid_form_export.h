#pragma once
#include "app/tools/arguments.h"

// kostra export bidform --estimate N [--csv | --json] [--draft]: the owner's
// schedule priced, as the owner recomputes it (reports/procedures/bid_form.h).

namespace kostra::tools {

// The export of the bid form, given the export's arguments; the exit status.
int exportBidForm(const Arguments& a);

}  // namespace kostra::tools
