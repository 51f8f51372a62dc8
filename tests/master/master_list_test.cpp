// The master list and form as the user sees them: layout, colours and the
// order of master numbers.

#include "master_fixture.h"

namespace kostra {
namespace {

using testing::MasterTest;
using testing::Moment;

class MasterScreens : public MasterTest {};

TEST_F(MasterScreens, TheListInItsLayoutAndColours) {
  add({"A1", "E", "Excavator", "HR", 8, 125.5});
  add({"B2", "L", "Labourer", "HR", 1, 42});
  browse({key::CtrlEsc});
  const Moment& m = moments[0];
  ASSERT_TRUE(m.isList());
  EXPECT_EQ(m.text(1, 1, 2), "\xC9\xCD");
  EXPECT_EQ(m.text(2, 4, 8), "Locator:");
  EXPECT_EQ(m.attrAt(2, 4), attr(LightCyan, Blue));
  EXPECT_EQ(m.attrAt(2, 13), attr(LightGrey, Black));
  EXPECT_EQ(m.attrAt(2, 18), attr(LightGrey, Black));
  EXPECT_EQ(m.attrAt(2, 19), attr(Yellow, Blue));
  EXPECT_EQ(m.text(2, 28, 15), "BID MASTER FILE");
  EXPECT_EQ(m.attrAt(2, 28), attr(Yellow, Blue));
  EXPECT_EQ(m.text(3, 1, 2), "\xCC\xCD");
  EXPECT_EQ(m.text(4, 4, 61), "NUMBER TYPE DESCRIPTION          UNIT    QUANTITY      AMOUNT");
  EXPECT_EQ(m.attrAt(4, 4), attr(LightCyan, Blue));
  EXPECT_EQ(m.text(5, 1, 2), "\xC7\xC4");
  EXPECT_EQ(m.text(6, 3, 63), " A1      E   Excavator            HR        8.0000    125.5000 ");
  EXPECT_EQ(m.text(7, 3, 63), " B2      L   Labourer             HR        1.0000     42.0000 ");
  // The list rows, the bar reversed on the first.
  EXPECT_EQ(m.attrAt(6, 3), attr(LightGrey, Black));
  EXPECT_EQ(m.attrAt(6, 65), attr(LightGrey, Black));
  for (int row : {7, 21}) {
    EXPECT_EQ(m.attrAt(row, 3), attr(Black, LightGrey)) << row;
    EXPECT_EQ(m.attrAt(row, 65), attr(Black, LightGrey)) << row;
    EXPECT_EQ(m.attrAt(row, 66), attr(Yellow, Blue)) << row;
  }
  // The frame's right side beside the rows.
  EXPECT_EQ(m.text(6, 67, 1), "\xBA");
  EXPECT_EQ(m.attrAt(5, 67), attr(Yellow, Blue));
  EXPECT_EQ(m.attrAt(6, 67), attr(Black, LightGrey));
  EXPECT_EQ(m.attrAt(20, 67), attr(Black, LightGrey));
  EXPECT_EQ(m.attrAt(21, 67), attr(LightBlue, Cyan));
  EXPECT_EQ(m.text(22, 1, 2), "\xC8\xCD");
  EXPECT_FALSE(m.screen.cursorVisible() && m.screen.cursorRow() != m.top + 1);
}

TEST_F(MasterScreens, TheFormInItsLayoutAndColours) {
  add({"A1", "E", "Excavator", "HR", 8, 125.5});
  browse({key::Enter, key::Esc, key::CtrlEsc});
  const Moment& m = moments[1];
  ASSERT_TRUE(m.isForm());
  EXPECT_EQ(m.text(1, 1, 2), "\xC9\xCD");
  EXPECT_EQ(m.attrAt(1, 1), attr(Yellow, Magenta));
  EXPECT_EQ(m.text(2, 13, 12), "MASTER ITEMS");
  EXPECT_EQ(m.attrAt(2, 13), attr(LightCyan, Magenta));
  EXPECT_EQ(m.attrAt(3, 4), attr(LightGreen, Magenta));
  EXPECT_EQ(m.text(4, 1, 2), "\xCC\xCD");
  const char* labels[] = {"NUMBER:", "TYPE  :", "DESCR :", "UNIT  :", "QTY   :", "AMOUNT:"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m.text(5 + i, 4, 7), labels[i]);
    EXPECT_EQ(m.attrAt(5 + i, 4), attr(Yellow, Magenta));
  }
  EXPECT_EQ(m.text(5, 13, 6), "A1    ");
  EXPECT_EQ(m.attrAt(5, 13), attr(Black, LightGrey));  // the cursor is in it
  EXPECT_EQ(m.text(6, 13, 15), "E   B E L M O S");
  EXPECT_EQ(m.attrAt(6, 13), attr(LightCyan, Magenta));
  EXPECT_EQ(m.attrAt(6, 17), attr(LightCyan, Magenta));
  EXPECT_EQ(m.attrAt(5, 27), attr(LightCyan, Magenta));
  EXPECT_EQ(m.text(7, 13, 20), "Excavator           ");
  EXPECT_EQ(m.attrAt(7, 13), attr(White, Magenta));
  EXPECT_EQ(m.text(8, 13, 4), "HR  ");
  EXPECT_EQ(m.text(9, 13, 11), "     8.0000");
  EXPECT_EQ(m.text(10, 13, 11), "   125.5000");
  EXPECT_EQ(m.attrAt(10, 13), attr(White, Magenta));
  EXPECT_EQ(m.text(11, 1, 2), "\xC8\xCD");
}

TEST_F(MasterScreens, NumbersOrderAsText) {
  for (const char* n : {"9", "10", "1", "2", "A", "a0"}) add({n, "M", "x", "", 0, 0});
  browse({key::CtrlEsc});
  const std::vector<std::string> rows = numbers(moments[0]);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6),
            (std::vector<std::string>{"1", "10", "2", "9", "A", "a0"}));
}

}  // namespace
}  // namespace kostra
