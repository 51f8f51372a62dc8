#include "platform/terminal/glyphs.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <string_view>

#include "platform/cp437.h"

namespace kostra {

namespace {

// The line-drawing character of each byte from 0xB0 (shades) to 0xDF (blocks)
// by its shape, in VT100 codes: l k m j corners, t u v w tees, q x lines,
// n a crossing, a shading, 0 a block.
constexpr std::string_view BoxShapes =
    "aaaxuuukkuxkjjjk"   // B0
    "mvwtqnttmlvwtqnv"   // C0
    "vwwmmllnnjl00000";  // D0
static_assert(BoxShapes.size() == 0xE0 - 0xB0);

// Glyphs the line-drawing set has beside the lines, for a locale without them.
char lineCodeOf(char32_t cp) {
  switch (cp) {
    case U'\u00B0': return 'f';  // degree
    case U'\u00B1': return 'g';  // plus-minus
    case U'\u2264': return 'y';
    case U'\u2265': return 'z';
    case U'\u03C0': return '{';  // pi
    case U'\u00A3': return '}';  // pound
    case U'\u2666': return '`';  // diamond
    case U'\u2022': case U'\u2219': case U'\u00B7': case U'\u25A0': return '~';  // bullets
    case U'\u2192': return '+';
    case U'\u2190': return ',';
    case U'\u2191': return '-';
    case U'\u2193': return '.';
    default: return 0;
  }
}

// ASCII look-alikes of the bytes 0x01 to 0x1F and 0x7F to 0xFF.
constexpr std::string_view LowPlain = "ooVo**o#o#mf!!*><|!PS-|^v><L-^v";
constexpr std::string_view HighPlain =
    "^"                   // 7F
    "CueaaaaceeeiiiAA"    // 80
    "EaAooouuyOUcLYPf"    // 90
    "aiounNao?--%%!<>"    // A0
    "################"    // B0
    "################"    // C0
    "################"    // D0
    "aBGpSsutFOOd8fen"    // E0
    "=+><()/~o..vn2# ";   // F0
static_assert(LowPlain.size() == 0x1F && HighPlain.size() == 0x100 - 0x7F);

char plainOf(uint8_t byte) {
  if (byte == 0) return ' ';
  if (byte < 0x20) return LowPlain[byte - 1];
  if (byte >= 0x7F) return HighPlain[byte - 0x7F];
  return static_cast<char>(byte);
}

bool encodableHere(char32_t cp) {
  char out[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(out, static_cast<wchar_t>(cp), &state) != static_cast<size_t>(-1);
}

bool utf8Here() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

}  // namespace

Glyph glyphFor(uint8_t byte, bool utf8, const std::function<bool(char32_t)>& encodable) {
  const char32_t cp = cp437ToUnicode(byte);
  if (utf8 || (byte >= 0x20 && byte < 0x7F)) return Glyph{Glyph::Kind::Character, cp};
  if (byte >= 0xB0 && byte <= 0xDF) return Glyph{Glyph::Kind::LineDrawing, U' ', BoxShapes[byte - 0xB0]};
  if (byte != 0 && encodable(cp)) return Glyph{Glyph::Kind::Character, cp};
  if (char code = lineCodeOf(cp)) return Glyph{Glyph::Kind::LineDrawing, U' ', code};
  return Glyph{Glyph::Kind::Character, static_cast<char32_t>(plainOf(byte))};
}

GlyphTable::GlyphTable() : utf8_(utf8Here()) {
  for (int b = 0; b < 256; ++b) glyphs_[static_cast<size_t>(b)] = glyphFor(static_cast<uint8_t>(b), utf8_, encodableHere);
}

std::array<char32_t, 128> singleByteCharacters() {
  std::array<char32_t, 128> table{};
  if (MB_CUR_MAX != 1 || utf8Here()) return table;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char c = static_cast<char>(b);
    wchar_t wc = 0;
    std::mbstate_t state{};
    if (std::mbrtowc(&wc, &c, 1, &state) == 1) table[static_cast<size_t>(b - 0x80)] = static_cast<char32_t>(wc);
  }
  return table;
}

}  // namespace kostra
