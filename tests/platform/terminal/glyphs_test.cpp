// What a terminal is sent for each byte of the PC character set, in and out
// of a UTF-8 locale; and the size notice broken between words.

#include "platform/terminal/glyphs.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/terminal/notice.h"

namespace kostra {
namespace {

Glyph character(char32_t c) { return {Glyph::Kind::Character, c, 0}; }
Glyph line(char code) { return {Glyph::Kind::LineDrawing, U' ', code}; }

bool latin1(char32_t c) { return c < 0x100; }
bool ascii(char32_t c) { return c < 0x80; }

TEST(Glyphs, InUtf8EveryByteIsItsGlyph) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(glyphFor(static_cast<uint8_t>(b), true, ascii), character(cp437ToUnicode(static_cast<uint8_t>(b)))) << b;
}

TEST(Glyphs, OutsideUtf8FramesUseTheLineDrawingSetAndTextTheLocale) {
  struct Case {
    uint8_t byte;
    bool (*encodable)(char32_t);
    Glyph expected;
  } cases[] = {
      {'A', ascii, character(U'A')},
      {0xC9, latin1, line('l')},  // double top-left corner: the line set's corner
      {0xDA, latin1, line('l')},
      {0xBB, latin1, line('k')},
      {0xBC, latin1, line('j')},
      {0xC8, latin1, line('m')},
      {0xCD, latin1, line('q')},
      {0xBA, latin1, line('x')},
      {0xC7, latin1, line('t')},  // separator joined to a double frame
      {0xB6, latin1, line('u')},
      {0xC2, latin1, line('w')},
      {0xC1, latin1, line('v')},
      {0xC5, latin1, line('n')},
      {0xB1, latin1, line('a')},  // shading
      {0xDB, latin1, line('0')},  // block
      {0x82, latin1, character(U'\u00E9')},  // é in ISO 8859-1
      {0x82, ascii, character(U'e')},        // ... and plain in ASCII
      {0xF8, latin1, character(U'\u00B0')},
      {0xF8, ascii, line('f')},  // the degree sign of the line set
      {0xE4, ascii, character(U'S')},
      {0x00, ascii, character(U' ')},
      {0x01, ascii, character(U'o')},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphFor(c.byte, false, c.encodable), c.expected) << int(c.byte);
}

TEST(Glyphs, OutsideUtf8NothingReachesTheTerminalAsAControlOrUnencodable) {
  for (int b = 0; b < 256; ++b) {
    const Glyph g = glyphFor(static_cast<uint8_t>(b), false, ascii);
    if (g.kind == Glyph::Kind::Character) {
      EXPECT_GE(g.character, U' ') << b;
      EXPECT_LT(g.character, U'\x7F') << b;
    } else {
      EXPECT_NE(g.lineCode, 0) << b;
    }
  }
}

TEST(Notice, BreaksBetweenWords) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 8, {"one two", "three"}},
      {"one  two", 20, {"one two"}},
      {"abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
      {"", 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapWords(c.text, c.width), c.lines) << c.text << " in " << c.width;
  for (const std::string& l : tooSmallNotice(30, 10)) EXPECT_LE(l.size(), 30u) << l;
  EXPECT_EQ(tooSmallNotice(30, 10).front(), "KOSTRA needs a terminal of at");
}

}  // namespace
}  // namespace kostra
