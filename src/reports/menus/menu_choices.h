#pragma once
#include <vector>

#include "reports/menus/report_table.h"
#include "screen/window_layout.h"

namespace kostra {

// The menu of a report table's entries: their lines one under the other
// from row 5, numbered from 1, then a blank row and the exit line (the last
// choice), each padded to the menu's width so that the highlight covers the
// whole line. `exitText` follows its number: "Exit", "EXIT".
std::vector<Choice> reportMenuLines(ReportMenuKind menu, int col, int width, const char* exitText);
// The number of entries on a menu.
int reportMenuEntries(ReportMenuKind menu);
// Calls the entry of choice n of the menu and answers true; false for the
// exit line.
bool takeReportChoice(Kostra& k, ReportMenuKind menu, int n);

}  // namespace kostra
