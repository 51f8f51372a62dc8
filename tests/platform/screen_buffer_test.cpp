/*
 * Exercises the 80 by 25 grid of character cells and the code page 437 conversions that go with
 * it. Positions count from 1, and a rectangle is given as row, column, height and width. Tests
 * write text, move or cover part of the grid, then read back characters and attributes. The scroll
 * log is checked against the buffer's version number, which a renderer remembers from its last
 * drawing.
 */
#include "platform/screen_buffer.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace kostra {
namespace {

TEST(ScreenBuffer, SavesAndRestoresAnArea) {
  ScreenBuffer s;
  s.write(3, 5, "HELLO", attr(Yellow, Blue));
  // The area covers columns 4 to 7 while HELLO sits in 5 to 9, so saving must keep one untouched
  // cell and three letters.
  ScreenArea under = s.save(3, 4, 2, 4);
  s.fill(3, 4, 2, 4, '#', attr(Black, Red));
  EXPECT_EQ(s.text(3, 1, 10), "   ####LO ");
  s.restore(under);
  EXPECT_EQ(s.text(3, 1, 10), "    HELLO ");
  EXPECT_EQ(s.attrAt(3, 5), attr(Yellow, Blue));
  EXPECT_EQ(s.attrAt(3, 4), DefaultAttr);
}

TEST(ScreenBuffer, ScrollsUpAndDownWithBlankRowsComingFree) {
  ScreenBuffer s;
  for (int r = 1; r <= 4; ++r) s.write(r, 1, std::string(1, static_cast<char>('0' + r)), DefaultAttr);
  s.scroll(1, 1, 4, 1, 1);
  EXPECT_EQ(s.text(1, 1, 1) + s.text(2, 1, 1) + s.text(3, 1, 1) + s.text(4, 1, 1), "234 ");
  // A negative count moves rows down: "234 " shifted by two keeps 2 and 3, and the 4 falls out.
  s.scroll(1, 1, 4, 1, -2);
  EXPECT_EQ(s.text(1, 1, 1) + s.text(2, 1, 1) + s.text(3, 1, 1) + s.text(4, 1, 1), "  23");
}

// Every cell after a scroll, worked out from a copy of the screen before it:
// a cell of the rectangle takes the cell n rows below it (above when n < 0)
// when that one is in the rectangle and on the screen, else a blank.
TEST(ScreenBuffer, ScrollMovesExactlyTheCellsOfItsRectangle) {
  struct Case {
    int row, col, rows, cols, n;
  } cases[] = {
      {5, 8, 16, 65, 1},  {5, 8, 16, 65, -1}, {1, 1, 25, 80, 3}, {1, 1, 25, 80, -24},
      {3, 70, 5, 11, 2},  {20, 2, 10, 5, 1},  {-2, 1, 6, 80, -1}, {10, 10, 4, 4, 9},
  };
  for (const Case& k : cases) {
    ScreenBuffer s;
    // Letters step by 7 and attributes by 3 from row to row, so a cell taken from a neighbouring
    // row shows up.
    for (int r = 1; r <= ScreenBuffer::Rows; ++r)
      for (int c = 1; c <= ScreenBuffer::Cols; ++c)
        s.setCell(r, c, Cell{static_cast<uint8_t>('A' + (r * 7 + c) % 26), static_cast<Attr>(r * 3 + c)});
    ScreenBuffer before = s;
    s.scroll(k.row, k.col, k.rows, k.cols, k.n);
    for (int r = 1; r <= ScreenBuffer::Rows; ++r) {
      for (int c = 1; c <= ScreenBuffer::Cols; ++c) {
        const bool in = r >= k.row && r < k.row + k.rows && c >= k.col && c < k.col + k.cols;
        const int from = r + k.n;
        Cell want = before.cell(r, c);
        // A freed cell loses its character but keeps the attribute that stood at its own place.
        if (in && from >= k.row && from < k.row + k.rows)
          want = before.cell(from, c);
        else if (in)
          want = Cell{' ', before.cell(r, c).attr};
        ASSERT_EQ(s.cell(r, c), want) << "scroll " << k.row << "," << k.col << " " << k.rows << "x" << k.cols
                                      << " by " << k.n << " at " << r << "," << c;
      }
    }
  }
}

TEST(ScreenBuffer, NotesItsLatestScrollsForTheRenderer) {
  ScreenBuffer s;
  s.scroll(5, 2, 16, 70, 1);
  // Marks are compared strictly with this version, so the scroll already drawn is left out.
  const uint64_t drawn = s.version();
  EXPECT_TRUE(s.scrollsAfter(drawn).empty());
  s.write(1, 1, "X", DefaultAttr);
  s.scroll(5, 2, 16, 70, -1);
  s.scroll(3, 1, 4, 80, 2);
  auto marks = s.scrollsAfter(drawn);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].n, -1);
  EXPECT_EQ(marks[1].row, 3);
  EXPECT_EQ(marks[1].version, s.version());
  for (int i = 0; i < 20; ++i) s.scroll(5, 2, 16, 70, 1);
  EXPECT_LE(s.scrollsAfter(0).size(), 8u);  // only the latest are kept
  EXPECT_EQ(s.scrollsAfter(0).back().version, s.version());
}

TEST(ScreenBuffer, IgnoresWritesOutsideTheScreen) {
  ScreenBuffer s;
  // Columns 78 to 82 are asked for; D and E fall past column 80 and must not wrap.
  s.write(25, 78, "ABCDE", DefaultAttr);
  s.write(26, 1, "X", DefaultAttr);
  EXPECT_EQ(s.text(25, 78, 3), "ABC");
}

TEST(Cp437, EveryByteHasAGlyphAndTheFrameCharactersRoundTrip) {
  for (int b = 1; b < 256; ++b) {
    char32_t cp = cp437ToUnicode(static_cast<uint8_t>(b));
    // Control codes, DEL and the C1 range would not show as glyphs.
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) << b;
    EXPECT_EQ(unicodeToCp437(cp), static_cast<uint8_t>(b)) << b;
  }
  EXPECT_EQ(cp437ToUtf8("\xC9\xCD\xBB"), "╔═╗");
  // The euro sign has no place in code page 437 and becomes a question mark.
  EXPECT_EQ(utf8ToCp437("╚═╝é€"), "\xC8\xCD\xBC\x82?");
}

}  // namespace
}  // namespace kostra
