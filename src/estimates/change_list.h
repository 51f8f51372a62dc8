#pragma once
#include <string>
#include <vector>

#include "run/kostra.h"
#include "screen/help.h"
#include "screen/window.h"

// The change list of a step over many lines (a reprice, a crew applied):
// what will change, line by line, shown before anything is written, scrolled
// with the cursor keys; Enter takes it, Esc writes nothing.

namespace kostra {

struct ChangeListSpec {
  std::vector<Element> header{};       // row 2: what is changed, of which estimate
  std::string heading{};               // row 4: the column headings
  std::vector<std::string> lines{};    // one row each, up to 74 characters
  std::vector<Element> totalsLabels{}; // row 21
  std::string totals{}, moreTotals{};  // rows 22 and 23
  bool anyChange = false;              // false: nothing to write, any key closes
  std::string help{};                  // row 24 when there is something to write
  std::string nothingHelp = "Nothing to write: any key closes";  // row 24 when not
  HelpTopic topic = HelpTopic::ChangeList;  // F1's keys and the hint row, while there is a change
};

// Shows the list; true when the user takes it with Enter or Ctrl+Enter.
bool confirmChanges(Kostra& k, ChangeListSpec spec);

}  // namespace kostra
