#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tmux_session.h"

// One capture of a program's screen in tmux, read by screen rows and columns
// (from 1) as a person reads it: each cell's glyph and colours.

namespace kostra::stress {

class Snapshot {
 public:
  explicit Snapshot(tmux::Session& s) : cells_(s.cells()) {}

  const tmux::Cell& cell(int row, int col) const {
    static const tmux::Cell blank;
    if (row < 1 || row > static_cast<int>(cells_.size())) return blank;
    const auto& r = cells_[static_cast<size_t>(row - 1)];
    return col >= 1 && col <= static_cast<int>(r.size()) ? r[static_cast<size_t>(col - 1)] : blank;
  }
  // The glyphs of `width` cells from (row, col).
  std::string text(int row, int col, int width) const {
    std::string t;
    for (int c = col; c < col + width; ++c) t += cell(row, c).glyph;
    return t;
  }
  // The same without trailing blanks.
  std::string trimmed(int row, int col, int width) const {
    std::string t = text(row, col, width);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  // Where a text starts (the first place, row by row), or {0, 0}.
  std::pair<int, int> find(std::string_view utf8) const {
    for (int r = 1; r <= static_cast<int>(cells_.size()); ++r)
      for (int c = 1; c <= static_cast<int>(cells_[static_cast<size_t>(r - 1)].size()); ++c) {
        std::string t;
        for (int x = c; t.size() < utf8.size() && x <= c + static_cast<int>(utf8.size()); ++x) t += cell(r, x).glyph;
        if (t == utf8) return {r, c};
      }
    return {0, 0};
  }
  bool shows(std::string_view utf8) const { return find(utf8).first != 0; }

 private:
  std::vector<std::vector<tmux::Cell>> cells_;
};

}  // namespace kostra::stress
