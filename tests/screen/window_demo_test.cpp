// A window with every field type, driven from a real terminal in tmux.

#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

namespace kostra {
namespace {

using tmux::Session;
namespace keys = tmux::keys;

const std::string WindowDemo = KOSTRA_WINDOW_DEMO;

// The window opens at screen row 2, column 3: window (r, c) is screen (r + 1, c + 2).
constexpr int screenRow(int r) { return r + 1; }
constexpr int screenCol(int c) { return c + 2; }

struct WindowDemoTest : ::testing::Test {
  void SetUp() override { KOSTRA_REQUIRE_TMUX(); }

  // Sends a key and waits for the line that tells which field it completed.
  ::testing::AssertionResult completes(Session& s, std::string_view bytes, std::string_view status) {
    s.send(bytes);
    if (s.waitForRow(screenRow(3), status)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected \"" << status << "\"" << s.dump();
  }
};

TEST_F(WindowDemoTest, EveryFieldTypeFromTheKeyboard) {
  Session::Options o;
  o.recordOutput = true;
  Session s({WindowDemo}, o);
  ASSERT_TRUE(s.waitForText("EVERY FIELD")) << s.dump();
  // The cursor waits in the name entry (field 2), after the invisible first point.
  ASSERT_TRUE(s.waitUntil([&] {
    auto c = s.cursor();
    return c.visible && c.row == screenRow(6) && c.col == screenCol(14);
  })) << s.dump();

  // A required entry refuses a blank value; typed letters show in upper case;
  // Ins switches to insert mode, and the cursor to its bar shape.
  s.send(keys::Enter);
  s.send("ab");
  s.send(keys::Left);
  s.send(keys::Ins);
  s.send("x");
  EXPECT_TRUE(s.waitUntil([&] { return s.output().find("\x1b[6 q") != std::string::npos; }));
  ASSERT_TRUE(completes(s, keys::Enter, "Field 2 completed with Enter"));
  EXPECT_NE(s.row(screenRow(6)).find("Name:     AXB"), std::string::npos) << s.dump();

  // A numeric entry shows its value through the picture on completion.
  s.send("12.5");
  ASSERT_TRUE(completes(s, keys::Enter, "Field 3 completed with Enter"));
  EXPECT_NE(s.row(screenRow(7)).find("Amount:       12.50"), std::string::npos) << s.dump();

  // The option field: Right twice from the first choice.
  s.send(keys::Right);
  s.send(keys::Right);
  ASSERT_TRUE(completes(s, keys::Enter, "Field 4 completed with Enter"));
  EXPECT_NE(s.row(screenRow(8)).find("Type:     L"), std::string::npos) << s.dump();

  // The menu field: Down to the second line; its highlight is the reverse of the window colours.
  s.send(keys::Down);
  ASSERT_TRUE(s.waitUntil([&] { return s.cell(screenRow(11), screenCol(15)).bg == 7; })) << s.dump();
  EXPECT_EQ(s.cell(screenRow(11), screenCol(15)).fg, 4);
  EXPECT_EQ(s.cell(screenRow(10), screenCol(15)).bg, 4);
  ASSERT_TRUE(completes(s, keys::Enter, "Field 5 completed with Enter"));

  // The selector bar: Down twice, then Enter completes it on row 3.
  s.send(keys::Down);
  s.send(keys::Down);
  ASSERT_TRUE(s.waitUntil([&] { return s.cell(screenRow(16), screenCol(14)).bg == 7; })) << s.dump();
  ASSERT_TRUE(completes(s, keys::Enter, "Field 6 completed with Enter"));

  // The confirmation field takes any key; the last point then shows every value.
  ASSERT_TRUE(completes(s, "x", "Done: NAME=AXB AMOUNT=12.50 TYPE=L MENU=2 ROW=3"));

  // Back in the name entry: an alerted key ends the step at once, storing nothing.
  s.send("QQ");
  ASSERT_TRUE(completes(s, keys::CtrlEnter, "Field 2 completed with Ctrl+Enter"));
  ASSERT_TRUE(s.waitForRow(screenRow(6), "Name:     AXB ")) << s.dump();
  // Esc in a changed entry restores it and stays; a second Esc goes back to the
  // invisible first point, which ends the program.
  s.send("Z");
  ASSERT_TRUE(s.waitForRow(screenRow(6), "Name:     ZAXB ")) << s.dump();
  s.send(keys::Esc);
  ASSERT_TRUE(s.waitForRow(screenRow(6), "Name:     AXB ")) << s.dump();
  EXPECT_TRUE(s.running());
  s.send(keys::Esc);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit) << s.dump();
  EXPECT_EQ(exit->status, 0);
}

}  // namespace
}  // namespace kostra
