#pragma once
#include <array>
#include <functional>
#include <optional>
#include <span>

#include "platform/screen_buffer.h"

// What the terminal was last given, cell by cell, so that a render passes on
// only the cells that changed since instead of all 2,000. Pure logic, so it
// can be tested without a terminal.
//
//   mirror.forget();                          // at start, after a resize or a resume
//   for (ScrollMark m : screen.scrollsAfter(drawnVersion))
//     if (auto s = rowScrollFor(m)) { scroll the terminal's rows; mirror.scrollRows(*s); }
//   mirror.update(screen, [](int row, int col, std::span<const Cell> run) { draw the run });

namespace kostra {

// Whole screen rows moved as a terminal's scroll region moves them: rows
// `top` to `top + rows - 1` (from 1) by `n`, up when n > 0.
struct RowScroll {
  int top = 1, rows = 0, n = 0;
  bool operator==(const RowScroll&) const = default;
};

// The rows to move on the terminal for a scroll of the buffer: those it spans,
// when it lies on the screen and is wide enough that moving whole rows saves
// sending its cells again (the cells beside it are compared as any others).
std::optional<RowScroll> rowScrollFor(const ScrollMark& m);

class ScreenMirror {
 public:
  static constexpr int Rows = ScreenBuffer::Rows;
  static constexpr int Cols = ScreenBuffer::Cols;

  // The terminal's content is unknown: the next update passes every cell on.
  void forget() { known_.fill(false); }

  // The terminal's rows moved; the rows the move frees are unknown.
  void scrollRows(const RowScroll& s);

  // Calls draw(row, col, run) for each run of cells of `screen`, left to
  // right in a row, that holds every cell the terminal does not show (a run
  // takes in a few unchanged cells rather than end); then the mirror holds
  // `screen`.
  using DrawRun = std::function<void(int row, int col, std::span<const Cell> run)>;
  void update(const ScreenBuffer& screen, const DrawRun& draw);

 private:
  std::array<Cell, Rows * Cols> cells_{};
  std::array<bool, Rows> known_{};  // false: the row must be sent whole
};

}  // namespace kostra
