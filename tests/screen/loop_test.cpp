#include <gtest/gtest.h>

#include "screen/window.h"
#include "screen_fixture.h"

namespace kostra {
namespace {

using testing::ScreenTest;

// A form-like window: an invisible first point, three entries, an invisible
// last point.
struct LoopTest : ::testing::Test, ScreenTest {
  StringVar a{5}, b{5}, c{5};
  std::vector<Element> form() {
    return {invisible(), entry(2, 2, a), entry(3, 2, b), entry(4, 2, c), invisible()};
  }
  WindowSpec spec() { return WindowSpec{6, 20}.at(1, 1); }
};

TEST_F(LoopTest, EnterCompletesEachFieldInTurnAndInvisiblePointsCompleteAtOnce) {
  Window w(ui, spec(), form());
  w.step();
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(w.lastKey(), key::None);
  keys().type("AB");
  keys().push(key::Enter);
  w.step();
  EXPECT_EQ(w.completedField(), 2);
  EXPECT_EQ(w.lastKey(), key::Enter);
  EXPECT_EQ(a, "AB");
  EXPECT_EQ(w.nextSelectedField(), 3);
}

TEST_F(LoopTest, EscFromTheFirstEntryReachesTheInvisibleFirstPoint) {
  Window w(ui, spec(), form());
  w.step();
  keys().push(key::Esc);
  w.step();
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(w.lastKey(), key::Esc);
}

}  // namespace
}  // namespace kostra
