/*
 * Checks what a window draws and what it puts back when it closes, by reading characters and
 * colours from the test screen. Windows are closed by leaving their scope, so the inner blocks in
 * these tests set the moment at which the screen and the cursor are restored. Elements are drawn
 * when the window opens, except for repeated display fields, while plain display fields are drawn
 * again whenever a step waits for a key.
 */
#include "screen/window.h"

#include <gtest/gtest.h>

#include "screen/placement.h"
#include "screen_fixture.h"

namespace kostra {
namespace {

using testing::ScreenTest;

struct WindowTest : ::testing::Test, ScreenTest {};

TEST_F(WindowTest, OpensPaintedAndClosesRestoringTheScreen) {
  screen().write(5, 21, "UNDERNEATH", attr(White, Blue));
  const ScreenArea before = screen().save(1, 1, 25, 80);
  {
    // The frame lies inside the five rows and twenty columns, so element positions count from the
    // frame's corner: text at 2, 3 lands on screen row 5, column 22.
    Window w(ui, WindowSpec{5, 20}.at(4, 20).colour(Black, Red).frame(Frame::Double),
             {text(2, 3, "HELLO"), separator(3, Frame::Single)});
    EXPECT_EQ(at(4, 20, 20), "\xC9" + std::string(18, '\xCD') + "\xBB");
    EXPECT_EQ(at(5, 20, 20), "\xBA HELLO            \xBA");
    EXPECT_EQ(at(6, 20, 20), "\xC7" + std::string(18, '\xC4') + "\xB6");
    EXPECT_EQ(screen().attrAt(5, 22), attr(Black, Red));
    EXPECT_EQ(ui.windows().size(), 1u);
  }
  EXPECT_EQ(screen().save(1, 1, 25, 80).cells, before.cells);
  EXPECT_TRUE(ui.windows().empty());
}

TEST_F(WindowTest, DrawsElementsInDeclaredOrder) {
  RealVar qty;
  qty = 12.5;
  // Later elements draw over earlier ones. The fill spans all 30 columns and so covers the frame
  // sides on rows 2 to 4; the separators meet the vertical line in column 10 on rows 5 and 8.
  Window w(ui, WindowSpec{10, 30}.at(1, 1).colour(Yellow, Blue).frame(Frame::Double, White, Blue),
           {fillArea(2, 1, 3, 30, Black, LightGrey),
            text(3, 1, "\xBA....\xBA").transparent('.'),
            separator(5, Frame::Single).junctionDown(10),
            vline(6, 10, 2),
            separator(8, Frame::Single).junctionUp(10),
            text(6, 2, "E").repeat(2, 1),
            display(9, 2, qty, "##0.00").colour(LightCyan, Blue)});
  EXPECT_EQ(screen().attrAt(1, 1), attr(White, Blue));
  EXPECT_EQ(screen().attrAt(2, 1), attr(Black, LightGrey)) << "the fill recolours the frame side";
  EXPECT_EQ(at(3, 1, 6), "\xBA    \xBA");
  EXPECT_EQ(screen().attrAt(3, 3), attr(Black, LightGrey)) << "transparent positions leave the fill";
  EXPECT_EQ(at(5, 1, 11), "\xC7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4");
  EXPECT_EQ(at(5, 30, 1), "\xB6");
  EXPECT_EQ(at(6, 10, 1), "\xB3");
  EXPECT_EQ(at(7, 10, 1), "\xB3");
  EXPECT_EQ(at(8, 10, 1), "\xC1");
  EXPECT_EQ(at(6, 2, 1) + at(7, 2, 1), "EE");
  EXPECT_EQ(at(9, 2, 6), " 12.50");
  EXPECT_EQ(screen().attrAt(9, 2), attr(LightCyan, Blue));
}

TEST_F(WindowTest, DisplayFieldsShowTheirVariableWheneverTheLoopWaits) {
  StringVar msg{10}, in{3};
  Window w(ui, WindowSpec{5, 30}.at(1, 1), {display(2, 2, msg), entry(3, 2, in)});
  msg = "CHANGED";
  // Assigning the variable draws nothing; the new text appears in the step, which waits at the
  // entry field until the script runs out.
  EXPECT_EQ(at(2, 2, 7), "       ");
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(at(2, 2, 7), "CHANGED");
}

TEST_F(WindowTest, RepeatedDisplayFieldsAreDrawnOneRepetitionAtATime) {
  StringVar item{4};
  RealVar amount;
  // The three repetitions share one variable, so each row is shown by loading its values and then
  // calling displayRepeat with its number. Repetition 2 lands on row 3, one below the first.
  Window w(ui, WindowSpec{8, 30}.at(1, 1),
           {display(2, 2, item).repeat(3), display(2, 8, amount, "##0.0").repeat(3)});
  EXPECT_EQ(row(2), "") << "not drawn when the window opens";
  item = "A1";
  amount = 3;
  w.displayRepeat(2);
  item = "B2";
  amount = 40;
  w.displayRepeat(3);
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), " A1      3.0");
  EXPECT_EQ(row(4), " B2     40.0");
}

TEST_F(WindowTest, ScreenOperationsWorkInWindowPositions) {
  StringVar v{2};
  // Window row r is screen row 9 + r and column c is screen column 29 + c, so 2, 2 is read back at
  // 11, 31. The field positions further down stay in window numbers.
  Window w(ui, WindowSpec{6, 20}.at(10, 30).colour(White, Green), {invisible(), entry(3, 4, v)});
  w.showText(2, 2, "ONE");
  w.showText(3, 2, "TWO", attr(Yellow, Green));
  EXPECT_EQ(at(11, 31, 3), "ONE");
  EXPECT_EQ(screen().attrAt(11, 31), attr(White, Green));
  EXPECT_EQ(screen().attrAt(12, 31), attr(Yellow, Green));
  // Two rows of three columns move up by one: TWO takes the place of ONE and the row it left turns
  // blank.
  w.scrollArea(2, 2, 2, 3, 1);
  EXPECT_EQ(at(11, 31, 3), "TWO");
  EXPECT_EQ(at(12, 31, 3), "   ");
  w.blankArea(2, 2, 1, 3);
  EXPECT_EQ(at(11, 31, 3), "   ");
  w.cursor(4, 5);
  EXPECT_EQ(screen().cursorRow(), 13);
  EXPECT_EQ(screen().cursorCol(), 34);
  w.hideCursor();
  EXPECT_FALSE(screen().cursorVisible());
  EXPECT_EQ(w.fieldPosition(2).row, 3);
  EXPECT_EQ(w.fieldPosition(2).col, 4);
  EXPECT_EQ(w.fieldPosition(2).width, 2);
}

TEST_F(WindowTest, AWindowOfZeroRowsIsTheWholeScreen) {
  // The Z goes into the last cell, which a window one row or column smaller could not reach.
  Window w(ui, WindowSpec{0, 0}.colour(LightGrey, Black), {text(25, 80, "Z")});
  EXPECT_EQ(w.rows(), 25);
  EXPECT_EQ(w.cols(), 80);
  EXPECT_EQ(at(25, 80, 1), "Z");
}

TEST_F(WindowTest, NestedWindowsRestoreInTurnAndTheCursorComesBack) {
  screen().showCursor(3, 3);
  {
    Window outer(ui, WindowSpec{10, 40}.at(1, 1).colour(White, Blue), {text(2, 2, "OUTER")});
    outer.hideCursor();
    {
      Window inner(ui, WindowSpec{4, 10}.at(2, 2).colour(Black, Red), {text(1, 1, "IN")});
      EXPECT_EQ(ui.activeWindow(), &inner);
      EXPECT_EQ(at(2, 2, 5), "IN   ");
    }
    // The text and the hidden cursor of the outer window both return when the inner one closes;
    // the cursor shown at 3, 3 returns after the outer one.
    EXPECT_EQ(at(2, 2, 5), "OUTER");
    EXPECT_FALSE(screen().cursorVisible());
  }
  EXPECT_TRUE(screen().cursorVisible());
  EXPECT_EQ(screen().cursorRow(), 3);
}

}  // namespace
}  // namespace kostra
