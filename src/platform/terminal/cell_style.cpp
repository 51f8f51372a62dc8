#include "platform/terminal/cell_style.h"

namespace kostra {

short cursesColour(Colour pc) {
  static constexpr short order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[pc & 7];
}

namespace {

// Pairs are numbered so that light grey on black, the screen's usual colours,
// is pair 0: the foreground with its grey bit flipped selects a row of 8.
short pairFor(short fg, short bg) { return static_cast<short>(((fg ^ 7) << 3) | bg); }

}  // namespace

CellStyle cellStyle(Attr a, ColourDepth depth) {
  CellStyle s;
  Colour fg = foreground(a);
  bool bright = (fg & 8) != 0;
  s.blink = blinks(a);
  switch (depth) {
    case ColourDepth::None:
      s.fg = 7, s.bg = 0, s.pair = 0;
      s.bold = bright;
      s.reverse = background(a) != Black;
      break;
    case ColourDepth::Eight:
      s.fg = cursesColour(fg);
      s.bg = cursesColour(background(a));
      s.bold = bright;
      s.pair = pairFor(s.fg, s.bg);
      break;
    case ColourDepth::Sixteen:
      s.fg = static_cast<short>(cursesColour(fg) + (bright ? 8 : 0));
      s.bg = cursesColour(background(a));
      s.pair = pairFor(s.fg, s.bg);
      break;
  }
  return s;
}

ColourDepth colourDepthFor(bool hasColours, int colours, int pairs) {
  if (!hasColours || colours < 8 || pairs < PairsFor8Colours) return ColourDepth::None;
  if (colours >= 16 && pairs >= PairsFor16Colours) return ColourDepth::Sixteen;
  return ColourDepth::Eight;
}

}  // namespace kostra
