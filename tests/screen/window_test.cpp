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

}  // namespace
}  // namespace kostra
