// kostra crew list|show|apply and kostra crews import|export, on the folder's
// files and on a PostgreSQL server of the test's own: the worked pipe crew
// applied at 60 and 80 feet a shift, the same inputs twice, a changed crew
// applied to every item it produces, and bad rows and bad options refused
// with nothing written.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/engine/shared_pg_server.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

// Runs the crew commands on a small pipeline estimate, once on the folder's files and once on a
// PostgreSQL database loaded from them, and expects the same results from both. SetUp writes the
// records through k, closes the files and, for the database runs, loads them and points
// KOSTRA_DATABASE at the copy. From there the tests work through the commands alone: importCrews()
// stores a crew, apply() puts it on the estimate, and lines() reads the outcome back from an
// export. A crew's line quantity is count x hours / production per shift, which the expected
// figures follow.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const PipeCrew =
    "crew,description,master,count\n"
    "PIPE5,PIPE CREW,LAB,5\n"
    "PIPE5,PIPE CREW,EXC,1\n";

class CrewTool : public ToolTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    addName("00100", "PIPELINE", 0, 0.35);
    addMaster("PIPE", "B", "8 IN PIPE LAID", "LF", 1, 0);
    addMaster("LAB", "L", "LABOURER", "MH", 1, 42);
    addMaster("EXC", "E", "EXCAVATOR", "HR", 1, 95);
    addMaster("PIPE8", "M", "8 IN PIPE", "LF", 1, 20);
    addLine("00100", "0101", 1, "PIPE", "B", "8 IN PIPE LAID", 1200, 75);
    addLine("00100", "0101", 2, "LAB", "L", "LABOURER", 0.6667, 42);
    addLine("00100", "0101", 3, "EXC", "E", "EXCAVATOR", 0.0267, 95);
    addLine("00100", "0101", 4, "PIPE8", "M", "8 IN PIPE", 1, 20);
    addLine("00100", "0102", 1, "PIPE", "B", "8 IN PIPE LAID", 300, 75);
    addLine("00100", "0102", 2, "LAB", "L", "LABOURER", 1, 42);
    // Order 1 is the type B line that carries the item's quantity. Its unit appears in the report,
    // as in "60 LF a shift" and "cost 50.47 per LF".
    for (const char* item : {"0101", "0102"}) {  // the pipe is laid by the foot
      k->EST.clear();
      k->EST.ESTNO = "00100";
      k->EST.ESTITM = item;
      k->EST.ESTORD = 1;
      k->EST.get(k->EST.ESTKY);
      k->EST.ESTUNIT = "LF";
      k->EST.put();
      ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    }
    // The commands open the files themselves, and db load reads them from the folder, so the
    // fixture must have finished with them first.
    closeFiles();
    if (GetParam()) {
      test::PgServer* server = nullptr;
      test::useSharedPgServer(server);
      // Without a server, setup ends before KOSTRA_DATABASE is set or any database command is run.
      if (!server) return;
      ::setenv("KOSTRA_DATABASE", server->freshDatabase().c_str(), 1);
      ASSERT_EQ(tool({"db", "init"}).status, 0);
      const ToolResult loaded = tool({"db", "load", folder().string()});
      ASSERT_EQ(loaded.status, 0) << loaded.err;
    }
  }
  // The environment belongs to the whole process: left set, the variable would send later tests to
  // this database.
  void TearDown() override { ::unsetenv("KOSTRA_DATABASE"); }

  ToolResult ok(const std::vector<std::string>& args) {
    ToolResult r = tool(args);
    // Not fatal, so the result is returned even after a failure and the caller's own checks still
    // run. The message reads args[0], so args must not be empty.
    EXPECT_EQ(r.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
    return r;
  }
  void importCrews(const std::string& csv, const std::vector<std::string>& more = {}) {
    writeFile(at("crews.csv"), csv);
    std::vector<std::string> args{"crews", "import", "--csv", at("crews.csv").string()};
    args.insert(args.end(), more.begin(), more.end());
    ok(args);
  }
  // The estimate's lines as exported: "item order master quantity total_quantity extension".
  std::vector<std::string> lines() {
    const ToolResult r = ok({"export", "estimate", "--estimate", "00100", "--csv"});
    std::vector<std::string> out;
    std::istringstream in(r.out);
    std::string row;
    // The heading row is read and dropped.
    std::getline(in, row);
    while (std::getline(in, row)) {
      if (!row.empty() && row.back() == '\r') row.pop_back();
      std::vector<std::string> f;
      std::stringstream cells(row);
      // A plain split at commas that knows nothing of quotes: a description with a comma in it
      // would shift the cells after it. The line below needs at least 13 cells in each row.
      for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
      out.push_back(f[1] + " " + f[2] + " " + f[3] + " " + f[7] + " " + f[10] + " " + f[12]);
    }
    return out;
  }
  std::vector<std::string> apply(const std::vector<std::string>& more) {
    std::vector<std::string> args{"crew", "apply", "--estimate", "00100", "--crew", "PIPE5"};
    args.insert(args.end(), more.begin(), more.end());
    const ToolResult r = ok(args);
    // Element 0 is the report from standard output, element 1 the summary of changed lines from
    // standard error.
    return {r.out, r.err};
  }
};

TEST_P(CrewTool, TheWorkedPipeCrewAtSixtyThenEightyFeetAShift) {
  importCrews(PipeCrew);
  // The crew is stored as PIPE5, and the lower-case pipe5 on the next line finds it as well.
  EXPECT_TRUE(has(ok({"crew", "list"}).out, "PIPE5   PIPE CREW                       5 LAB + 1 EXC"));
  EXPECT_TRUE(has(ok({"crew", "show", "pipe5", "--csv"}).out, "PIPE5,LAB,L,LABOURER,MH,5,42\r\n"));

  const std::vector<std::string> untouched = lines();
  // The crew hour is 5 x 42 x 1.35 + 95 = 378.50, with the 35 % on labor alone. 1200 LF at 60 a
  // shift is 20 shifts, 5 x 8 x 20 is 800 man-hours, and 378.50 x 8 / 60 is 50.47 per LF.
  const ToolResult dry = ok({"crew", "apply", "--estimate", "00100", "--item", "0101", "--crew", "PIPE5",
                             "--per-shift", "60", "--hours", "8", "--dry-run"});
  EXPECT_TRUE(has(dry.out, "item 0101: crew PIPE5 = 5 LAB + 1 EXC, crew hour 378.50, 60 LF a shift x 8 h, "
                           "20.0 shifts, 800.00 MH, cost 50.47 per LF"))
      << dry.out;
  EXPECT_TRUE(has(dry.err, "2 lines would change")) << dry.err;
  EXPECT_EQ(lines(), untouched);

  // LAB counts as changed although it stood at 0.6667: the crew gives 5 x 8 / 60 in full
  // precision, and 1200 times that is 800 hours. EXC goes from 0.0267 to 1 x 8 / 60.
  const std::vector<std::string> at60 = apply({"--item", "0101", "--per-shift", "60", "--hours", "8"});
  EXPECT_TRUE(has(at60[1], "2 lines changed")) << at60[1];
  const std::vector<std::string> now = lines();
  ASSERT_EQ(now.size(), 6u);
  EXPECT_EQ(now[1], "0101 2 LAB 0.6666666666666666 800 45360");  // 33,600.00 before the 35 %
  EXPECT_EQ(now[2], "0101 3 EXC 0.13333333333333333 160 15200");
  // PIPE8 is no member of the crew, and index 5 is the LAB line of item 0102, which was not asked
  // for; both must stay as they were.
  EXPECT_EQ(now[3], untouched[3]);
  EXPECT_EQ(now[5], untouched[5]);

  // The same inputs again write nothing; 80 LF a shift: 600 and 120 hours.
  EXPECT_TRUE(has(apply({"--item", "0101", "--per-shift", "60", "--hours", "8"})[1], "0 lines changed"));
  const std::vector<std::string> at80 = apply({"--item", "0101", "--per-shift", "80", "--hours", "8"});
  EXPECT_TRUE(has(at80[0], "15.0 shifts, 600.00 MH")) << at80[0];
  // Before burdens means without the 35 %: 800 x 42 + 160 x 95 = 48800 becomes 600 x 42 + 120 x 95
  // = 36600.
  EXPECT_TRUE(has(at80[0], "cost of the crew's lines before burdens: 48800.00 -> 36600.00")) << at80[0];
  EXPECT_EQ(lines()[1], "0101 2 LAB 0.5 600 34020");
  EXPECT_EQ(lines()[2], "0101 3 EXC 0.1 120 11400");
}

TEST_P(CrewTool, AChangedCrewIsAppliedAgainToEveryItemItProduces) {
  importCrews(PipeCrew);
  apply({"--item", "0101", "--per-shift", "60", "--hours", "8"});
  // The two items get different productions on purpose, so that the later --all-items run shows
  // whether each one's own is used.
  apply({"--item", "0102", "--per-shift", "30", "--hours", "10"});
  importCrews("crew,description,master,count\nPIPE5,PIPE CREW,LAB,6\nPIPE5,PIPE CREW,EXC,1\n",
              {"--replace-existing"});
  // No production is given here: 0101 is worked out again with its 60 a shift and 8 hours, 0102
  // with its 30 and 10. Only the LAB lines change, since EXC still counts 1 and 0102 has no EXC
  // line.
  const std::vector<std::string> all = apply({"--all-items"});
  EXPECT_TRUE(has(all[0], "item 0101: crew PIPE5 = 6 LAB + 1 EXC")) << all[0];
  EXPECT_TRUE(has(all[0], "item 0102: crew PIPE5 = 6 LAB + 1 EXC")) << all[0];
  EXPECT_TRUE(has(all[0], "EXC: the item has no line of this member")) << all[0];
  EXPECT_TRUE(has(all[1], "2 items, 2 lines changed")) << all[1];
  const std::vector<std::string> now = lines();
  // 6 x 8 / 60 = 0.8 an LF, or 960 hours over 1200 LF; below, 6 x 10 / 30 = 2 an LF, or 600 hours
  // over 300 LF.
  EXPECT_EQ(now[1], "0101 2 LAB 0.8 960 54432");
  EXPECT_EQ(now[5], "0102 2 LAB 2 600 34020");

  const ToolResult exported = ok({"crews", "export", "--csv"});
  // EXC comes out before LAB although the import gave them the other way round.
  EXPECT_EQ(exported.out, "crew,description,master,count\r\nPIPE5,PIPE CREW,EXC,1\r\nPIPE5,PIPE CREW,LAB,6\r\n");
}

// Bad rows and bad options: every reason listed, nothing written.
TEST_P(CrewTool, BadRowsAndBadOptionsWriteNothing) {
  importCrews(PipeCrew);
  const std::string before = ok({"crews", "export", "--csv"}).out;
  writeFile(at("bad.csv"),
            "crew,description,master,count\n"
            "NEW,NEW CREW,PIPE8,1\n"        // material is no crew member
            "NEW,NEW CREW,GONE,1\n"         // no such master
            "NEW,NEW CREW,LAB,0\n"          // nobody
            "NEW,NEW CREW,EXC,two\n"
            "NEW,NEW CREW,EXC,1\n"
            "NEW,NEW CREW,exc,2\n"          // the same master again
            "PIPE5,PIPE CREW,LAB,4\n"       // there already
            "TOOLONGX,X,LAB,1\n"
            "BIG,BIG CREW,LAB,1000\n"      // more than the member form takes
            "BIG,BIG CREW,EXC,1e308\n");
  const ToolResult r = tool({"crews", "import", "--csv", at("bad.csv").string()});
  EXPECT_EQ(r.status, 1);
  for (const char* why : {"bad.csv:2: master PIPE8 is of type M, not L, E or O", "bad.csv:3: master GONE is not in",
                          "bad.csv:4: count must be more than 0 and less than 1000", "bad.csv:5: count 'two'", "bad.csv:7: master EXC is in crew NEW already on line 6",
                          "bad.csv:8: crew PIPE5 is there already", "bad.csv:9: crew 'TOOLONGX' is longer than 6",
                          "bad.csv:10: count must be more than 0 and less than 1000",
                          "bad.csv:11: count must be more than 0 and less than 1000", "9 bad rows; nothing was imported"})
    EXPECT_TRUE(has(r.err, why)) << why << "\n" << r.err;
  EXPECT_EQ(ok({"crews", "export", "--csv"}).out, before);

  const std::vector<std::string> untouched = lines();
  // The first production of these that is too small makes 5 x 24 / 1e-320 overflow a double; the
  // second gives a finite 4,000,000 hours an LF, refused all the same. The long --lines list is 41
  // characters, one over the limit.
  struct Refused {
    std::vector<std::string> args;
    int status;
    const char* says;
  } refused[] = {
      {{"--item", "0101", "--per-shift", "0", "--hours", "8"}, 2, "--per-shift must be more than 0"},
      {{"--item", "0101", "--per-shift", "60"}, 2, "--hours"},
      {{"--item", "0101", "--per-shift", "60", "--hours", "30"}, 1, "AT MOST 24"},
      {{"--item", "0101", "--per-shift", "60", "--hours", "8", "--lines", "4"}, 1, "LINE 4 (PIPE8) IS NOT IN CREW"},
      {{"--item", "0199", "--per-shift", "60", "--hours", "8"}, 1, "HAS NO ITEM 0199"},
      {{"--item", "0101", "--per-shift", "1e-320", "--hours", "24"}, 1, "LINE 2 (LAB): A QUANTITY TOO LARGE"},
      {{"--item", "0101", "--per-shift", "0.00001", "--hours", "8"}, 1, "LINE 2 (LAB): A QUANTITY TOO LARGE"},
      {{"--item", "0101", "--per-shift", "60", "--hours", "8", "--lines", "101,102,103,104,105,106,107,108,109,110,2"},
       1, "LINES: MORE THAN 40 CHARACTERS"},
      {{"--all-items", "--hours", "8"}, 2, "--all-items takes each item's own production"},
  };
  for (const Refused& x : refused) {
    std::vector<std::string> args{"crew", "apply", "--estimate", "00100", "--crew", "PIPE5"};
    args.insert(args.end(), x.args.begin(), x.args.end());
    const ToolResult t = tool(args);
    EXPECT_EQ(t.status, x.status) << x.says << ": " << t.err;
    EXPECT_TRUE(has(t.err, x.says)) << t.err;
  }
  // An unknown crew is status 1; an unknown subcommand, or an option that the subcommand does not
  // take, is status 2.
  EXPECT_EQ(tool({"crew", "apply", "--estimate", "00100", "--crew", "NONE", "--all-items"}).status, 1);
  EXPECT_EQ(tool({"crew", "frobnicate"}).status, 2);
  EXPECT_EQ(tool({"crew", "list", "--hours", "3"}).status, 2);
  EXPECT_EQ(lines(), untouched);
  EXPECT_FALSE(has(ok({"crew", "list"}).out, "BIG"));
}

// The parameter is what GetParam() gives SetUp: false stays on the folder's files, true moves to
// the database. The lambda puts the choice into the test names.
INSTANTIATE_TEST_SUITE_P(FolderAndDatabase, CrewTool, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "OnTheDatabase" : "InTheFolder"; });

}  // namespace
}  // namespace kostra::testing
