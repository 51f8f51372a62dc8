#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The PC character set (code page 437): every byte has a glyph, the control
// bytes included, so a byte from a data file never reaches the terminal as a
// control character.

namespace kostra {

// The Unicode code point of a byte's glyph (byte 0 shows as a blank).
char32_t cp437ToUnicode(uint8_t byte);
// The byte whose glyph is this code point; none for a code point without one.
// Only 32 to 126 map to themselves; the control bytes' glyphs map back too.
std::optional<uint8_t> unicodeToCp437(char32_t cp);

std::string cp437ToUtf8(std::string_view bytes);
void appendUtf8(std::string& out, char32_t cp);
// Text typed or written in UTF-8 as PC-character bytes; a character without a
// PC form becomes '?'.
std::string utf8ToCp437(std::string_view utf8);

}  // namespace kostra
