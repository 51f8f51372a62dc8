#pragma once
#include <functional>

#include "screen/window.h"

// The keyboard loop that most windows run: before each step the alerts are
// cleared and Ctrl+Esc and Ctrl+Enter alerted; Ctrl+Esc closes the window;
// Ctrl+Enter takes all fields and runs through them from the current one;
// Esc reaching the first field closes the window; every other completed
// field goes to the window's own handler.

namespace kostra {

// One pass: the alerts, a step, and Ctrl+Enter answered. False when the
// window closes on Ctrl+Esc; `answered` tells that the pass was a Ctrl+Enter.
bool standardStep(Window& w, bool& answered);

// Runs the loop until the window closes. `onField` gets every completed
// field but a first field completed without Esc (which only moves on) and
// returns false to close.
void runWindow(Window& w, const std::function<bool(int field)>& onField);

}  // namespace kostra
