#pragma once
#include <string>
#include <string_view>

// A row of text laid out by columns, as a sheet on the screen or a line of a
// report builds it.

namespace kostra {

// Puts `text` into `row` from column `col` (counted from 1), over what stands
// there; the row grows with blanks to reach it.
inline void placeText(std::string& row, size_t col, std::string_view text) {
  const size_t at = col - 1;
  if (row.size() < at + text.size()) row.resize(at + text.size(), ' ');
  row.replace(at, text.size(), text);
}

}  // namespace kostra
