#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/app_fixture.h"

namespace kostra {
namespace {

using testing::AppFixture;

// The main menu opens at screen row 5, column 21; choice n's row inside it.
constexpr int kChoiceRows[] = {0, 7, 8, 9, 11, 12, 13, 14, 16};
int screenRowOf(int choice) { return 5 + kChoiceRows[choice] - 1; }
constexpr int kChoiceCol = 21 + 12 - 1;

class MainMenu : public AppFixture {
 protected:
  MainMenu() { openFiles(); }

  // The choice shown highlighted (light grey on black), 0 when none.
  int highlighted() const {
    for (int c = 1; c <= 8; ++c)
      if (tp.screen.attrAt(screenRowOf(c), kChoiceCol) == attr(LightGrey, Black)) return c;
    return 0;
  }
  // Records, before each key, whether the menu was showing and its highlight.
  void watch() {
    keys().beforeRead = [this] {
      menuShown.push_back(shows("M A I N   M E N U") && !shows("ESTIMATING PROGRAM"));
      highlights.push_back(highlighted());
    };
  }
  std::vector<bool> menuShown;
  std::vector<int> highlights;
};

TEST_F(MainMenu, TitleScreenShowsNameVersionAndTheBlinkingPrompt) {
  keys().beforeRead = [this] {
    if (!shows("ESTIMATING PROGRAM")) return;
    EXPECT_TRUE(shows("Version 1.9"));
    EXPECT_TRUE(shows("Press Enter to continue..."));
    EXPECT_EQ(tp.screen.attrAt(23, 29), attr(Yellow, Blue, true));
    EXPECT_EQ(tp.screen.attrAt(5, 10), attr(Yellow, Blue));
  };
  keys().push({key::Esc});
  MAINMENU(*k);
}

struct TitleCase {
  const char* name;
  std::vector<KeyCode> keys;  // typed on the title screen
  bool menuWaits;             // the main menu then waits for a key
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TitleLeaving : public MainMenu, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleLeaving, LeavesTheTitleAsDescribed) {
  const auto& c = GetParam();
  watch();
  for (KeyCode key : c.keys) keys().push(key);
  if (c.menuWaits) keys().push({'8', key::Enter});
  MAINMENU(*k);
  EXPECT_EQ(keys().left(), 0u);
  // The first keys are read on the title; the menu shows for the rest.
  ASSERT_EQ(menuShown.size(), c.keys.size() + (c.menuWaits ? 2 : 0));
  if (c.menuWaits) {
    EXPECT_TRUE(menuShown[c.keys.size()]);
    EXPECT_EQ(highlights[c.keys.size()], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TitleLeaving,
    ::testing::Values(TitleCase{"Enter", {key::Enter}, true},
                      TitleCase{"ACharacterThenEnter", {'x', key::Enter}, true},
                      TitleCase{"CtrlEnterRunsThroughToTheMenu", {key::CtrlEnter}, true},
                      TitleCase{"EscEndsTheProgram", {key::Esc}, false},
                      TitleCase{"CtrlEscEndsTheProgram", {key::CtrlEsc}, false}),
    [](const ::testing::TestParamInfo<TitleCase>& p) { return std::string(p.param.name); });

TEST_F(MainMenu, ADigitMovesTheHighlightAndNineBeeps) {
  watch();
  keys().push({key::Enter, '5', '9', '8', key::Enter});
  MAINMENU(*k);
  ASSERT_EQ(highlights.size(), 5u);
  EXPECT_EQ(highlights[2], 5);
  EXPECT_EQ(highlights[3], 5);
  EXPECT_EQ(beeps(), 1);
}

TEST_F(MainMenu, UpOnTheFirstChoiceEndsTheProgram) {
  keys().push({key::Enter, key::Up});
  MAINMENU(*k);
  EXPECT_EQ(keys().left(), 0u);
}

TEST_F(MainMenu, CtrlEnterTakesTheHighlightedChoice) {
  keys().push({key::Enter, '8', key::CtrlEnter});
  MAINMENU(*k);
  EXPECT_EQ(keys().left(), 0u);
}

TEST_F(MainMenu, EscOnTheMenuEndsTheProgram) {
  keys().push({key::Enter, key::Esc});
  MAINMENU(*k);
  EXPECT_EQ(keys().left(), 0u);
}

TEST_F(MainMenu, WaitsAgainOnTheChoiceLastTakenAfterTheListCloses) {
  watch();
  // Master File with an empty file opens the add form at once; Esc leaves
  // it, the still empty list closes, and the menu waits on choice 3.
  keys().push({key::Enter, '3', key::Enter, key::Esc, key::Esc});
  MAINMENU(*k);
  ASSERT_EQ(highlights.size(), 5u);
  EXPECT_FALSE(menuShown[3]);
  EXPECT_TRUE(menuShown[4]);
  EXPECT_EQ(highlights[4], 3);
}

}  // namespace
}  // namespace kostra
