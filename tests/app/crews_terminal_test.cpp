// F8 in the built program in a real terminal (tmux): on an item of the items
// list it opens the item's production, whose Enter writes the quantities the
// list then shows; in the master list it opens the crews.

#include <string>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/records.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;
constexpr const char* F8 = "\x1b[19~";

void makePipeFolder(const std::filesystem::path& folder) {
  DataFiles files(folder);
  for (DataFile* f : files.inOpeningOrder()) f->create();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  testing::addName(files, {"00100", "PIPELINE", "", {}});
  testing::addMaster(files, {"LAB", "L", "LABOURER", "MH", 1, 42});
  testing::addMaster(files, {"EXC", "E", "EXCAVATOR", "HR", 1, 95});
  testing::addEstimateLine(files, {"00100", "0101", 1, "", "B", "8 IN PIPE LAID", "LF", 1200, 75});
  testing::addEstimateLine(files, {"00100", "0101", 2, "LAB", "L", "LABOURER", "MH", 0.6667, 42});
  testing::addEstimateLine(files, {"00100", "0101", 3, "EXC", "E", "EXCAVATOR", "HR", 0.0267, 95});
  testing::addCrew(files, "PIPE5", "PIPE CREW", {{"LAB", 5.0}, {"EXC", 1.0}});
}

TEST(CrewsInATerminal, F8OnAnItemWritesItsCrewsQuantitiesAndF8InTheMasterListShowsTheCrews) {
  KOSTRA_REQUIRE_TMUX();
  testing::TempFolder folder;
  makePipeFolder(folder.path());
  tmux::Session::Options o;
  o.workDir = folder.path();
  tmux::Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("1");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("PIPELINE")) << s.dump();
  s.send(keys::Enter);  // the estimate chosen
  ASSERT_TRUE(s.waitForText("0.0267")) << s.dump();
  s.send(F8);
  ASSERT_TRUE(s.waitForText("PRODUCTION  No. 00100  Item 0101")) << s.dump();
  s.send("PIPE5");
  s.send(keys::Enter);
  s.send("60");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("shifts, 800.00 MH, cost 40.67 per LF")) << s.dump();
  s.send(keys::Enter);
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("0.1333")) << s.dump();  // the excavator's 8 / 60 in the list
  EXPECT_TRUE(s.waitForText("0.6667")) << s.dump();
  s.send(keys::Esc);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();

  s.send("3");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("BID MASTER FILE")) << s.dump();
  s.send(F8);
  ASSERT_TRUE(s.waitForText("PIPE5   PIPE CREW")) << s.dump();
  s.send(keys::Esc);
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
