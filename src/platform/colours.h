#pragma once
#include <cstdint>

// PC text-mode colour attributes: foreground in bits 0-3, background in
// bits 4-6, blink in bit 7.

namespace kostra {

enum Colour : uint8_t {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGrey,
  DarkGrey, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White
};

using Attr = uint8_t;

constexpr Attr attr(Colour fg, Colour bg, bool blink = false) {
  return static_cast<Attr>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0));
}
constexpr Colour foreground(Attr a) { return static_cast<Colour>(a & 0x0F); }
constexpr Colour background(Attr a) { return static_cast<Colour>((a >> 4) & 0x07); }
constexpr bool blinks(Attr a) { return (a & 0x80) != 0; }
// The reverse of a colour pair, as the selector bar and highlights show it.
constexpr Attr reversed(Attr a) {
  return attr(static_cast<Colour>(background(a)), static_cast<Colour>(foreground(a) & 0x07), blinks(a));
}

inline constexpr Attr DefaultAttr = attr(LightGrey, Black);

}  // namespace kostra
