#pragma once
#include <string>
#include <vector>

#include "screen/window_layout.h"

namespace kostra {

// Menu lines one under the other from a column, each padded to the menu's
// width so that the highlight covers the whole line.
struct MenuLine {
  int row;
  const char* text;
};

inline std::vector<Choice> menuLines(int col, int width, std::initializer_list<MenuLine> lines) {
  std::vector<Choice> out;
  for (const auto& l : lines) out.push_back(Choice{l.row, col, fitText(l.text, width)});
  return out;
}

}  // namespace kostra
