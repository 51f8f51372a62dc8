#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "run/kostra.h"

// What the user learns of a printout: the title its files take (report and
// estimate) and, back on the menu, where it went.

namespace kostra {

class Window;

// The title of a report's files: "main-estimate-01001" for the main estimate
// of estimate 01001 (the reports of an estimate end with its number),
// "master-listing" for the full master list; an unknown report keeps its name.
std::string printoutTitle(std::string_view reportName, const SharedValues& shared);

// Names the files of the run's printer by printoutTitle.
void namePrintouts(Kostra& k);

// What the menu says after a report: "Printed to PRINTOUT/....pdf", "Sent to
// lp -o raw", "PRINTING FAILED: see KOSTRA.ERR" (or, where that log cannot
// be written, "PRINTING FAILED: Read-only file system; try
// KOSTRA_PRINTER=pdf:DIR"), each "Stopped; ..." first when the report was
// stopped; empty when the destination cannot say.
std::string printoutNotice(const PrintOutcome& outcome);

// A menu's choices, each followed (when it printed a report) by where the
// report went, on the row below the menu window until the next key; a failed
// destination beeps as well.
std::function<bool(int)> sayingWherePrinted(Kostra& k, const Window& menu, std::function<bool(int)> take);

}  // namespace kostra
