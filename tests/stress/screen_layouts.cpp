/*
 * Turns a captured screen into list rows and form checks by looking for anchor texts. Each layout
 * keeps positions relative to its window, and readList shifts them by where the anchor was found,
 * so a window may stand anywhere on the screen.
 */
#include "screen_layouts.h"

namespace kostra::stress {

const ListLayout MasterList{"BID MASTER FILE", 2, 28, 6, 16, 3, {{4, 6}, {12, 1}, {16, 20}, {37, 4}, {42, 11}, {54, 11}}};
const ListLayout NamesList{"ESTIMATE NAMES", 2, 19, 4, 18, 3, {{3, 5}, {10, 35}}};
const ListLayout CompanyList{"COMPANY CHOICES", 2, 19, 6, 15, 3, {{4, 2}, {8, 40}}};
const ListLayout CustomerList{"CUSTOMERS", 2, 25, 4, 18, 3, {{3, 10}, {14, 40}}};
const ListLayout ItemList{"Description", 5, 25, 7, 16, 2,
                          {{3, 4}, {9, 3}, {14, 6}, {22, 1}, {25, 20}, {47, 4}, {53, 11}, {65, 12}}};

const FormLayout MasterForm{"MASTER ITEMS", {}};
const FormLayout NamesForm{"DELETIONS WILL DELETE ALL RELATED RECORDS", {}};
const FormLayout CompanyForm{"Company Data & Burdens", {}};
const FormLayout CustomerForm{"CUSTOMER RECORD", {}};
const FormLayout NewItemForm{"NEW ESTIMATE ITEM", {}};
// Its anchor is also part of the new item form's title, so without the second text both forms
// would match.
const FormLayout ItemForm{"ESTIMATE ITEM", "NEW ESTIMATE ITEM"};

bool shows(const Snapshot& s, const FormLayout& f) { return s.shows(f.anchor) && (f.unlike.empty() || !s.shows(f.unlike)); }

namespace {
std::string strip(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  size_t lead = 0;
  while (lead < t.size() && t[lead] == ' ') ++lead;
  return t.substr(lead);
}
}  // namespace

ListShot readList(const Snapshot& s, const ListLayout& l) {
  ListShot out;
  auto [r, c] = s.find(l.anchor);
  if (r == 0) return out;
  out.shown = true;
  // With the MasterList anchor (2, 28) found at (4, 30), top and left are both 3, and the first
  // list row is screen row 8.
  const int top = r - l.anchorRow + 1, left = c - l.anchorCol + 1;
  for (int i = 0; i < l.rows; ++i) {
    const int row = top + l.firstRow - 1 + i;
    Row fields;
    bool blank = true;
    for (auto [col, width] : l.columns) {
      fields.push_back(strip(s.text(row, left + col - 1, width)));
      if (!fields.back().empty()) blank = false;
    }
    // Leaving before the bar test keeps bar at 0 when the bar stands on an empty row.
    if (blank) break;
    if (s.cell(row, left + l.barCol - 1).bg == 0) out.bar = i + 1;
    out.rows.push_back(std::move(fields));
  }
  return out;
}

}  // namespace kostra::stress
