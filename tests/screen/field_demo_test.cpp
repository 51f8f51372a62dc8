// The window layer on the real terminal: the field demo run in tmux, driven
// by the bytes a terminal sends, its screen read back with its colours.

#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

namespace kostra {
namespace {

using tmux::Session;
namespace keys = tmux::keys;

constexpr int StatusRow = 24;

struct FieldDemo {
  Session session{{KOSTRA_FIELD_DEMO}};
  int steps = 0;

  ::testing::AssertionResult started() { return stepped(); }
  // Sends the bytes and waits for the demo to finish its next step.
  ::testing::AssertionResult press(std::string_view bytes) {
    session.send(bytes);
    return stepped();
  }
  ::testing::AssertionResult stepped() {
    const std::string mark = "Step " + std::to_string(++steps) + " ";
    if (session.waitForRow(StatusRow, mark)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no step " << steps << "\n" << session.dump();
  }
  bool shows(std::string_view part) { return session.row(StatusRow).find(part) != std::string::npos; }
  std::string status() { return session.row(StatusRow); }
};

class FieldDemoTest : public ::testing::Test {
 protected:
  void SetUp() override { KOSTRA_REQUIRE_TMUX(); }
};

TEST_F(FieldDemoTest, TheStopBoxShowsOverTheWindowAndEnterPutsTheScreenBack) {
  FieldDemo d;
  ASSERT_TRUE(d.started());
  EXPECT_TRUE(d.shows("Field 1 Key none")) << d.status();
  ASSERT_TRUE(d.press(std::string("abc") + std::string(keys::Enter)));
  EXPECT_TRUE(d.shows("Field 2 Key Enter | Name ABC |")) << d.status();

  // Ctrl+Enter runs through the other fields to the last point, which shows the box.
  d.session.send(keys::CtrlEnter);
  ASSERT_TRUE(d.session.waitForText("Program Stop")) << d.session.dump();
  EXPECT_NE(d.session.row(13).find("'Demo reached its last point with ABC'"), std::string::npos) << d.session.dump();
  EXPECT_NE(d.session.row(15).find("Press Esc to quit program, Enter to continue"), std::string::npos);
  EXPECT_EQ(d.session.cell(13, 20).bg, 1) << "the box is red over the blue window";
  d.session.send("q");  // beeps; the box stays
  d.session.send(keys::Enter);
  ASSERT_TRUE(d.session.waitWhileText("Program Stop")) << d.session.dump();
  EXPECT_NE(d.session.row(13).find("LIST ROW 3"), std::string::npos) << "the screen under the box is back";
  EXPECT_EQ(d.session.cell(13, 20).bg, 7);

  // Back at the name: Enter, then Esc on the unchanged quantity goes back to
  // the name, and Esc there reaches the first point, which ends the demo.
  d.steps = 9;  // 3 ended by Ctrl+Enter in the quantity, 4 to 9 the run through fields 3 to 8
  ASSERT_TRUE(d.press(keys::Enter));
  d.session.send(keys::Esc);
  d.session.send(keys::Esc);
  auto exit = d.session.waitForExit();
  ASSERT_TRUE(exit) << d.session.dump();
  EXPECT_EQ(exit->status, 0);
}

TEST_F(FieldDemoTest, CtrlEnterRunsThroughEveryFieldToTheLastPoint) {
  FieldDemo d;
  ASSERT_TRUE(d.started());
  d.session.send("zz");
  d.session.send(keys::CtrlEnter);
  ASSERT_TRUE(d.session.waitForText("Program Stop")) << d.session.dump();
  EXPECT_TRUE(d.session.waitForRow(StatusRow, "Field 8 Key none | Name ZZ | Qty 0 | Type B | Choice 1"))
      << d.session.dump();
  d.session.send(keys::Esc);
  auto exit = d.session.waitForExit();
  ASSERT_TRUE(exit) << d.session.dump();
  EXPECT_EQ(exit->status, 5) << "Esc in the stop box ends the program";
}

TEST_F(FieldDemoTest, CtrlEscEndsAtOnceFromAnyField) {
  FieldDemo d;
  ASSERT_TRUE(d.started());
  ASSERT_TRUE(d.press(std::string("n") + std::string(keys::Enter)));
  d.session.send(keys::CtrlEsc);
  auto exit = d.session.waitForExit();
  ASSERT_TRUE(exit) << d.session.dump();
  EXPECT_EQ(exit->status, 0);
}

}  // namespace
}  // namespace kostra
