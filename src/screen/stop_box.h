#pragma once
#include <string>
#include <string_view>

#include "screen/ui.h"

// The program-stop box: an error that stops the work in hand, shown over
// everything at screen rows 10 to 16, columns 16 to 65.

namespace kostra {

// Thrown when the user ends the program from the stop box. Deliberately not
// a std::exception, so no handler for ordinary errors swallows it: the main
// procedure catches it, closes the data files and restores the terminal.
// Open windows restore their areas as it passes. It carries the box's message,
// which the program repeats once the terminal is restored.
struct EndProgram {
  std::string message;
};

// Shows the message (cut to 46 characters, between apostrophes) and waits:
// Enter or Ctrl+Enter puts the screen and the last key back as they were and
// returns; Esc, Ctrl+Esc or Ctrl+Q throw EndProgram; any other key beeps.
void showStopBox(Ui& ui, std::string_view message);

}  // namespace kostra
