/*
 * Checks where a window opens on a screen of 25 rows and 80 columns. The first tests call the
 * placement functions with plain numbers; the last two open real windows, so that the spot of the
 * field last active has to travel from one window's step to the next window's constructor.
 */
#include "screen/placement.h"

#include <gtest/gtest.h>

#include "screen/window.h"
#include "screen_fixture.h"

namespace kostra {
namespace {

// Below row 22 the window would need rows 23 to 29, so it goes above: 22 - 7 = 15, with its last
// row just over the field.
TEST(Placement, SevenRowsFromRow22OpenAboveAtRow15) {
  EXPECT_EQ(placeBeside(7, 20, ScreenSpot{22, 10, 5}).top, 15);
}

// Neither rows 11 to 30 nor a top of 10 - 20 fits, so the 20 rows are centred with two free above
// and three below.
TEST(Placement, TwentyRowsFromRow10OpenCentredAtRow3) {
  EXPECT_EQ(placeBeside(20, 40, ScreenSpot{10, 10, 5}).top, 3);
}

struct PlaceCase {
  const char* what;
  int rows, cols;
  std::optional<int> fixedRow, fixedCol;
  ScreenSpot field;
  Placement expected;
};

class PlacementTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacementTable, FollowsTheRule) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(placeWindow(c.rows, c.cols, c.fixedRow, c.fixedCol, c.field), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTable,
    ::testing::Values(
        PlaceCase{"below and right of the field", 5, 30, {}, {}, {8, 10, 5}, {9, 15}},
        PlaceCase{"exactly fits below the row", 5, 30, {}, {}, {20, 10, 5}, {21, 15}},
        PlaceCase{"one row too many: above", 6, 30, {}, {}, {20, 10, 5}, {14, 15}},
        PlaceCase{"exactly fits right of the field", 5, 66, {}, {}, {8, 10, 5}, {9, 15}},
        PlaceCase{"too wide for the right, field left of its width: centred", 5, 30, {}, {}, {8, 20, 50}, {9, 26}},
        PlaceCase{"too wide for the right, field far right: ends at the field", 5, 30, {}, {}, {8, 60, 10}, {9, 31}},
        PlaceCase{"before any field", 10, 30, {}, {}, {1, 1, 0}, {2, 1}},
        PlaceCase{"the whole screen", 0, 0, {}, {}, {12, 40, 5}, {1, 1}},
        PlaceCase{"fixed position that fits", 20, 40, 5, 21, {22, 70, 9}, {5, 21}},
        PlaceCase{"fixed position too low: moved above", 10, 40, 20, 21, {}, {9, 21}},
        PlaceCase{"fixed position too far right: ends at its column", 5, 40, 3, 60, {}, {3, 21}},
        PlaceCase{"a 23 x 78 window at row 2 column 2", 23, 78, 2, 2, {}, {2, 2}}));

struct PlacementWindows : ::testing::Test, testing::ScreenTest {};

// The outer window covers the screen, so its positions are screen positions: 20 - 7 gives row 13,
// and column 5 plus width 10 gives column 15.
TEST_F(PlacementWindows, AWindowWithoutPositionOpensBesideTheFieldLastActive) {
  StringVar v{10};
  Window outer(ui, WindowSpec{0, 0}, {entry(20, 5, v)});
  keys().push(key::Enter);
  outer.step();
  Window inner(ui, WindowSpec{7, 20}, {text(1, 1, "X")});
  EXPECT_EQ(inner.top(), 13);
  EXPECT_EQ(inner.left(), 15);
  EXPECT_EQ(at(13, 15, 1), "X");
}

// No key is pushed: the point completes by itself and still leaves its place behind.
TEST_F(PlacementWindows, AnInvisiblePointWithAPlaceCountsAsTheFieldLastActive) {
  Window outer(ui, WindowSpec{0, 0}, {invisible(9, 15, 6)});
  outer.step();
  Window inner(ui, WindowSpec{5, 20}, {});
  EXPECT_EQ(inner.top(), 10);
  EXPECT_EQ(inner.left(), 21);
}

}  // namespace
}  // namespace kostra
