/*
 * Keeps a copy of the cells last passed on and reports only runs that differ from it. A scroll is
 * first applied to the copy, so that moved rows compare equal in the next update. Rows marked
 * unknown skip the comparison and are drawn whole, then count as known.
 */
#include "platform/terminal/screen_mirror.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kostra {

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

std::optional<RowScroll> rowScrollFor(const ScrollMark& m) {
  const bool onScreen = m.row >= 1 && m.row + m.rows - 1 <= ScreenBuffer::Rows && m.col >= 1 &&
                        m.col + m.cols - 1 <= ScreenBuffer::Cols;
  // A move by the full height or more would leave no row to reuse. Of 80 columns, a scroll must
  // span at least 40.
  if (!onScreen || m.n == 0 || std::abs(m.n) >= m.rows || m.cols * 2 < ScreenBuffer::Cols) return std::nullopt;
  return RowScroll{m.row, m.rows, m.n};
}

void ScreenMirror::scrollRows(const RowScroll& s) {
  const int first = s.top - 1, last = s.top - 1 + s.rows - 1;  // from 0
  auto row = [&](int r) { return cells_.begin() + r * Cols; };
  if (s.n > 0) {
    // Rows are filled from the top so that each source is read before it is overwritten. With rows
    // 0 to 4 and n = 2, row 0 takes row 2, and rows 3 and 4 become unknown.
    for (int r = first; r <= last; ++r) {
      const int from = r + s.n;
      if (from <= last) {
        std::copy(row(from), row(from) + Cols, row(r));
        known_[r] = known_[from];
      } else {
        known_[r] = false;
      }
    }
  } else {
    for (int r = last; r >= first; --r) {
      const int from = r + s.n;
      if (from >= first) {
        std::copy(row(from), row(from) + Cols, row(r));
        known_[r] = known_[from];
      } else {
        known_[r] = false;
      }
    }
  }
}

void ScreenMirror::update(const ScreenBuffer& screen, const DrawRun& draw) {
  constexpr int Gap = 4;  // unchanged cells a run takes in rather than end
  const Cell* now = screen.cells().data();
  for (int r = 0; r < Rows; ++r) {
    const Cell* want = now + r * Cols;
    Cell* have = cells_.data() + r * Cols;
    if (!known_[r]) {
      draw(r + 1, 1, std::span<const Cell>(want, Cols));
    } else if (std::memcmp(want, have, Cols * sizeof(Cell)) != 0) {
      int c = 0;
      while (c < Cols) {
        while (c < Cols && want[c] == have[c]) ++c;
        if (c == Cols) break;
        const int start = c;
        int end = c + 1;  // one past the last changed cell
        // Changes in columns 0 and 4 give one run of five cells; in 0 and 5, four equal cells lie
        // between and two runs result.
        for (int same = 0; c < Cols && same < Gap; ++c) {
          if (want[c] == have[c]) {
            ++same;
          } else {
            same = 0;
            end = c + 1;
          }
        }
        draw(r + 1, start + 1, std::span<const Cell>(want + start, static_cast<size_t>(end - start)));
        c = end;
      }
    }
    std::copy(want, want + Cols, have);
    known_[r] = true;
  }
}

}  // namespace kostra
