#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/colours.h"

// The 80 x 25 text screen that every window writes to. Rows and columns count
// from 1. The terminal backend renders it whenever the program waits for a key;
// the tests read it back as text and attributes.

namespace kostra {

struct Cell {
  uint8_t ch = ' ';  // a byte of the PC character set
  Attr attr = DefaultAttr;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { Overwrite, Insert };

// A saved rectangle of the screen, to put back when a window closes.
struct ScreenArea {
  int row = 1, col = 1, rows = 0, cols = 0;
  std::vector<Cell> cells;
};

// A scroll made on the buffer, noted so that a renderer can move the rows on
// the terminal the same way instead of sending them again.
struct ScrollMark {
  uint64_t version = 0;  // the buffer's version the scroll made
  int row = 1, col = 1, rows = 0, cols = 0, n = 0;
};

class ScreenBuffer {
 public:
  static constexpr int Rows = 25;
  static constexpr int Cols = 80;

  ScreenBuffer();

  // Cells outside the screen are ignored on writing and read as blanks.
  Cell cell(int row, int col) const;
  void setCell(int row, int col, Cell c);

  // Writes text (PC character bytes) from (row, col) in one attribute; cut at the right edge.
  void write(int row, int col, std::string_view text, Attr a);
  // Writes text keeping the attributes already on the screen.
  void writeChars(int row, int col, std::string_view text);
  void fill(int row, int col, int rows, int cols, uint8_t ch, Attr a);
  void fillAttr(int row, int col, int rows, int cols, Attr a);
  void clear(Attr a = DefaultAttr);
  // Scrolls the rectangle up by n rows (down when n is negative); freed rows
  // become blanks in the attribute of the row they replace.
  void scroll(int row, int col, int rows, int cols, int n);

  ScreenArea save(int row, int col, int rows, int cols) const;
  void restore(const ScreenArea& area);

  // The text cursor.
  void showCursor(int row, int col);
  void hideCursor();
  bool cursorVisible() const { return cursorVisible_; }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  void setCursorShape(CursorShape s) { cursorShape_ = s; }
  CursorShape cursorShape() const { return cursorShape_; }

  // Reading back (tests, renderers).
  std::string rowBytes(int row) const;                     // 80 PC-character bytes
  std::string text(int row, int col, int width) const;     // PC-character bytes
  std::string rowUtf8(int row) const;                      // the row as a person sees it
  Attr attrAt(int row, int col) const { return cell(row, col).attr; }

  // A one-line key hint for the screen in hand. It is no part of the 25
  // rows: a terminal with a row to spare shows it under them.
  void setHint(std::string_view hint) {
    if (hint == hint_) return;
    hint_ = hint;
    ++version_;
  }
  const std::string& hint() const { return hint_; }

  // Counts every change, so a renderer can tell whether to redraw.
  uint64_t version() const { return version_; }

  // All cells, row after row (renderers).
  std::span<const Cell> cells() const { return cells_; }

  // The scrolls made after `version`, oldest first. Only the last few are
  // kept: a renderer must still compare the cells, the marks only save work.
  std::vector<ScrollMark> scrollsAfter(uint64_t version) const;

  // Shows the buffer now, outside a wait for a key (messages during long
  // work). The terminal installs the presenter; without one it does nothing.
  void present() const {
    if (presenter_) presenter_();
  }
  void setPresenter(std::function<void()> p) { presenter_ = std::move(p); }

 private:
  static bool inside(int row, int col) { return row >= 1 && row <= Rows && col >= 1 && col <= Cols; }
  Cell& at(int row, int col) { return cells_[(row - 1) * Cols + (col - 1)]; }
  void scrollInside(int row, int col, int rows, int cols, int n);
  void scrollClipped(int row, int col, int rows, int cols, int n);
  std::vector<Cell> cells_;
  bool cursorVisible_ = false;
  int cursorRow_ = 1, cursorCol_ = 1;
  CursorShape cursorShape_ = CursorShape::Overwrite;
  std::string hint_;
  uint64_t version_ = 0;
  std::vector<ScrollMark> scrolls_;  // the latest, oldest first
  std::function<void()> presenter_;
};

}  // namespace kostra
