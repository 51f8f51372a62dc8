// F2 in the built program in a real terminal (tmux): the key as xterm, tmux
// and kitty send it opens the estimate's totals over the names list.

#include <string>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/totals_examples.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;

TEST(TotalsInATerminal, F2ShowsTheNetAndAnyKeyClosesIt) {
  KOSTRA_REQUIRE_TMUX();
  testing::TempFolder folder;
  testing::makeFolderOfTotalsExamples(folder.path());
  tmux::Session::Options o;
  o.workDir = folder.path();
  tmux::Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("2");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("WORKED EXAMPLE")) << s.dump();
  for (const char* f2 : {"\x1bOQ", "\x1b[Q", "\x1b[12~"}) {
    s.send(f2);
    ASSERT_TRUE(s.waitForText("ESTIMATE TOTALS")) << s.dump();
    EXPECT_TRUE(s.waitForText("56.75 % OF BID, 131.21 % ON COST")) << s.dump();
    EXPECT_TRUE(s.waitForText("113.50")) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.waitUntil([&] {
      for (const std::string& line : s.lines())
        if (line.find("ESTIMATE TOTALS") != std::string::npos) return false;
      return true;
    })) << s.dump();
  }
  s.send(keys::Esc);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  s.send("8");
  s.send(keys::Enter);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 0);
}

}  // namespace
}  // namespace kostra
