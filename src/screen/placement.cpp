/*
 * Works out a window's top-left corner from its size and a field's place, rows and columns each on
 * their own.
 */
#include "screen/placement.h"

#include "platform/screen_buffer.h"

namespace kostra {

Placement placeBeside(int rows, int cols, ScreenSpot field) {
  constexpr int H = ScreenBuffer::Rows, W = ScreenBuffer::Cols;
  const int r = field.row, c = field.col, w = field.width;
  Placement p;
  if (H - r >= rows)
    p.top = r + 1;
  else if (r - 1 < rows)
    p.top = (H - rows) / 2 + 1;
  else
    p.top = r - rows;
  if (W + 1 - c - w >= cols)
    p.left = c + w;
  else if (c < cols)
    p.left = (W - cols) / 2 + 1;
  else
    p.left = c - cols + 1;
  return p;
}

Placement placeWindow(int rows, int cols, std::optional<int> fixedRow, std::optional<int> fixedCol,
                      ScreenSpot lastActive) {
  if (rows <= 0) return Placement{1, 1};
  // The corner is passed as a field one row higher and no columns wide: fixed at row 11, column
  // 36, a window that fits gets exactly 11 and 36.
  if (fixedRow && fixedCol) return placeBeside(rows, cols, ScreenSpot{*fixedRow - 1, *fixedCol, 0});
  return placeBeside(rows, cols, lastActive);
}

}  // namespace kostra
