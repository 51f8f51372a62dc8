#include "platform/terminal/cell_style.h"

#include <gtest/gtest.h>

#include <set>

namespace kostra {
namespace {

// curses numbers: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
TEST(CellStyle, ColoursOnEachDepth) {
  struct Case {
    Attr a;
    ColourDepth depth;
    short fg, bg;
    bool bold, blink, reverse;
  } cases[] = {
      {attr(LightGrey, Black), ColourDepth::Sixteen, 7, 0, false, false, false},
      {attr(Blue, Cyan), ColourDepth::Sixteen, 4, 6, false, false, false},
      {attr(Brown, Red), ColourDepth::Sixteen, 3, 1, false, false, false},
      {attr(Yellow, Blue), ColourDepth::Sixteen, 11, 4, false, false, false},
      {attr(White, Magenta, true), ColourDepth::Sixteen, 15, 5, false, true, false},
      {attr(DarkGrey, Black), ColourDepth::Sixteen, 8, 0, false, false, false},
      // 8 colours: bright foregrounds are the dark colour in bold
      {attr(Yellow, Blue), ColourDepth::Eight, 3, 4, true, false, false},
      {attr(LightCyan, Black, true), ColourDepth::Eight, 6, 0, true, true, false},
      {attr(Green, LightGrey), ColourDepth::Eight, 2, 7, false, false, false},
      // no colours: bold for bright, reverse for a coloured background
      {attr(White, Blue), ColourDepth::None, 7, 0, true, false, true},
      {attr(LightGrey, Black, true), ColourDepth::None, 7, 0, false, true, false},
  };
  for (const Case& c : cases) {
    CellStyle s = cellStyle(c.a, c.depth);
    SCOPED_TRACE(testing::Message() << "attr 0x" << std::hex << int(c.a) << " depth " << int(c.depth));
    EXPECT_EQ(s.fg, c.fg);
    EXPECT_EQ(s.bg, c.bg);
    EXPECT_EQ(s.bold, c.bold);
    EXPECT_EQ(s.blink, c.blink);
    EXPECT_EQ(s.reverse, c.reverse);
  }
}

// Every colour pair a style names exists on the terminal: one pair per
// colour combination, inside the pairs the depth needs, grey on black in pair 0.
TEST(CellStyle, PairsAreDistinctAndInRange) {
  for (auto [depth, limit] : {std::pair{ColourDepth::Eight, PairsFor8Colours}, std::pair{ColourDepth::Sixteen, PairsFor16Colours}}) {
    std::set<std::pair<short, short>> combos;
    std::set<short> pairs;
    for (int a = 0; a < 256; ++a) {
      CellStyle s = cellStyle(static_cast<Attr>(a), depth);
      EXPECT_GE(s.pair, 0);
      EXPECT_LT(s.pair, limit);
      combos.insert({s.fg, s.bg});
      pairs.insert(s.pair);
    }
    EXPECT_EQ(combos.size(), pairs.size());
    EXPECT_EQ(cellStyle(DefaultAttr, depth).pair, 0);
  }
}

TEST(CellStyle, DepthFromTerminal) {
  EXPECT_EQ(colourDepthFor(true, 256, 65536), ColourDepth::Sixteen);
  EXPECT_EQ(colourDepthFor(true, 16, 256), ColourDepth::Sixteen);
  EXPECT_EQ(colourDepthFor(true, 8, 64), ColourDepth::Eight);
  EXPECT_EQ(colourDepthFor(true, 256, 64), ColourDepth::Eight);  // too few pairs for 16 foregrounds
  EXPECT_EQ(colourDepthFor(false, 8, 64), ColourDepth::None);
  EXPECT_EQ(colourDepthFor(true, 8, 16), ColourDepth::None);
}

}  // namespace
}  // namespace kostra
