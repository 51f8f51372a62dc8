#pragma once
#include <optional>

#include "screen/ui.h"

// Where a window opens: at its fixed position when it fits there, otherwise
// beside the field last active: below its row, else centred, else above it;
// right of the field, else centred, else ending at the field's first column.

namespace kostra {

struct Placement {
  int top = 1, left = 1;
  bool operator==(const Placement&) const = default;
};

// A window of `rows` x `cols` opened beside a field at screen (row, col) of
// `width` columns.
Placement placeBeside(int rows, int cols, ScreenSpot field);

// The same rule for a window with an optional fixed top-left corner.
Placement placeWindow(int rows, int cols, std::optional<int> fixedRow, std::optional<int> fixedCol,
                      ScreenSpot lastActive);

}  // namespace kostra
