#pragma once
#include <string_view>
#include <vector>

#include "screen/ui.h"

// Help on the keys: what F1 shows over the current window, and the one-line
// hint the terminal shows under the screen when it has a row to spare. The
// words are those of the README's key tables.

namespace kostra {

// The kinds of screen, each with its keys.
enum class HelpTopic { List, Form, Menu, Prompt, Title, StopBox, CrewList, Production, QuoteBoard, Notice };

struct HelpText {
  std::string_view title;
  std::vector<std::string_view> lines;  // "keys" and what they do, a tab between
  std::string_view hint;                // at most 80 characters
};

const HelpText& helpFor(HelpTopic topic);

// Shows the help of `topic` in a box over the screen until a key is pressed
// (any key: it does nothing else), then puts the screen, the cursor and the
// last key back as they were.
void showHelp(Ui& ui, HelpTopic topic);

}  // namespace kostra
