#include "platform/screen_buffer.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace kostra {
namespace {

TEST(ScreenBuffer, SavesAndRestoresAnArea) {
  ScreenBuffer s;
  s.write(3, 5, "HELLO", attr(Yellow, Blue));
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
  s.scroll(1, 1, 4, 1, -2);
  EXPECT_EQ(s.text(1, 1, 1) + s.text(2, 1, 1) + s.text(3, 1, 1) + s.text(4, 1, 1), "  23");
}

TEST(ScreenBuffer, IgnoresWritesOutsideTheScreen) {
  ScreenBuffer s;
  s.write(25, 78, "ABCDE", DefaultAttr);
  s.write(26, 1, "X", DefaultAttr);
  EXPECT_EQ(s.text(25, 78, 3), "ABC");
}

TEST(Cp437, EveryByteHasAGlyphAndTheFrameCharactersRoundTrip) {
  for (int b = 1; b < 256; ++b) {
    char32_t cp = cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) << b;
    EXPECT_EQ(unicodeToCp437(cp), static_cast<uint8_t>(b)) << b;
  }
  EXPECT_EQ(cp437ToUtf8("\xC9\xCD\xBB"), "╔═╗");
  EXPECT_EQ(utf8ToCp437("╚═╝é€"), "\xC8\xCD\xBC\x82?");
}

}  // namespace
}  // namespace kostra
