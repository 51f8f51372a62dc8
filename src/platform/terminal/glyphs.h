#pragma once
#include <array>
#include <cstdint>
#include <functional>

// How a byte of the PC character set reaches a terminal. In a UTF-8 locale
// every byte goes out as its glyph's character. Outside one, the frames,
// separators, shading and blocks use the terminal's own line-drawing set
// (single lines stand for double ones), a glyph the locale's encoding has is
// sent in that encoding, and the rest become plain ASCII look-alikes, so the
// screen stays readable. Pure logic: the terminal turns a Glyph into curses
// cells.

namespace kostra {

struct Glyph {
  enum class Kind {
    Character,    // `character`, in the locale's encoding
    LineDrawing,  // the line-drawing character with VT100 code `lineCode` ('q' a horizontal line, ...)
  };
  Kind kind = Kind::Character;
  char32_t character = U' ';
  char lineCode = 0;
  bool operator==(const Glyph&) const = default;
};

// `encodable` tells whether the locale's encoding has a character.
Glyph glyphFor(uint8_t byte, bool utf8, const std::function<bool(char32_t)>& encodable);

// The glyphs of all 256 bytes for the locale now in effect (LC_CTYPE).
class GlyphTable {
 public:
  GlyphTable();
  bool utf8() const { return utf8_; }
  const Glyph& operator[](uint8_t byte) const { return glyphs_[byte]; }

 private:
  bool utf8_ = true;
  std::array<Glyph, 256> glyphs_{};
};

// The characters bytes 0x80-0xFF stand for in the locale now in effect, when
// it is a single-byte encoding other than ASCII (ISO 8859-1, KOI8-R, ...): what
// a terminal in that locale sends for typed characters. All zero otherwise.
std::array<char32_t, 128> singleByteCharacters();

}  // namespace kostra
