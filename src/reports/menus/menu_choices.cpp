/*
 * Turns the report table into numbered menus and runs the chosen entry. Drawing, counting and
 * choosing all go through entriesOf, so a number on the screen and the entry it calls agree as
 * long as the table order stays the same.
 */
#include "reports/menus/menu_choices.h"

#include <string>
#include <vector>

#include "run/one_moment.h"

namespace kostra {

namespace {

constexpr int FirstMenuRow = 5;

// Keeps table order and returns pointers to the rows, not copies.
std::vector<const ReportEntry*> entriesOf(ReportMenuKind menu) {
  std::vector<const ReportEntry*> out;
  for (const ReportEntry& r : reportTable())
    if (r.menu == menu) out.push_back(&r);
  return out;
}

}  // namespace

std::vector<Choice> reportMenuLines(ReportMenuKind menu, int col, int width, const char* exitText) {
  std::vector<Choice> out;
  int n = 0;
  for (const ReportEntry* r : entriesOf(menu)) {
    ++n;
    out.push_back(Choice{FirstMenuRow + n - 1, col, fitText(" " + std::to_string(n) + ". " + r->menuText, width)});
  }
  // With three entries on rows 5-7, the exit line is number 4 on row 9.
  out.push_back(Choice{FirstMenuRow + n + 1, col, fitText(" " + std::to_string(n + 1) + ". " + exitText, width)});
  return out;
}

int reportMenuEntries(ReportMenuKind menu) { return static_cast<int>(entriesOf(menu).size()); }

bool takeReportChoice(Kostra& k, ReportMenuKind menu, int n) {
  const std::vector<const ReportEntry*> entries = entriesOf(menu);
  // The exit number is one past the last entry, so it ends here, as does any other number outside
  // the list.
  if (n < 1 || n > static_cast<int>(entries.size())) return false;
  const ReportEntry& entry = *entries[static_cast<size_t>(n - 1)];
  // A report without a prompt reads its moment from here; a prompt begins
  // it once everything is chosen.
  if (entry.fromMenu == entry.procedure) {
    ReadingOneMoment moment(k);
    entry.procedure(k);
  } else {
    entry.fromMenu(k);
  }
  return true;
}

}  // namespace kostra
