/*
 * Keeps a text screen of character and attribute cells, addressed by rows and columns that start
 * at 1. Writing outside the screen is clipped, and reading there gives a default cell. Changes
 * raise version_, so a caller can tell whether the screen differs from the one it last saw.
 * Scrolls are also kept as marks with their version, which scrollsAfter() hands out.
 */
#include "platform/screen_buffer.h"

#include <algorithm>

#include "platform/cp437.h"

namespace kostra {

ScreenBuffer::ScreenBuffer() : cells_(Rows * Cols) {}

Cell ScreenBuffer::cell(int row, int col) const {
  if (!inside(row, col)) return Cell{};
  // Cells lie row after row: row 2, column 1 is at index Cols.
  return cells_[(row - 1) * Cols + (col - 1)];
}

void ScreenBuffer::setCell(int row, int col, Cell c) {
  if (!inside(row, col)) return;
  at(row, col) = c;
  ++version_;
}

void ScreenBuffer::write(int row, int col, std::string_view text, Attr a) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Text that starts left of the screen loses only its hidden part: at column -1 the third
    // character lands in column 1.
    int c = col + static_cast<int>(i);
    if (inside(row, c)) at(row, c) = Cell{static_cast<uint8_t>(text[i]), a};
  }
  ++version_;
}

void ScreenBuffer::writeChars(int row, int col, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    // Only the character changes; the cell keeps its attribute.
    if (inside(row, c)) at(row, c).ch = static_cast<uint8_t>(text[i]);
  }
  ++version_;
}

void ScreenBuffer::fill(int row, int col, int rows, int cols, uint8_t ch, Attr a) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (inside(r, c)) at(r, c) = Cell{ch, a};
  ++version_;
}

void ScreenBuffer::fillAttr(int row, int col, int rows, int cols, Attr a) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (inside(r, c)) at(r, c).attr = a;
  ++version_;
}

void ScreenBuffer::clear(Attr a) { fill(1, 1, Rows, Cols, ' ', a); }

// A positive n moves the content up and a negative n moves it down; uncovered rows turn blank but
// keep their attributes. Nothing to move means no new version and no mark.
void ScreenBuffer::scroll(int row, int col, int rows, int cols, int n) {
  if (rows <= 0 || cols <= 0 || n == 0) return;
  // Two opposite corners inside mean the whole area is inside, so its rows can be copied directly.
  if (inside(row, col) && inside(row + rows - 1, col + cols - 1))
    scrollInside(row, col, rows, cols, n);
  else
    scrollClipped(row, col, rows, cols, n);
  ++version_;
  constexpr size_t Kept = 8;
  // The oldest mark is dropped at the limit, so a caller far behind may not get every scroll since
  // its version.
  if (scrolls_.size() == Kept) scrolls_.erase(scrolls_.begin());
  // The mark holds the version after the scroll, so a caller that last saw the one before it gets
  // this mark.
  scrolls_.push_back({version_, row, col, rows, cols, n});
}

// Row by row, in the order that reads each row before it is overwritten.
void ScreenBuffer::scrollInside(int row, int col, int rows, int cols, int n) {
  auto move = [&](int r) {
    Cell* to = &at(r, col);
    const int from = r + n;
    if (from >= row && from < row + rows) {
      std::copy_n(&at(from, col), cols, to);
    } else {
      for (int c = 0; c < cols; ++c) to[c].ch = ' ';
    }
  };
  // With n = 1, row 5 takes row 6 before row 6 is overwritten, so the loop runs downwards; with n
  // = -1, row 6 takes row 5, so it runs upwards.
  if (n > 0)
    for (int r = row; r < row + rows; ++r) move(r);
  else
    for (int r = row + rows - 1; r >= row; --r) move(r);
}

// Rows brought from beyond the screen's edge come in as blanks.
void ScreenBuffer::scrollClipped(int row, int col, int rows, int cols, int n) {
  // Working from a copy makes the order of rows unimportant here.
  ScreenArea before = save(row, col, rows, cols);
  auto old = [&](int r, int c) { return before.cells[(r - row) * cols + (c - col)]; };
  for (int r = row; r < row + rows; ++r) {
    int from = r + n;
    for (int c = col; c < col + cols; ++c) {
      if (!inside(r, c)) continue;
      if (from >= row && from < row + rows)
        at(r, c) = old(from, c);
      else
        at(r, c) = Cell{' ', old(r, c).attr};
    }
  }
}

std::vector<ScrollMark> ScreenBuffer::scrollsAfter(uint64_t version) const {
  std::vector<ScrollMark> after;
  for (const ScrollMark& m : scrolls_)
    if (m.version > version) after.push_back(m);
  return after;
}

ScreenArea ScreenBuffer::save(int row, int col, int rows, int cols) const {
  ScreenArea a{row, col, rows, cols, {}};
  // Negative sizes count as zero; cast to size_t they would ask for a huge reserve.
  a.cells.reserve(static_cast<size_t>(std::max(rows, 0) * std::max(cols, 0)));
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) a.cells.push_back(cell(r, c));
  return a;
}

void ScreenBuffer::restore(const ScreenArea& area) {
  size_t i = 0;
  // The index advances for clipped cells too, because save() stored a cell for every position, on
  // the screen or not.
  for (int r = area.row; r < area.row + area.rows; ++r)
    for (int c = area.col; c < area.col + area.cols; ++c, ++i)
      if (inside(r, c) && i < area.cells.size()) at(r, c) = area.cells[i];
  ++version_;
}

void ScreenBuffer::showCursor(int row, int col) {
  cursorVisible_ = true;
  cursorRow_ = row;
  cursorCol_ = col;
  ++version_;
}

void ScreenBuffer::hideCursor() {
  cursorVisible_ = false;
  ++version_;
}

std::string ScreenBuffer::rowBytes(int row) const { return text(row, 1, Cols); }

std::string ScreenBuffer::text(int row, int col, int width) const {
  std::string s;
  s.reserve(static_cast<size_t>(std::max(width, 0)));
  // Columns beyond the edge add the default cell's character, so the result is always width bytes
  // long for a positive width.
  for (int c = col; c < col + width; ++c) s.push_back(static_cast<char>(cell(row, c).ch));
  return s;
}

std::string ScreenBuffer::rowUtf8(int row) const { return cp437ToUtf8(rowBytes(row)); }

}  // namespace kostra
