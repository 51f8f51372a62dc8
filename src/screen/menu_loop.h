#pragma once
#include <functional>

#include "screen/window.h"

// The loop of every menu window of the program: two invisible points, then
// the menu field as the window's last field. A procedure called from the menu
// returns to the menu field, which then waits again on the choice last taken.

namespace kostra {

// Runs the menu until Ctrl+Esc, Esc reaching the first point, or `take`
// returning false for the choice number taken.
void runMenu(Window& w, const std::function<bool(int choice)>& take);

}  // namespace kostra
