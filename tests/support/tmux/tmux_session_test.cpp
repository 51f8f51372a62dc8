// The harness's reading of tmux's coloured screen capture.

#include <gtest/gtest.h>

#include "tmux_session.h"

namespace kostra::tmux {
namespace {

// The three bytes of the box glyph make one cell, so six cells come out. 94 gives 94 - 90 + 8 = 12
// and 101 gives 101 - 100 + 8 = 9; a 5 after 38 belongs to the colour, but alone it means blink.
TEST(ParseStyledRow, ColoursAndAttributesPerCell) {
  Cell style;
  auto cells = parseStyledRow("\x1b[1;94;44mhi\x1b[0m \x1b[38;5;3m\xe2\x95\x94\x1b[39;101;5;7mx\x1b[22;25;27;49my", style);
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0].glyph, "h");
  EXPECT_EQ(cells[0].fg, 12);
  EXPECT_EQ(cells[0].bg, 4);
  EXPECT_TRUE(cells[0].bold);
  EXPECT_EQ(cells[1].fg, 12);
  EXPECT_EQ(cells[2].fg, -1);  // after a reset
  EXPECT_FALSE(cells[2].bold);
  EXPECT_EQ(cells[3].glyph, "\u2554");
  EXPECT_EQ(cells[3].fg, 3);
  EXPECT_EQ(cells[4].fg, -1);
  EXPECT_EQ(cells[4].bg, 9);
  EXPECT_TRUE(cells[4].blink);
  EXPECT_TRUE(cells[4].reverse);
  EXPECT_FALSE(cells[5].blink);
  EXPECT_FALSE(cells[5].reverse);
  EXPECT_EQ(cells[5].bg, -1);
}

// The numbers 2;1;2;3 belong to the 38, so 41 still sets the background. -2 keeps such a colour
// apart from the default, -1.
TEST(ParseStyledRow, TrueColourIsNoPaletteColour) {
  Cell style;
  auto cells = parseStyledRow("\x1b[38;2;1;2;3;41mz", style);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].fg, -2);
  EXPECT_EQ(cells[0].bg, 1);
}

// The second row has no code before its text: its 11 and 4 come from the first.
TEST(ParseStyledScreen, StyleRunsOnAcrossRows) {
  auto rows = parseStyledScreen("\x1b[93;44mab\ncd\x1b[0m\ne");
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[1].size(), 2u);
  EXPECT_EQ(rows[1][0].fg, 11);
  EXPECT_EQ(rows[1][0].bg, 4);
  EXPECT_EQ(rows[2][0].bg, -1);
}

}  // namespace
}  // namespace kostra::tmux
