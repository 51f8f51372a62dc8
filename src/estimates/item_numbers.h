#pragma once
#include "screen/form.h"

// The checks that both item forms make on the item and order numbers.

namespace kostra {

struct Kostra;

// Item and order numbers lie from 1 to 999. An item number is text: it is
// read as a number, so "007" and "12A" pass while "0", "1000" and "A12" do not.
bool isItemNumber(double value);

// The print patterns of the item forms' quantity and amount: the most a
// line holds, and what the imports of lines are checked against.
inline constexpr const char* LineQuantityPattern = "#####0.0000";
inline constexpr const char* LineAmountPattern = "######0.0000";

// The checks of the item number and order number entries: the range of each,
// then (in the form's unique key check) estimate, item and order number taken
// by no other record.
FieldCheck itemNumberCheck(Kostra& k);
FieldCheck orderNumberCheck(Kostra& k);

}  // namespace kostra
