#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "data/value.h"
#include "screen/window_layout.h"

// Moving the highlight of an option or menu field among its choices. Choices
// are indexed from 0 in declared order. Distances count a row as 3.2 columns.

namespace kostra {

enum class Direction { Left, Right, Up, Down };

// The nearest choice in that direction. Left on the leftmost choice of its
// line goes to the rightmost one of that line and Right the other way; Up
// and Down give none when no choice lies above or below.
std::optional<int> nearestChoice(const std::vector<Choice>& choices, int from, Direction d);

// The next choice after `from`, in declared order and wrapping around, whose
// first non-blank character is `c` (letter case ignored); none when none is.
std::optional<int> choiceStartingWith(const std::vector<Choice>& choices, int from, uint8_t c);

// The choice whose text equals the value; the first when none does.
int choiceOfValue(const std::vector<Choice>& choices, const Value& v);

}  // namespace kostra
