/*
 * Drives the selector, the bar that moves over the rows of a list, with scripted keys and checks
 * which field completed, with which key, and which row is then current. The fixture's current
 * number is shared between the test and the selector, which reads it when a step starts and
 * changes it as the bar moves. A step that runs out of scripted keys throws, which lets a test
 * look at the screen while the bar is waiting.
 */
#include <gtest/gtest.h>

#include <memory>

#include "screen/window.h"
#include "screen_fixture.h"

namespace kostra {
namespace {

using testing::Keys;

// A list of four rows (window rows 3 to 6, columns 2 to 11) under a first
// point and a pre-list point, as every list has them.
struct SelectorCase {
  const char* what;
  int filled;   // rows holding text, from the top
  int current;  // the list's current row number before the step
  Keys keys;
  // Field 3 is the selector and field 2 the point before it, so 2 here means that the key left the
  // list backward.
  int completed;
  KeyCode lastKey;
  int currentAfter;
  int beeps = 0;
};

// Set current before the step, since the starting row is taken from it. The window lies at row 1,
// column 1, so window and screen positions are the same numbers.
struct SelectorTest : ::testing::Test, testing::ScreenTest {
  int current = 1;
  std::unique_ptr<Window> open(int filled) {
    auto w = std::make_unique<Window>(
        ui, WindowSpec{8, 14}.at(1, 1).colour(Yellow, Blue),
        std::vector<Element>{fillArea(3, 2, 4, 10, Black, LightGrey), invisible(), invisible(),
                             selector(current, 3, 2, 4, 10)});
    // List row i lies on window row 2 + i. The rows above the number filled stay blank, which is
    // what the selector goes by to find the filled ones.
    for (int i = 1; i <= filled; ++i) w->showText(2 + i, 3, "ROW " + std::to_string(i));
    // The two invisible points are fields 1 and 2; going straight to field 3 makes the next step
    // begin on the bar.
    w->goTo(3);
    return w;
  }
};

// Takes the parameter through WithParamInterface because TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class SelectorTable : public SelectorTest, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(SelectorTable, MovesOverFilledRowsAndCompletes) {
  const SelectorCase& c = GetParam();
  current = c.current;
  auto w = open(c.filled);
  press(c.keys);
  w->step();
  EXPECT_EQ(w->completedField(), c.completed) << c.what;
  EXPECT_EQ(w->lastKey(), c.lastKey) << c.what;
  EXPECT_EQ(current, c.currentAfter) << c.what;
  EXPECT_EQ(beeps(), c.beeps) << c.what;
}

// Down and Right differ at the end of a short page: with two filled rows Down leaves current at 4,
// the last row of the area, while Right leaves it at 2. Up and Left differ on row 1: Up completes
// field 3, Left completes field 2.
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectorTable,
    ::testing::Values(
        SelectorCase{"Enter on the current row", 4, 2, {key::Enter}, 3, key::Enter, 2},
        SelectorCase{"row 0 starts on row 1", 4, 0, {key::Enter}, 3, key::Enter, 1},
        SelectorCase{"a row beyond the page starts on row 1", 4, 9, {key::Enter}, 3, key::Enter, 1},
        SelectorCase{"a blank current row starts on the first filled", 2, 4, {key::Enter}, 3, key::Enter, 1},
        SelectorCase{"Down and Up move one row", 4, 1, {key::Down, key::Down, key::Up, key::Enter}, 3, key::Enter, 2},
        SelectorCase{"Up on the first row completes with Up", 4, 1, {key::Up}, 3, key::Up, 1},
        SelectorCase{"Down on the last row completes with Down", 4, 4, {key::Down}, 3, key::Down, 4},
        SelectorCase{"Down on the last filled row of a short page goes to the last row", 2, 2, {key::Down}, 3,
                     key::Down, 4},
        SelectorCase{"Tab and Right move down like Down", 4, 1, {key::Tab, key::Right, key::Enter}, 3, key::Enter, 3},
        SelectorCase{"Right on the last filled row completes in place", 2, 2, {key::Right}, 3, key::Right, 2},
        SelectorCase{"Shift+Tab and Left move up", 4, 4, {key::ShiftTab, key::Left, key::Enter}, 3, key::Enter, 2},
        SelectorCase{"Left on the first row moves backward", 4, 1, {key::Left}, 2, key::Left, 1},
        SelectorCase{"Esc moves backward to the field before the bar", 4, 3, {key::Esc}, 2, key::Esc, 3},
        SelectorCase{"End and Home go to the last and first filled rows", 3, 2, {key::End, key::Enter}, 3,
                     key::Enter, 3},
        SelectorCase{"Home", 3, 3, {key::Home, key::Enter}, 3, key::Enter, 1},
        SelectorCase{"a character completes for the locator", 4, 2, {"a"}, 3, 'a', 2},
        SelectorCase{"Ins", 4, 2, {key::Ins}, 3, key::Ins, 2},
        SelectorCase{"Del", 4, 2, {key::Del}, 3, key::Del, 2},
        SelectorCase{"PgDn", 4, 2, {key::PgDn}, 3, key::PgDn, 2},
        SelectorCase{"Ctrl+PgUp", 4, 2, {key::CtrlPgUp}, 3, key::CtrlPgUp, 2},
        SelectorCase{"Backspace", 4, 2, {key::Backspace}, 3, key::Backspace, 2},
        SelectorCase{"other keys beep", 4, 2, {key::CtrlLeft, key::CtrlHome, key::Enter}, 3, key::Enter, 2, 2}));

TEST_F(SelectorTest, TheBarShowsTheRowReversedWhileItWaits) {
  current = 2;
  auto w = open(4);
  // The throw leaves the bar drawn. Current row 2 is screen row 4, reversed from column 2 to
  // column 11; column 12 keeps the window's colours.
  EXPECT_THROW(w->step(), KeyScriptExhausted);
  EXPECT_EQ(screen().attrAt(4, 2), attr(LightGrey, Black));
  EXPECT_EQ(screen().attrAt(4, 11), attr(LightGrey, Black));
  EXPECT_EQ(screen().attrAt(4, 12), attr(Yellow, Blue));
  EXPECT_EQ(screen().attrAt(3, 2), attr(Black, LightGrey));
  press({key::Down, key::Enter});
  w->step();
  // Down took the bar from list row 2 to list row 3, which is screen row 5.
  EXPECT_EQ(screen().attrAt(5, 2), attr(Black, LightGrey)) << "the bar is taken off when the field completes";
  EXPECT_EQ(w->fieldPosition(3).row, 3);
  EXPECT_EQ(w->fieldPosition(3).rows, 4);
  EXPECT_EQ(w->fieldPosition(3).width, 10);
}

// Row 4 is blank with two rows filled, so the number that Down left behind does not hold for the
// next step, which falls back to row 1.
TEST_F(SelectorTest, ADownAtTheEndOfAShortPageStandsOnTheFirstRowNextStep) {
  current = 2;
  auto w = open(2);
  press({key::Down});
  w->step();
  ASSERT_EQ(current, 4);
  press({key::Enter});
  w->step();
  EXPECT_EQ(current, 1);
}

}  // namespace
}  // namespace kostra
