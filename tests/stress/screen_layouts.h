#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen_snapshot.h"

// The program's lists and forms as a script in a terminal finds them: a
// text that each window shows (its anchor) and where it stands in the
// window, the rows of a list with the columns of their fields, and the
// selector bar (the row shown in the reversed colours).

namespace kostra::stress {

struct ListLayout {
  std::string_view anchor;  // a text of the window, and where it stands in it
  int anchorRow, anchorCol;
  int firstRow, rows, barCol;
  std::vector<std::pair<int, int>> columns;  // column and width of each shown field
};

extern const ListLayout MasterList, NamesList, CompanyList, CustomerList, ItemList;

struct FormLayout {
  std::string_view anchor;
  std::string_view unlike;  // a text that tells another window with the same anchor
};

extern const FormLayout MasterForm, NamesForm, CompanyForm, CustomerForm, NewItemForm, ItemForm;

bool shows(const Snapshot& s, const FormLayout& f);

using Row = std::vector<std::string>;  // the fields of a list row, without surrounding blanks

struct ListShot {
  bool shown = false;
  std::vector<Row> rows;  // up to the first blank row
  int bar = 0;            // the row (from 1) under the selector bar, 0 when none
  bool operator==(const ListShot&) const = default;
};

ListShot readList(const Snapshot& s, const ListLayout& l);

}  // namespace kostra::stress
