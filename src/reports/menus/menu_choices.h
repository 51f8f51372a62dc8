#pragma once
#include <string>
#include <vector>

#include "reports/menus/report_table.h"
#include "screen/window_layout.h"

namespace kostra {

// Menu lines one under the other from a column, each padded to the menu's
// width so that the highlight covers the whole line.
struct MenuLine {
  int row;
  const char* text;
};

inline std::vector<Choice> menuLines(int col, int width, std::initializer_list<MenuLine> lines) {
  std::vector<Choice> out;
  for (const auto& l : lines) out.push_back(Choice{l.row, col, fitText(l.text, width)});
  return out;
}

// The menu of a report table's entries: their lines one under the other
// from row 5, numbered from 1, then a blank row and the exit line (the last
// choice). `exitText` follows its number: "Exit", "EXIT".
std::vector<Choice> reportMenuLines(ReportMenuKind menu, int col, int width, const char* exitText);
// The number of entries on a menu.
int reportMenuEntries(ReportMenuKind menu);
// Calls the entry of choice n of the menu and answers true; false for the
// exit line.
bool takeReportChoice(Kostra& k, ReportMenuKind menu, int n);

}  // namespace kostra
