#pragma once
// Rows of a double-framed window as the screen tables give them: texts at
// their columns between the frame sides, and the frame's lines. Texts are
// PC-character bytes; the rows come back as a person reads them.

#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace kostra::testing::rows {

inline constexpr char Side = '\xBA';  // the double frame's sides
inline constexpr char Bar = '\xB3';   // a single vertical line

using Texts = std::vector<std::pair<int, std::string>>;

inline std::string line(int cols, char left, char fill, char right, const Texts& texts = {}) {
  std::string r(static_cast<size_t>(cols), fill);
  r.front() = left;
  r.back() = right;
  for (const auto& [col, t] : texts) r.replace(static_cast<size_t>(col - 1), t.size(), t);
  return cp437ToUtf8(r);
}

inline std::string framed(int cols, const Texts& texts = {}) { return line(cols, Side, ' ', Side, texts); }
inline std::string top(int cols) { return line(cols, '\xC9', '\xCD', '\xBB'); }
inline std::string bottom(int cols) { return line(cols, '\xC8', '\xCD', '\xBC'); }
inline std::string doubleSeparator(int cols) { return line(cols, '\xCC', '\xCD', '\xB9'); }
// A single line across the double frame; `joins` are junction bytes at columns.
inline std::string singleSeparator(int cols, const Texts& joins = {}) { return line(cols, '\xC7', '\xC4', '\xB6', joins); }

}  // namespace kostra::testing::rows
