// The estimate windows as the user sees them: texts, fields and colours at
// their rows and columns inside each window.

#include "estimate_fixture.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Moment;
using testing::Shown;

// A text at a window position, and optionally its colours there.
struct Spot {
  // Both count from 1 at the window's top left corner, frame included, so in a window whose top is
  // screen row 5, spot row 2 is screen row 5 + 2 - 1 = 6.
  int row, col;
  std::string text;
  // Left out, only the text is compared and the colours at the spot go unchecked.
  std::optional<Attr> colour = std::nullopt;
};

// Checks every spot in the window `s` as the moment shows it.
void expectSpots(const Moment& m, Shown s, const std::vector<Spot>& spots) {
  // The window gives only the origin. Text and colours are read from the whole screen, so a spot
  // that another window covers at that moment fails.
  const Moment::Place& p = m.placeOf(s);
  for (const Spot& spot : spots) {
    const int row = p.top + spot.row - 1, col = p.left + spot.col - 1;
    // As many cells are read as the expected text has, so whatever follows it goes unnoticed.
    // Trailing blanks in a spot, as in "12  ", are what check that the rest of a field is empty.
    EXPECT_EQ(m.screen.text(row, col, static_cast<int>(spot.text.size())), spot.text)
        << "at row " << spot.row << ", column " << spot.col;
    if (!spot.colour) continue;
    // Blanks count too: a spot of 42 spaces demands 42 cells in the one colour.
    for (int i = 0; i < static_cast<int>(spot.text.size()); ++i) {
      EXPECT_EQ(m.screen.attrAt(row, col + i), *spot.colour) << "colour at row " << spot.row << ", column " << spot.col + i;
    }
  }
}

// These are single characters, so they are wrapped in std::string(1, c) before text is joined on;
// adding a char to a literal would move the pointer instead of joining.
const char VLine = '\xB3', TeeDown = '\xC2', Cross = '\xC5', TeeUp = '\xC1';

// Each test queues its keys up to the last one, runs the screens until they close, and then checks
// a moment recorded on the way.
class Layout : public EstimateTest {
 protected:
  Layout() {
    addName("00100", "Harbour wall", "Quay 3, north side");
    // The line and its master M2 agree in type, description, unit, quantity and amount. Item "12"
    // is shorter than its field, so the list has to show the padding.
    addLine({"00100", "12", 3, "M2", "E", "Excavator", "HR", 8, 95.5});
    addMaster("M2", "E", "Excavator", "HR", 8, 95.5);
    testing::Burdens b;
    b.all = 0.05;
    b.bid = 0.1;
    // The arrays hold the types E, L, M, O and S in that order. Type B has no entry there: its
    // single rate is bid, shown on the form as "B Items".
    for (int i = 0; i < 5; ++i) {
      b.direct[i] = 0.15;
      b.indirect[i] = 0.075;
      b.description[i] = std::string("Direct ") + "ELMOS"[i];
    }
    addCompany("01", "Acme", b);
    // With the company buffer blank, the choice starts from the first company, and one Enter takes
    // it.
    k->COD.clear();
    // The selection opens on this number, so the first Enter of a test that goes through it takes
    // 00100.
    k->SELESTNO = "00100";
  }
};

TEST_F(Layout, TheSelectionAndTheNamesList) {
  press({key::Enter, key::CtrlEsc});
  estimates();
  // The selection is still on the screen while the names list waits for its first key, so one
  // moment serves for both windows.
  const Moment& m = *all(Shown::NamesList).front();
  expectSpots(m, Shown::Selection,
              {{2, 10, "ESTIMATE", attr(Yellow, Green)},
               {4, 7, "Number:", attr(Black, Green)},
               {4, 16, "00100", attr(White, Green)}});
  expectSpots(m, Shown::NamesList,
              {{2, 19, "ESTIMATE NAMES", attr(Yellow, Blue)},
               {2, 3, "     ", attr(LightGrey, Black)},  // the locator
               {4, 3, "00100  Harbour wall", attr(LightGrey, Black)},  // the selected row, reversed
               {5, 3, std::string(42, ' '), attr(Black, LightGrey)},
               {22, 1, "\xC8"}});
}

TEST_F(Layout, TheItemList) {
  // With a single line Down has nowhere to go, and the bar must still be on row 1 in the last
  // moment.
  press({key::Enter, key::Down, key::CtrlEsc});
  estimates();
  const Moment& m = lastOf(Shown::ItemList);
  expectSpots(m, Shown::ItemList,
              {{2, 3, "No:", attr(Yellow, Magenta)},
               {2, 7, "00100", attr(Yellow, Magenta)},
               {2, 25, "Harbour wall"},
               {3, 25, "Quay 3, north side"},
               {5, 3, "Item  Ord  Master  T  Description", attr(Yellow, Magenta)},
               {5, 47, "Unit     Quantity       Amount", attr(Yellow, Magenta)},
               {7, 3, "12  "},
               {7, 9, "  3"},
               {7, 14, "M2    "},
               {7, 22, "E"},
               {7, 25, "Excavator           "},
               {7, 47, "HR  "},
               {7, 53, "     8.0000"},
               {7, 65, "     95.5000"},
               {8, 2, std::string(76, ' '), attr(Black, LightGrey)},
               {23, 1, "\xC8"}});
  EXPECT_EQ(itemBar(m), 1);  // reversed from column 2
  // The bar runs past the text: the amount takes columns 65 to 76, and the 76 cells from column 2
  // end at column 77.
  EXPECT_EQ(m.attrAt(7, 77), attr(LightGrey, Black));
}

TEST_F(Layout, TheAddForm) {
  // The first CtrlEsc leaves the form and the second the list.
  press({key::Enter, key::Ins, key::CtrlEsc, key::CtrlEsc});
  estimates();
  const Moment& m = lastOf(Shown::AddForm);
  expectSpots(m, Shown::AddForm,
              {{2, 11, "NEW ESTIMATE ITEM", attr(Yellow, Green)},
               {3, 4, "     Record will be Added     ", attr(Yellow, Green)},
               {5, 4, "ESTIMATE NO.", attr(White, Green)},
               {5, 17, "00100"},
               {7, 4, "Item No.", attr(White, Green)},
               {8, 4, "Order No.", attr(White, Green)},
               {8, 15, "  0"},
               {9, 4, "Master No.", attr(White, Green)},
               {11, 4, "Type", attr(White, Green)},
               {12, 4, "Descr", attr(White, Green)},
               {13, 4, "Unit", attr(White, Green)},
               {14, 4, "Amount", attr(White, Green)},
               {16, 4, "Quantity", attr(White, Green)},
               {16, 15, "     0.0000", attr(LightCyan, Green)},
               {4, 1, "\xCC\xCD"},
               {6, 1, "\xC7\xC4"},
               {10, 1, "\xC7\xC4"},
               {15, 1, "\xC7\xC4"}});
  // The cursor is still on the item number, so the zeros checked above are what a new line starts
  // with, before anything is typed.
  EXPECT_EQ(m.cursor(), std::make_pair(7, 15));
}

TEST_F(Layout, TheChangeForm) {
  // The second Enter opens the only line of the list for change. Most spots here join caption and
  // value, which also fixes the value's column: "Order No." ends at column 12, and the order's
  // three places start at column 15.
  press({key::Enter, key::Enter, key::CtrlEsc, key::CtrlEsc});
  estimates();
  const Moment& m = lastOf(Shown::ChangeForm);
  expectSpots(m, Shown::ChangeForm,
              {{2, 13, "ESTIMATE ITEM", attr(Yellow, Green)},
               {3, 4, "    Record will be Changed    ", attr(White, Green)},
               {5, 4, "ESTIMATE NO. 00100"},
               {8, 4, "Order No.    3"},
               {9, 4, "Master No. M2"},
               {10, 4, "Type       E  B E L M O S"},
               {11, 4, "Descr      Excavator"},
               {12, 4, "Unit       HR"},
               {13, 4, "Amount          95.5000"},
               {14, 4, "Quantity        8.0000"},
               {6, 1, "\xC7\xC4"}});
  EXPECT_EQ(m.cursor(), std::make_pair(7, 15));
}

TEST_F(Layout, TheNamesForm) {
  // Enter takes the company offered after Ins, so the burdens checked below are the company's and
  // not those of the name already in the list.
  names({key::Ins, key::Enter, key::CtrlEsc, key::CtrlEsc});
  const Moment& m = lastOf(Shown::NamesForm);
  std::vector<Spot> spots = {
      {2, 28, "ESTIMATE NAMES", attr(LightCyan, Blue)},
      {3, 19, "     Record will be Added     ", attr(LightGreen, Blue)},
      {5, 12, "Number"},
      {6, 12, "Name"},
      {7, 55, std::string(1, TeeDown)},
      {8, 4, "BURDENS"},
      {8, 20, "DESCRIPTIONS"},
      {8, 48, "DIRECT"},
      {8, 55, std::string(1, VLine)},
      {8, 57, "INDIRECT"},
      {9, 55, std::string(1, Cross)},
      {15, 12, "Burden on All Direct Costs"},
      {15, 55, std::string(1, VLine) + "   0.0500"},
      {16, 12, "B Items"},
      {16, 55, std::string(1, VLine) + "   0.1000"},
      {17, 55, std::string(1, TeeUp)},
      {18, 9, "Comments:"},
      {20, 14, "DELETIONS WILL DELETE ALL RELATED RECORDS", attr(LightCyan, Blue)},
  };
  // Type i stands on row 10 + i, from E on row 10 to S on row 14. The direct rate starts at column
  // 48, the line is at column 55 and the indirect rate starts at column 59, where 0.075 is shown
  // as 0.0750.
  for (int i = 0; i < 5; ++i) {
    const int row = 10 + i;
    spots.push_back({row, 6, std::string(1, "ELMOS"[i])});
    spots.push_back({row, 13, std::string("Direct ") + "ELMOS"[i]});
    spots.push_back({row, 48, "0.1500 " + std::string(1, VLine) + "   0.0750"});
  }
  expectSpots(m, Shown::NamesForm, spots);
  EXPECT_EQ(m.cursor(), std::make_pair(5, 22));
}

}  // namespace
}  // namespace kostra
