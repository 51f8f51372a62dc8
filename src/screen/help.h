#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/ui.h"

// Help on the keys: what F1 shows over the current window, and the one-line
// hint the terminal shows under the screen when it has a row to spare. Both
// are drawn from one table of each kind of window's keys, so the hint names
// only keys its help explains. The words are those of the README's key tables.

namespace kostra {

// The kinds of screen, each with its keys. A window with keys of its own has
// a kind of its own; new ones go before Notice.
enum class HelpTopic {
  List, ListWithoutSearch, Form, DeleteConfirmation, Menu, MainMenu, Prompt, Title, StopBox,
  EstimateNames, ItemList, MasterList, CrewList, Production, QuoteBoard, Alternates,
  Totals, CopyEstimate, RepriceTypes, ChangeList, Comparison, BalancedBid, WinHistory, EstimatePicker,
  Notice
};

// What row 26 names for one key: the key as written, a word for what it does,
// and the key itself (for the walk that presses it).
struct Hint {
  std::string_view key;
  std::string_view word;
  KeyCode code = key::None;
};

// One line of the help: the keys, then what they do; a line without keys
// goes on from the line before. With a hint, row 26 names it.
struct KeyLine {
  std::string_view keys;
  std::string_view does;
  std::optional<Hint> hint{};
};

struct HelpText {
  std::string_view title;
  std::vector<KeyLine> lines;

  // The keys row 26 names, in the order of the help lines.
  std::vector<Hint> hinted() const;
  // Row 26: "F1 Help" and every hinted key with its word.
  std::string hint() const;
};

const HelpText& helpFor(HelpTopic topic);

// Every kind, for the tests that walk them all.
std::vector<HelpTopic> allHelpTopics();

// Shows the help of `topic` in a box over the screen until a key is pressed
// (any key: it does nothing else), then puts the screen, the cursor and the
// last key back as they were.
void showHelp(Ui& ui, HelpTopic topic);

}  // namespace kostra
