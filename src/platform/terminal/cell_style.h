#pragma once
#include "platform/colours.h"

// How a PC colour attribute is drawn on a terminal of a given colour depth:
// the curses colour numbers, the colour pair that holds them, and the video
// attributes. Pure logic, so the mapping can be tested without a terminal.

namespace kostra {

enum class ColourDepth {
  None,     // no colours: bright shows bold, a coloured background reverse
  Eight,    // 8 colours: bright foregrounds become bold
  Sixteen,  // 16 foreground colours
};

struct CellStyle {
  short fg = 7, bg = 0;  // curses colour numbers
  short pair = 0;        // colour pair holding fg on bg (0 when there are no colours)
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};

// The curses number of a PC colour 0-7 (the two orders differ: PC blue is 1, curses blue 4).
short cursesColour(Colour pc);

CellStyle cellStyle(Attr a, ColourDepth depth);

// The colour pairs cellStyle uses: pair 0 is light grey on black, the
// terminal's default pair as the program sets it up.
inline constexpr int PairsFor8Colours = 64;
inline constexpr int PairsFor16Colours = 128;

// The depth to draw with, from what the terminal offers.
ColourDepth colourDepthFor(bool hasColours, int colours, int pairs);

}  // namespace kostra
