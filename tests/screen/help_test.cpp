// F1 on every kind of window: the keys it takes over the window, any key
// back to the window exactly as it was; and the hint the terminal shows on a
// spare row.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screen/help.h"
#include "screen/stop_box.h"
#include "screen/window.h"
#include "screen_fixture.h"

namespace kostra {
namespace {

using testing::Keys;

// One row of the table. The elements come from a function because they are tied to a variable and
// a row number that exist only once the test body runs. With `declared` empty the window has to
// find its topic from its fields; `topic` is the one the test expects either way.
struct HelpCase {
  const char* what;
  std::function<std::vector<Element>(StringVar& v, int& row)> fields;
  int waitsAt;  // the field that waits for keys
  std::optional<HelpTopic> declared;
  HelpTopic topic;
  // GoogleTest finds this by argument lookup and names a failing case by its label.
  friend void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.what; }
};

class HelpTable : public ::testing::Test,
                  public testing::ScreenTest,
                  public ::testing::WithParamInterface<HelpCase> {};

// The defaulted comparison covers every member, so whatever is added here must also be filled in
// by snapshot().
struct Screen {
  std::vector<std::string> rows;
  std::vector<Attr> attrs;
  bool cursorVisible;
  int cursorRow, cursorCol;
  bool operator==(const Screen&) const = default;
};

// Copies the contents, since the buffer goes on changing between key reads. Rows and columns count
// from 1.
Screen snapshot(const ScreenBuffer& s) {
  Screen out{{}, {}, s.cursorVisible(), s.cursorRow(), s.cursorCol()};
  for (int r = 1; r <= ScreenBuffer::Rows; ++r) {
    out.rows.push_back(s.rowBytes(r));
    for (int c = 1; c <= ScreenBuffer::Cols; ++c) out.attrs.push_back(s.attrAt(r, c));
  }
  return out;
}

// Matches within a single row; text that wraps onto the next one is not found.
bool shows(const Screen& s, const std::string& text) {
  for (const std::string& r : s.rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// The hook runs before each key read, so two scripted keys give three snapshots: the window before
// F1, the help before the x, and the window again before the read that finds the script empty.
TEST_P(HelpTable, F1ShowsTheKeysAndAnyKeyGivesTheWindowBack) {
  const HelpCase& c = GetParam();
  // Declared ahead of the window so that they outlive the elements that refer to them.
  StringVar v{6};
  v = "AB";
  int row = 1;
  WindowSpec spec = WindowSpec{10, 40}.at(3, 3).colour(Yellow, Blue);
  if (c.declared) spec.help(*c.declared);
  Window w(ui, spec, c.fields(v, row));
  w.goTo(c.waitsAt);
  const std::string title(helpFor(c.topic).title);
  std::vector<Screen> seen;
  std::vector<std::string> hints;
  keys().beforeRead = [&] {
    seen.push_back(snapshot(screen()));
    hints.push_back(screen().hint());
  };
  press({key::F1, 'x'});  // the x only closes the help
  // Neither key completes a field, so the step keeps reading until the script runs out; the
  // exception is the expected end.
  EXPECT_THROW(w.step(), KeyScriptExhausted) << c.what;

  // Has to stop the test on failure, because the lines below index up to seen[2].
  ASSERT_EQ(seen.size(), 3u) << c.what;
  EXPECT_FALSE(shows(seen[0], title)) << c.what;
  EXPECT_TRUE(shows(seen[1], title)) << c.what;
  EXPECT_TRUE(shows(seen[1], "Press any key to go back")) << c.what;
  EXPECT_FALSE(seen[1].cursorVisible) << c.what;
  EXPECT_EQ(seen[2], seen[0]) << c.what << ": the window as it was, cursor and all";
  // An x that reached the entry would have changed this value.
  EXPECT_EQ(v, "AB") << c.what;
  EXPECT_EQ(beeps(), 0) << c.what;
  EXPECT_EQ(ui.lastKey, key::None) << c.what;
  EXPECT_EQ(hints[0], helpFor(c.topic).hint()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HelpTable,
    ::testing::Values(
        HelpCase{"a list",
                 [](StringVar&, int& row) {
                   // Texts take no field number: the two invisible points are 1 and 2, which makes
                   // the selector field 3.
                   return std::vector<Element>{text(3, 2, "ROW 1"), invisible(), invisible(), selector(row, 3, 2, 4, 10)};
                 },
                 3, std::nullopt, HelpTopic::List},
        HelpCase{"a form",
                 [](StringVar& v, int&) {
                   return std::vector<Element>{invisible(), entry(2, 2, v), invisible(), confirmation()};
                 },
                 2, std::nullopt, HelpTopic::Form},
        HelpCase{"a menu",
                 [](StringVar& v, int&) {
                   return std::vector<Element>{invisible(), invisible(), menu(v, {{2, 2, " 1. One "}, {3, 2, " 2. Two "}})};
                 },
                 3, std::nullopt, HelpTopic::Menu},
        HelpCase{"a prompt's option field",
                 [](StringVar& v, int&) {
                   return std::vector<Element>{invisible(), option(2, 2, v, choicesAcross(2, 5, 2, {"E", "L"}))};
                 },
                 2, std::nullopt, HelpTopic::Prompt},
        HelpCase{"the title",
                 [](StringVar& v, int&) { return std::vector<Element>{invisible(), entry(2, 2, v), invisible()}; },
                 2, HelpTopic::Title, HelpTopic::Title}));

// Every line shows whole in the box, every hint on one row of 80 columns,
// and every key a hint names is a key its help line explains.
TEST(HelpText, EveryLineFitsAndEveryHintIsExplained) {
  for (HelpTopic t : allHelpTopics()) {
    const HelpText& h = helpFor(t);
    const std::string hint = h.hint();
    // Leaves room for 21 lines at most, as 21 + 4 = 25.
    EXPECT_LE(h.lines.size() + 4, 25u) << h.title;
    EXPECT_LE(hint.size(), 80u) << hint;
    EXPECT_TRUE(hint.starts_with("F1 Help")) << hint;
    ASSERT_FALSE(h.lines.empty()) << h.title;
    // Empty keys mark a line that continues the one above it.
    EXPECT_FALSE(h.lines.front().keys.empty()) << h.title << ": the first line goes on from none";
    for (const KeyLine& line : h.lines) {
      EXPECT_LT(line.keys.size(), 24u) << line.keys;
      EXPECT_LE(line.does.size(), 50u) << line.does;
      // A line without a hint appears in the help box only.
      if (!line.hint) continue;
      EXPECT_NE(line.hint->code, key::None) << hint;
      // The hint's key must occur literally in the keys column, except on lines whose keys are
      // worded as a group.
      const bool named = line.keys.find(line.hint->key) != std::string_view::npos ||
                         line.keys == "typing" || line.keys == "any key" || line.keys.starts_with("Up, Down");
      EXPECT_TRUE(named) << h.title << ": " << line.hint->key << " is not the key of " << line.keys;
    }
  }
}

// What a new user needs most is where they look first.
TEST(HelpText, TheMainMenuSaysEscEndsTheProgramAndItemsSayQuantitiesArePerUnit) {
  EXPECT_NE(helpFor(HelpTopic::MainMenu).hint().find("Esc End the program"), std::string::npos);
  EXPECT_EQ(helpFor(HelpTopic::ItemList).hint().find("Type"), std::string::npos);
  EXPECT_EQ(helpFor(HelpTopic::ListWithoutSearch).hint().find("Type"), std::string::npos);
  EXPECT_EQ(helpFor(HelpTopic::DeleteConfirmation).hint().find("Save"), std::string::npos);
  EXPECT_EQ(helpFor(HelpTopic::ChangeList).hint().find("Save"), std::string::npos);
  bool perUnit = false;
  for (const KeyLine& l : helpFor(HelpTopic::ItemList).lines) perUnit = perUnit || l.does.find("per unit") != std::string_view::npos;
  EXPECT_TRUE(perUnit);
}

struct StopBoxHelp : ::testing::Test, testing::ScreenTest {};

// The three reads are the box, the help and the box again. An x passed on to the box would beep,
// so the zero count shows that the help consumed it.
TEST_F(StopBoxHelp, F1InTheStopBoxShowsItsKeysAndTheBoxGoesOn) {
  std::vector<bool> helpShown;
  keys().beforeRead = [&] {
    bool found = false;
    for (int r = 1; r <= ScreenBuffer::Rows; ++r)
      found = found || tp.screen.rowBytes(r).find("Press any key to go back") != std::string::npos;
    helpShown.push_back(found);
  };
  press({key::F1, 'x', key::Enter});
  showStopBox(ui, "DISK FULL");
  EXPECT_EQ(helpShown, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(beeps(), 0);
}

}  // namespace
}  // namespace kostra
