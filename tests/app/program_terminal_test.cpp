// The built program in a real terminal (tmux), as a user starts it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "data/records.h"
#include "support/app_fixture.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;

class Program : public ::testing::Test {
 protected:
  tmux::Session::Options inFolder() {
    tmux::Session::Options o;
    o.workDir = folder.path();
    return o;
  }
  testing::TempFolder folder;
};

TEST_F(Program, StartsInAnEmptyFolderShowsTheMenuAndEndsWithChoiceEight) {
  KOSTRA_REQUIRE_TMUX();
  tmux::Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(s.waitForText("Press Enter to continue...")) << s.dump();
  EXPECT_TRUE(s.waitForText("ESTIMATING PROGRAM"));
  EXPECT_TRUE(s.cell(23, 29).blink) << s.dump();
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  // The highlight on the first choice: light grey on black.
  ASSERT_TRUE(s.waitUntil([&] { return s.cell(11, 32).bg == 0 && s.cell(12, 32).bg == 7; })) << s.dump();
  EXPECT_NE(s.row(11).find(" 1. Estimates"), std::string::npos);
  s.send("8");
  s.send(keys::Enter);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 0);
  EXPECT_EQ(s.query("#{alternate_on}"), "0");
  for (const char* f : {"BDMASTER.DAT", "ESTIMATE.DAT", "CODATA.DAT", "BIDNAMES.DAT", "CUSTMRS.DAT"})
    EXPECT_TRUE(std::filesystem::exists(folder.path() / f)) << f;
}

TEST_F(Program, EscOnTheTitleEndsTheProgram) {
  KOSTRA_REQUIRE_TMUX();
  tmux::Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(s.waitForText("Press Enter to continue...")) << s.dump();
  s.send(keys::Esc);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 0);
}

TEST_F(Program, TellsItsUsageAndRefusesUnknownArguments) {
  KOSTRA_REQUIRE_TMUX();
  {
    tmux::Session s({KOSTRA_PROGRAM, "--version"}, inFolder());
    auto exit = s.waitForExit();
    ASSERT_TRUE(exit && exit->status);
    EXPECT_EQ(*exit->status, 0);
  }
  tmux::Session s({KOSTRA_PROGRAM, "--frobnicate"}, inFolder());
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status);
  EXPECT_EQ(*exit->status, 2);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "BDMASTER.DAT"));
}

}  // namespace
}  // namespace kostra

namespace kostra {
namespace {

// A data file whose stored declaration differs from the program's halts at
// start-up: the terminal is put back, the report goes to the terminal and to
// KOSTRA.ERR, and the program ends with a status that is not 0.
TEST_F(Program, AHaltRestoresTheTerminalReportsAndLogsIt) {
  KOSTRA_REQUIRE_TMUX();
  {
    TestPlatform tp;
    Kostra k(tp.platform, folder.path());
    for (DataFile* f : k.inOpeningOrder()) f->create();
    ASSERT_TRUE(k.errors.ok());
  }
  {
    // The record length on disk, at offset 19 of the header: 52 becomes 53.
    std::fstream data(folder.path() / "BDMASTER.DAT", std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(19);
    data.put(static_cast<char>(53));
  }
  tmux::Session::Options o = inFolder();
  o.recordOutput = true;
  tmux::Session s({KOSTRA_PROGRAM}, o);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 3);
  EXPECT_EQ(s.query("#{alternate_on}"), "0");
  std::string shown;
  for (const auto& line : s.history()) shown += line + "\n";
  EXPECT_NE(shown.find("ERROR IN OPEN"), std::string::npos) << shown;
  std::ifstream log(folder.path() / "KOSTRA.ERR");
  std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("ERROR IN OPEN"), std::string::npos) << logged;
  EXPECT_NE(logged.find("47"), std::string::npos) << logged;
}

}  // namespace
}  // namespace kostra
