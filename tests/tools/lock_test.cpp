// The tools take the files' locks as the program does: while a run has the
// data files open, every tool is refused and changes nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tool_fixture.h"

namespace kostra::testing {
namespace {

// Runs kostra's tools as commands on a folder whose data files the fixture still holds open
// through k, and expects exit status 1, the lock message and no output. Afterwards it looks for
// traces of a tool's work: print files, or a record from the import. Help is asked for with the
// same files open and must still be given.
class ToolLocks : public ToolTest {};

TEST_F(ToolLocks, EveryToolIsRefusedWhileTheProgramHasTheFilesOpen) {
  addMaster("A1", "B", "BID", "EA", 1, 1);
  addName("00100", "SCHOOL GYM");
  writeFile(at("in.csv"), "number,type,description,unit,quantity,amount\r\nA2,B,NEW,EA,1,1\r\n");
  const std::vector<std::vector<std::string>> tools{
      {"print", "names", "--to", "file:names.prn"},
      {"print", "main-estimate", "--estimate", "00100", "--to", "file:estimate.prn"},
      {"export", "master", "--csv"},
      {"import", "master", "--csv", "in.csv"},
      {"check"},
      {"check", "--repair"},
  };
  for (const auto& args : tools) {
    const ToolResult r = runKostra(folder(), args);  // with this run's files open
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
    // The message names the same file whichever tool runs, even for a print of names.
    EXPECT_NE(r.err.find("BDMASTER: FILE IS ALREADY LOCKED"), std::string::npos)
        << ::testing::PrintToString(args) << "\n" << r.err;
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
  }
  EXPECT_FALSE(std::filesystem::exists(at("names.prn")));
  EXPECT_FALSE(std::filesystem::exists(at("estimate.prn")));
  // A2 is the number in in.csv, so finding no such record shows that the refused import added
  // nothing.
  k->BDM.MASTER = "A2";
  k->BDM.get(k->BDM.MASKY);
  EXPECT_EQ(k->errors.code, err::RecordNotFound);
}

TEST_F(ToolLocks, TheProgramsHelpNamesTheTools) {
  // Status 0 here shows that asking for help does not depend on the lock.
  const ToolResult r = runKostra(folder(), {"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* tool : {"kostra print REPORT", "kostra export FILE --csv", "kostra import master --csv PATH",
                           "kostra check [--repair]"})
    EXPECT_NE(r.out.find(tool), std::string::npos) << tool << "\n" << r.out;
  for (const char* tool : {"print", "export", "import", "check"}) {
    const ToolResult help = runKostra(folder(), {tool, "--help"});
    EXPECT_EQ(help.status, 0) << tool;
    EXPECT_NE(help.out.find(std::string("Usage: kostra ") + tool), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace kostra::testing
