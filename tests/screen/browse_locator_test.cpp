// The locator of a list: typed characters search the key order, Backspace
// takes one back, any other key empties it; a search waits while typing is
// still queued.

#include "master/master_fixture.h"

namespace kostra {
namespace {

using testing::MasterTest;
using testing::Moment;

struct LocatorCase {
  const char* name;
  std::string typed;            // then a key that is not a character
  std::vector<KeyCode> then;    // further keys before the list is closed
  std::string locator;          // what the locator shows at the end
  std::string first, selected;  // the top row and the row under the bar
  friend void PrintTo(const LocatorCase& c, std::ostream* os) { *os << c.name; }
};

class Locating : public MasterTest, public ::testing::WithParamInterface<LocatorCase> {};

TEST_P(Locating, MovesTheListToTheFirstKeyAtOrAfterTheText) {
  addNumbered(40);
  keys().type(GetParam().typed);
  for (KeyCode c : GetParam().then) keys().push(c);
  browse({key::CtrlEsc});
  const Moment& m = last();
  EXPECT_EQ(locator(m), GetParam().locator);
  EXPECT_EQ(firstNumber(m), GetParam().first);
  EXPECT_EQ(barNumber(m), GetParam().selected);
  // The cursor stands in the locator after the typed characters.
  EXPECT_TRUE(m.screen.cursorVisible());
  EXPECT_EQ(m.screen.cursorRow(), m.top + 1);
  EXPECT_EQ(m.screen.cursorCol(), m.left + 12 + static_cast<int>(trimRight(GetParam().locator).size()));
}

INSTANTIATE_TEST_SUITE_P(
    Typing, Locating,
    ::testing::Values(
        LocatorCase{"AKeyThatExists", "020", {}, "020   ", "020", "020"},
        LocatorCase{"APrefix", "02", {}, "02    ", "020", "020"},
        // Among the last 16 records: the last page, with the record selected.
        LocatorCase{"NearTheEnd", "035", {}, "035   ", "025", "035"},
        LocatorCase{"BeyondTheLastKey", "9", {}, "9     ", "025", "040"},
        // A full locator takes no more; the search runs again on its text.
        LocatorCase{"TypingIntoAFullLocator", "0123456", {}, "012345", "013", "013"},
        LocatorCase{"Backspace", "03", {key::Backspace}, "0     ", "001", "001"},
        LocatorCase{"BackspaceOnAnEmptyLocator", "", {key::Backspace, key::Backspace}, "      ", "001", "001"},
        // A key that is not a character empties the locator, then acts.
        LocatorCase{"PgDnEmptiesItAndPages", "02", {key::PgDn}, "      ", "025", "025"},
        LocatorCase{"DownOnTheLastRowEmptiesItAndScrolls",
                    "01",
                    {key::End, key::Down},
                    "      ",
                    "011",
                    "026"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Locating, WaitsWhileTypedCharactersAreQueued) {
  addNumbered(40);
  keys().type("35");  // "3" alone lies beyond every key and would show the last page
  browse({key::CtrlEsc});
  ASSERT_EQ(moments.size(), 3u);
  EXPECT_EQ(locator(moments[1]), "3     ");
  EXPECT_EQ(firstNumber(moments[1]), "001");  // no search yet
  EXPECT_EQ(firstNumber(moments[2]), "025");
  EXPECT_EQ(barNumber(moments[2]), "040");
}

TEST_F(Locating, EscEmptiesTheLocatorOnTheWayOut) {
  addNumbered(3);
  browse({'0', '2', key::Esc});
  EXPECT_EQ(moments.size(), 3u);  // Esc closed the list
  EXPECT_TRUE(k->ui.windows().empty());
}

}  // namespace
}  // namespace kostra
