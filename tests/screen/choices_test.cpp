/*
 * Checks how the highlight moves among choices laid out on a screen, and how menu and option
 * fields turn that movement into a stored value. The first tests call the movement functions
 * directly on lists of choices. The rest open a window on the fixture's screen, queue key presses
 * and call step(), then look at the bound variable, the window's report of what was completed, and
 * the screen colours. Keys have to be queued before step(), which throws KeyScriptExhausted when a
 * field still wants a key and none is left.
 */
#include <gtest/gtest.h>

#include "screen/choice_movement.h"
#include "screen/window.h"
#include "screen_fixture.h"

namespace kostra {
namespace {

using testing::Keys;

// A B C on row 1, D E on row 2, F on row 4.
const std::vector<Choice> grid = {{1, 1, "A"}, {1, 10, "B"}, {1, 20, "C"}, {2, 1, "D"}, {2, 12, "E"}, {4, 5, "F"}};

// Both from and to are indexes into grid counted from 0, so 4 is E. An empty to means that there
// is no choice in that direction.
struct MoveCase {
  const char* what;
  int from;
  Direction d;
  std::optional<int> to;
};

class MoveTable : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveTable, GoesToTheNearestChoice) {
  const MoveCase& c = GetParam();
  EXPECT_EQ(nearestChoice(grid, c.from, c.d), c.to) << c.what;
}

// From E, B is one row (3.2 columns) and 2 columns away while D is 11 columns away, so Left leaves
// the line. From F, D and A are both 4 columns to the side, but A is a row further up. Left and
// Right wrap when nothing lies that way; Up and Down give no result instead.
INSTANTIATE_TEST_SUITE_P(
    Grid, MoveTable,
    ::testing::Values(MoveCase{"right along the line", 0, Direction::Right, 1},
                      MoveCase{"right on the rightmost wraps to the leftmost", 2, Direction::Right, 0},
                      MoveCase{"left on the leftmost wraps to the rightmost", 0, Direction::Left, 2},
                      MoveCase{"left wraps on a line of two", 3, Direction::Left, 4},
                      MoveCase{"a row counts 3.2 columns: left from E is B, not D", 4, Direction::Left, 1},
                      MoveCase{"down to the nearer of the next line", 1, Direction::Down, 4},
                      MoveCase{"up from F to D (rows weigh more than columns)", 5, Direction::Up, 3},
                      MoveCase{"nothing above the first line", 0, Direction::Up, std::nullopt},
                      MoveCase{"nothing below the last line", 5, Direction::Down, std::nullopt},
                      MoveCase{"a lone choice on its line wraps onto itself", 5, Direction::Right, 5}));

// The search begins after the current choice and comes back to it last: from Banana, 'b' finds
// Banana again. Case and leading blanks are ignored, so 'a' finds " avocado".
TEST(ChoiceLetters, TheNextChoiceStartingWithTheCharacterWrappingAround) {
  const std::vector<Choice> c = {{1, 1, "Apple"}, {2, 1, " avocado"}, {3, 1, "Banana"}};
  EXPECT_EQ(choiceStartingWith(c, 0, 'a'), 1);
  EXPECT_EQ(choiceStartingWith(c, 1, 'A'), 0);
  EXPECT_EQ(choiceStartingWith(c, 1, 'b'), 2);
  EXPECT_EQ(choiceStartingWith(c, 2, 'b'), 2);
  EXPECT_EQ(choiceStartingWith(c, 0, 'z'), std::nullopt);
}

// Rows and columns count from 1 inside the window. Rows 10 and 15 are left empty, so moving down
// has to cross gaps.
const std::vector<Choice> mainMenu = {
    {7, 12, " 1. Estimates      "}, {8, 12, " 2. Estimate Names "}, {9, 12, " 3. Master File    "},
    {11, 12, " 4. Reports        "}, {12, 12, " 5. File Listings  "}, {13, 12, " 6. Company Data   "},
    {14, 12, " 7. Customer File  "}, {16, 12, " 8. Quit           "}};

struct MenuTest : ::testing::Test, testing::ScreenTest {
  StringVar choice{32};
  Window open() {
    return Window(ui, WindowSpec{20, 40}.at(5, 21).colour(Black, Red).frame(Frame::Double),
                  {fillArea(6, 3, 12, 36, Black, LightGrey), invisible(), invisible(), menu(choice, mainMenu)});
  }
};

// The choiceNumber counts from 1, unlike the indexes of the movement tests, and 0 means that no
// choice was taken.
struct MenuCase {
  const char* what;
  const char* start;
  Keys keys;
  KeyCode lastKey;
  int completed;
  int choiceNumber;
  int beeps = 0;
};

// MenuTest already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MenuTable : public MenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuTable, MovesAndTakesTheHighlightedChoice) {
  const MenuCase& c = GetParam();
  choice = c.start;
  Window w(ui, WindowSpec{20, 40}.at(5, 21).colour(Black, Red),
           {fillArea(6, 3, 12, 36, Black, LightGrey), invisible(), invisible(), menu(choice, mainMenu)});
  // The menu is field 3: the two invisible fields come before it, and the filled area is not
  // counted.
  w.goTo(3);
  press(c.keys);
  w.step();
  EXPECT_EQ(w.lastKey(), c.lastKey) << c.what;
  EXPECT_EQ(w.completedField(), c.completed) << c.what;
  EXPECT_EQ(w.choiceNumber(), c.choiceNumber) << c.what;
  EXPECT_EQ(beeps(), c.beeps) << c.what;
  // With 0 there is no choice to compare with, and the subtraction below would give an index far
  // outside mainMenu.
  if (c.choiceNumber > 0) {
    EXPECT_EQ(choice, mainMenu[static_cast<size_t>(c.choiceNumber - 1)].text) << c.what;
  }
}

// Start values lack the trailing blanks of the menu texts and still find their choice. Tab wraps
// from choice 8 to 1, but Down there finds nothing below and completes the field with 8.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuTable,
    ::testing::Values(
        MenuCase{"Enter on a blank menu takes the first choice", "", {key::Enter}, key::Enter, 3, 1},
        MenuCase{"the highlight starts on the value", " 3. Master File", {key::Enter}, key::Enter, 3, 3},
        MenuCase{"Down passes the gap between rows 9 and 11", " 3. Master File", {key::Down, key::Enter},
                 key::Enter, 3, 4},
        MenuCase{"a digit moves to its choice", "", {"5", key::Enter}, key::Enter, 3, 5},
        MenuCase{"a digit without a choice beeps", "", {"9", key::Enter}, key::Enter, 3, 1, 1},
        MenuCase{"End and Home", "", {key::End, key::Enter}, key::Enter, 3, 8},
        MenuCase{"Tab wraps around the declared order", " 8. Quit", {key::Tab, key::Enter}, key::Enter, 3, 1},
        MenuCase{"Shift+Tab wraps the other way", "", {key::ShiftTab, key::Enter}, key::Enter, 3, 8},
        MenuCase{"Down with no choice below takes the choice", " 8. Quit", {key::Down}, key::Down, 3, 8},
        MenuCase{"Up on the first choice moves backward", "", {key::Up}, key::Up, 1, 0},
        MenuCase{"Esc moves backward without taking", " 4. Reports", {key::Esc}, key::Esc, 1, 0},
        MenuCase{"Left on a line of one stays", " 2. Estimate Names", {key::Left, key::Enter}, key::Enter, 3, 2},
        MenuCase{"keys of no use beep", "", {key::PgDn, key::Del, key::Enter}, key::Enter, 3, 1, 2}));

TEST_F(MenuTest, TheHighlightIsTheReverseOfTheChoiceAndStaysOnTheChoiceTaken) {
  Window w = open();
  // The window starts at screen row 5, column 21, so the first choice, at 7, 12 in the window,
  // starts at screen 11, 32.
  EXPECT_EQ(screen().attrAt(11, 33), attr(Black, LightGrey));
  w.goTo(3);
  press({"2"});
  // Running out of keys interrupts the step inside the menu, which lets the highlight be examined
  // before anything is taken.
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(screen().attrAt(12, 33), attr(LightGrey, Black));
  EXPECT_EQ(screen().attrAt(11, 33), attr(Black, LightGrey));
  // Only one choice answers to "2", so typing it again ends there wherever the highlight stands.
  press({"2", key::Enter});
  w.step();
  EXPECT_EQ(w.choiceNumber(), 2);
  EXPECT_EQ(screen().attrAt(12, 33), attr(LightGrey, Black));
  EXPECT_EQ(at(12, 32, 19), " 2. Estimate Names ");
}

TEST_F(MenuTest, CtrlEnterRunsThroughAndTakesTheHighlightedChoice) {
  Window w = open();
  w.goTo(3);
  ui.standardAlerts();
  press({"6", key::CtrlEnter});
  w.step();
  // Ctrl+Enter comes back from step() with no choice taken yet. The calls below then complete the
  // menu without another key, hence key::None together with choice 6.
  ASSERT_EQ(w.lastKey(), key::CtrlEnter);
  EXPECT_EQ(w.choiceNumber(), 0);
  w.takeAll();
  w.goToCurrent();
  w.runThrough();
  w.step();
  EXPECT_EQ(w.completedField(), 3);
  EXPECT_EQ(w.lastKey(), key::None);
  EXPECT_EQ(w.choiceNumber(), 6);
}

TEST_F(MenuTest, AWindowOpenedFromTheMenuOpensBesideTheHighlightedChoice) {
  Window w = open();
  w.goTo(3);
  press({"4", key::Enter});
  w.step();
  // No position is given, so the window is placed by the highlight. Choice 4 is on screen row 5 +
  // 11 - 1 = 15, and rows 1 to 14 end just above it.
  Window sub(ui, WindowSpec{14, 44}, {});
  EXPECT_EQ(sub.top(), 1);    // 14 rows fit neither below screen row 15 nor centred: above it
  EXPECT_EQ(sub.left(), 19);  // 44 columns do not fit right of columns 32 to 50: centred
}

struct OptionTest : ::testing::Test, testing::ScreenTest {
  StringVar type{1};
  std::vector<Element> form() {
    // The choices stand 2 columns apart from column 17: B at 17, E at 19, L at 21, up to S at 27.
    // The value itself is shown at column 13.
    return {invisible(), option(6, 13, type, choicesAcross(6, 17, 2, {"B", "E", "L", "M", "O", "S"})), invisible()};
  }
};

TEST_F(OptionTest, AValueThatIsNoChoiceStartsOnTheFirstAndEnterStoresTheChoiceText) {
  type = "X";
  Window w(ui, WindowSpec{11, 36}.at(1, 1).colour(Yellow, Magenta), form());
  EXPECT_EQ(at(6, 13, 15), "X   B E L M O S");
  // This step passes the invisible first field without needing a key; the next one reaches the
  // option and runs out of keys.
  w.step();
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_FALSE(screen().cursorVisible()) << "no cursor over the highlight";
  EXPECT_EQ(screen().attrAt(6, 17), reversed(attr(Yellow, Magenta)));
  press({key::Right, key::Right, key::Enter});
  w.step();
  EXPECT_EQ(type, "L");
  EXPECT_EQ(w.choiceNumber(), 3);
  EXPECT_EQ(at(6, 13, 1), "L");
  EXPECT_EQ(screen().attrAt(6, 21), attr(Yellow, Magenta)) << "the highlight goes when the field is left";
}

TEST_F(OptionTest, TheValueHasTheFieldsColourAndTheChoicesTheColourUnderThem) {
  type = "M";
  // The filled area covers the value and both choices, yet only the choices take its colour, even
  // though it is listed last.
  Window w(ui, WindowSpec{11, 36}.at(1, 1).colour(Yellow, Magenta),
           {invisible(), option(6, 13, type, choicesAcross(6, 17, 2, {"B", "E"})).colour(White, Magenta),
            fillArea(6, 13, 1, 15, LightCyan, Magenta)});
  EXPECT_EQ(screen().attrAt(6, 13), attr(White, Magenta));
  EXPECT_EQ(screen().attrAt(6, 19), attr(LightCyan, Magenta));
}

TEST_F(OptionTest, LettersJumpAndOthersBeep) {
  type = "E";
  Window w(ui, WindowSpec{11, 36}.at(1, 1), form());
  w.goTo(2);
  // From E, "s" jumps to S, "x" matches nothing and beeps without moving, and Left goes back to O.
  press({"s", "x", key::Left, key::Enter});
  w.step();
  EXPECT_EQ(type, "O");
  EXPECT_EQ(beeps(), 1);
}

TEST_F(OptionTest, RightOnTheLastLetterWrapsAndEscLeavesTheValue) {
  type = "S";
  Window w(ui, WindowSpec{11, 36}.at(1, 1), form());
  w.step();
  // Right moves the highlight from S round to B first, so an Esc that stored the highlighted
  // choice would show up as "B".
  press({key::Right, key::Esc});
  w.step();
  EXPECT_EQ(type, "S");
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(w.lastKey(), key::Esc);
}

}  // namespace
}  // namespace kostra
