#pragma once
#include <cstdint>

#include "screen/window_layout.h"

// Box-drawing bytes of the PC character set.

namespace kostra::box {

struct Lines {
  uint8_t horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
};

inline constexpr Lines Single{0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
inline constexpr Lines Double{0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};

inline const Lines& lines(Frame f) { return f == Frame::Double ? Double : Single; }

// The ends of a horizontal line of style `line` meeting frame sides of style `frame`.
inline uint8_t leftEnd(Frame line, Frame frame) {
  if (frame == Frame::Double) return line == Frame::Double ? 0xCC : 0xC7;
  return line == Frame::Double ? 0xC6 : 0xC3;
}
inline uint8_t rightEnd(Frame line, Frame frame) {
  if (frame == Frame::Double) return line == Frame::Double ? 0xB9 : 0xB6;
  return line == Frame::Double ? 0xB5 : 0xB4;
}

// A single vertical line meeting a horizontal line of style `line`.
inline uint8_t teeDown(Frame line) { return line == Frame::Double ? 0xD1 : 0xC2; }
inline uint8_t teeUp(Frame line) { return line == Frame::Double ? 0xCF : 0xC1; }
inline uint8_t cross(Frame line) { return line == Frame::Double ? 0xD8 : 0xC5; }

}  // namespace kostra::box
