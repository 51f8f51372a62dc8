#include "screen/picture.h"

#include <gtest/gtest.h>

namespace kostra {
namespace {

struct ShownCase {
  double value;
  const char* pattern;
  const char* shown;
};

class NumbersOnScreen : public ::testing::TestWithParam<ShownCase> {};

// A screen shows what is stored: a negative value keeps its sign where the
// pattern has a digit position to spare (a lone integer digit that would show
// 0 is one), and shows asterisks where it has none.
TEST_P(NumbersOnScreen, ShowTheStoredValue) {
  const auto& c = GetParam();
  RealVar v;
  v = c.value;
  Picture p = pictureFor(v, 0, c.pattern);
  EXPECT_EQ(showThrough(v, p), c.shown) << c.value << " in " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(Pictures, NumbersOnScreen,
                         ::testing::Values(ShownCase{12.5, "#####0.0000", "    12.5000"},
                                           ShownCase{-12.5, "#####0.0000", "   -12.5000"},
                                           ShownCase{-999999.5, "#####0.0000", "***********"},
                                           ShownCase{-0.00001, "#####0.0000", "     0.0000"},
                                           ShownCase{-7, "##0", " -7"},
                                           ShownCase{-0.15, "0.0000", "-.1500"},
                                           ShownCase{-0.99994, "0.0000", "-.9999"},
                                           ShownCase{-0.99995, "0.0000", "******"},
                                           ShownCase{-1.5, "0.0000", "******"},
                                           ShownCase{0.15, "0.0000", "0.1500"}));

}  // namespace
}  // namespace kostra
