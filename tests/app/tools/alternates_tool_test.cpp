// kostra alternates and kostra print bid-summary: every figure equals the
// totals kostra totals gives for that estimate; links refused where they
// would nest or repeat, with nothing written; the same on the database.

#include <map>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/engine/shared_pg_server.h"
#include "support/records.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The result starts with one empty field, so empty text gives one field and a closing separator
// gives an empty last one: "a,b\n" split by newline is "a,b" and "". Carriage returns are dropped
// so that lines ending in CR LF compare equal. Quotes have no meaning here, so the titles used in
// these tests hold no commas.
std::vector<std::string> split(const std::string& line, char by) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == by) out.emplace_back();
    else if (c != '\r') out.back() += c;
  }
  return out;
}

// Holds three estimates, with 00120 meant as the base and 00130 and 00131 as its alternates. The
// constructor does not link them, so a test calls linkBoth when it needs the links, or first adds
// estimates of its own between reopen and closeFiles.
class AlternatesTool : public ToolTest {
 protected:
  AlternatesTool() {
    addMaster("LAB", "L", "LABOUR", "MH", 1, 42);
    addMaster("PIPE", "M", "PIPE 1 IN", "LF", 1, 3.5);
    for (const char* n : {"00120", "00130", "00131"}) addName(n, std::string("JOB ") + n);
    addLine("00120", "1", 1, "", "B", "WATER MAIN", 100, 180);
    addLine("00120", "1", 2, "LAB", "L", "LABOUR", 2, 42);
    addLine("00120", "1", 3, "PIPE", "M", "PIPE", 1, 3.5);
    addLine("00130", "1", 1, "", "B", "SERVICES", 4, 1600);
    addLine("00130", "1", 2, "LAB", "L", "LABOUR", 30, 42);
    addLine("00131", "1", 1, "", "B", "HYDRANT", 1, 6400);
    addLine("00131", "1", 2, "LAB", "L", "LABOUR", 12, 42);
    // The tool opens the same folder in its own run, so the fixture's files are closed before any
    // test starts it.
    closeFiles();
  }

  // estimate_totals_bid, _cost and net of kostra totals.
  std::map<std::string, std::string> totalsOf(const std::string& estimate) {
    const ToolResult r = runKostra(folder(), {"totals", "--estimate", estimate, "--csv"}, "-");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = split(r.out, '\n');
    // Headings and values are paired by position and then looked up by name, so the tests do not
    // depend on the column order of the totals. With at(), output lacking a row throws instead of
    // reading past the end.
    const std::vector<std::string> names = split(rows.at(0), ','), values = split(rows.at(1), ',');
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) out[names[i]] = values[i];
    return out;
  }

  ToolResult alternates(const std::vector<std::string>& args) {
    std::vector<std::string> all{"alternates"};
    all.insert(all.end(), args.begin(), args.end());
    return runKostra(folder(), all, "-");
  }

  // An ASSERT that fails here leaves only this helper; the calling test goes on. The numbers 1 and
  // 2 and the kinds given here are what later checks look for as ADD ALT 1 and DEDUCT ALT 2.
  void linkBoth() {
    ASSERT_EQ(alternates({"link", "--base", "00120", "--alternate", "00130", "--number", "1", "--add", "--title",
                          "FOUR NEW SERVICES"}).status, 0);
    ASSERT_EQ(alternates({"link", "--base", "00120", "--alternate", "00131", "--number", "2", "--deduct", "--title",
                          "OMIT ONE HYDRANT"}).status, 0);
  }

  // Needs linkBoth to have run, since the row count and the order of estimates below rest on those
  // two links.
  void expectSummaryEqualsTotals() {
    const ToolResult csv = alternates({"--estimate", "00120", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = split(csv.out, '\n');
    ASSERT_EQ(rows.size(), 6u) << csv.out;  // heading, base, two alternates, the sum, and the end
    EXPECT_EQ(rows[0], "line,estimate,number,kind,title,bid,cost,net");
    const char* estimates[] = {"00120", "00130", "00131"};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(estimates[i]);
      // Row 0 is the heading, so estimate i stands in row i + 1: 00131, at index 2, is read from
      // row 3.
      const std::vector<std::string> row = split(rows[i + 1], ',');
      std::map<std::string, std::string> t = totalsOf(estimates[i]);
      EXPECT_EQ(row[1], estimates[i]);
      // The figures are compared as text, so a difference in decimals or rounding fails too.
      EXPECT_EQ(row[5], t["estimate_totals_bid"]);
      EXPECT_EQ(row[6], t["estimate_totals_cost"]);
      EXPECT_EQ(row[7], t["net"]);
    }
    EXPECT_EQ(split(rows[1], ',')[0], "BASE BID");
    EXPECT_EQ(split(rows[2], ',')[0], "ADD ALT 1");
    EXPECT_EQ(split(rows[3], ',')[0], "DEDUCT ALT 2");
    const double base = std::stod(totalsOf("00120")["estimate_totals_bid"]);
    const double add = std::stod(totalsOf("00130")["estimate_totals_bid"]);
    // The sum row holds the base and the added alternate only; the DEDUCT estimate is not part of
    // it. Half a cent is allowed because the amounts are added as binary doubles.
    EXPECT_NEAR(std::stod(split(rows[4], ',')[5]), base + add, 0.005);
  }
};

TEST_F(AlternatesTool, TheSummaryIsEachEstimatesTotalsAndPrintsSo) {
  linkBoth();
  expectSummaryEqualsTotals();
  const ToolResult json = alternates({"--estimate", "00120", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Key order and spacing are part of this match, so writing the same JSON in another layout fails
  // here.
  EXPECT_TRUE(has(json.out, "\"kind\": \"DEDUCT\", \"estimate\": \"00131\", \"title\": \"OMIT ONE HYDRANT\""))
      << json.out;

  const ToolResult printed = runKostra(folder(), {"print", "bid-summary", "--estimate", "00120", "--to", "file:s.prn"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string paper = readFile(at("s.prn"));
  const std::string bid = totalsOf("00131")["estimate_totals_bid"];
  EXPECT_TRUE(has(paper, "BID SUMMARY")) << paper;
  EXPECT_TRUE(has(paper, "DEDUCT ALT 2")) << paper;
  for (const char* estimate : {"00120", "00130", "00131"}) {
    // The figure as the report prints it, with thousands commas.
    const double v = std::stod(totalsOf(estimate)["estimate_totals_bid"]);
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.2f", v);
    std::string s = plain, withCommas;
    const size_t point = s.find('.');
    for (size_t i = 0; i < point; ++i) {
      // A comma goes in wherever the digits left before the point are a multiple of three. For
      // 18000.00 the point is at 5, so at i = 2 three digits remain and the result is 18,000.00.
      // The test for i > 0 keeps a six-digit figure from starting with a comma.
      if (i > 0 && (point - i) % 3 == 0) withCommas += ',';
      withCommas += s[i];
    }
    withCommas += s.substr(point);
    EXPECT_TRUE(has(paper, withCommas)) << estimate << ": " << withCommas << "\n" << paper;
  }
  // The base's own printouts stay as they were: the quotation names no alternate.
  const ToolResult main = runKostra(folder(), {"print", "main-estimate", "--estimate", "00120", "--to", "file:m.prn"});
  ASSERT_EQ(main.status, 0) << main.err;
  EXPECT_FALSE(has(readFile(at("m.prn")), "ALT")) << "the main estimate speaks of alternates";
}

// A credit prints with its sign; a figure of any size comes in full in CSV.
TEST_F(AlternatesTool, ACreditAndAHugeFigureArePrintedAsTheyAre) {
  reopen();
  addName("00140", "JOB 00140");
  addLine("00140", "1", 1, "", "B", "CREDIT", 1, -1234.56);
  // This is a second item in 00131, so its large amount comes on top of the hydrant's and the
  // total is taken from kostra totals, not written out here.
  addLine("00131", "2", 1, "", "B", "A DAM", 1, 12345678910000);
  closeFiles();
  linkBoth();
  ASSERT_EQ(alternates({"link", "--base", "00120", "--alternate", "00140", "--number", "3", "--add", "--title",
                        "CREDIT"}).status, 0);
  ASSERT_EQ(runKostra(folder(), {"print", "bid-summary", "--estimate", "00120", "--to", "file:s.prn"}).status, 0);
  const std::string paper = readFile(at("s.prn"));
  EXPECT_TRUE(has(paper, "-1,234.56")) << paper;
  const ToolResult csv = alternates({"--estimate", "00120", "--csv"});
  // The commas around the figure are the CSV separators; unlike on paper, the number itself has no
  // thousands commas.
  EXPECT_TRUE(has(csv.out, ",-1234.56,")) << csv.out;
  // A figure too wide for its place must still come as digits, never as asterisks.
  EXPECT_FALSE(has(csv.out, "*")) << csv.out;
  EXPECT_TRUE(has(csv.out, totalsOf("00131")["estimate_totals_bid"])) << csv.out;
  const ToolResult json = alternates({"--estimate", "00120", "--json"});
  EXPECT_FALSE(has(json.out, "*")) << json.out;
}

TEST_F(AlternatesTool, RefusalsWriteNothing) {
  // Several cases below are refused only because these links exist. 00140 is added without any
  // link, so under 00120 with number 2 it is the taken number alone that stands in the way.
  linkBoth();
  reopen();
  addName("00140", "JOB 00140");
  closeFiles();
  // Taken after the links are made and compared byte for byte once all cases have run, so a write
  // by any one of them shows.
  const std::string before = readFile(at("ALTERNAT.DAT"));
  struct Case {
    std::vector<std::string> args;
    // 1 where the arguments are well formed but the estimates or links do not allow the request, 2
    // where the arguments themselves are wrong, such as 1.5 for a number or both --add and
    // --deduct.
    int status;
    const char* says;
  };
  const std::vector<Case> cases{
      {{"link", "--base", "00120", "--alternate", "00120", "--number", "3", "--add", "--title", "X"}, 1, "itself"},
      {{"link", "--base", "00120", "--alternate", "00130", "--number", "3", "--add", "--title", "X"}, 1,
       "is alternate 1 of 00120 already"},
      {{"link", "--base", "00130", "--alternate", "00140", "--number", "1", "--add", "--title", "X"}, 1,
       "an alternate has no alternates"},
      {{"link", "--base", "00140", "--alternate", "00120", "--number", "1", "--add", "--title", "X"}, 1,
       "has alternates of its own"},
      {{"link", "--base", "00120", "--alternate", "00140", "--number", "2", "--add", "--title", "X"}, 1,
       "has an alternate 2 already"},
      {{"link", "--base", "00999", "--alternate", "00140", "--number", "1", "--add", "--title", "X"}, 1,
       "there is no estimate 00999"},
      {{"link", "--base", "00120", "--alternate", "00140", "--number", "1.5", "--add", "--title", "X"}, 2,
       "not a whole number"},
      {{"link", "--base", "00120", "--alternate", "00140", "--number", "3", "--add", "--deduct", "--title", "X"}, 2,
       "--add or --deduct"},
      {{"unlink", "--base", "00131", "--alternate", "00130"}, 1, "no alternate of 00131"},
      {{"--estimate", "00999"}, 1, "no estimate number 00999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.says);
    const ToolResult r = alternates(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
  }
  EXPECT_EQ(readFile(at("ALTERNAT.DAT")), before);
  // The same command that was refused for a pair without a link succeeds for a linked one, and the
  // estimate then leaves the summary.
  ASSERT_EQ(alternates({"unlink", "--base", "00120", "--alternate", "00131"}).status, 0);
  const ToolResult left = alternates({"--estimate", "00120", "--csv"});
  EXPECT_FALSE(has(left.out, "00131")) << left.out;
}

TEST_F(AlternatesTool, OnTheDatabaseAsInTheFolder) {
  test::PgServer* server = nullptr;
  test::useSharedPgServer(server);
  // Without a server there is nothing to run against, so the test ends before it touches the
  // environment.
  if (!server) return;
  const std::string conninfo = server->freshDatabase();
  ::setenv("KOSTRA_DATABASE", conninfo.c_str(), 1);
  reopen();
  // Makes 00210 to 00221, all unlinked. They have to be in the folder before db load copies it to
  // the server.
  for (int i = 0; i < 12; ++i) addName("002" + std::to_string(10 + i), "PAIR");
  closeFiles();
  ASSERT_EQ(runKostra(folder(), {"db", "init"}).status, 0);
  ASSERT_EQ(runKostra(folder(), {"db", "load", folder().string()}).status, 0);
  std::filesystem::remove(at("BIDNAMES.DAT"));  // whatever is read now comes from the server
  linkBoth();
  const ToolResult csv = alternates({"--estimate", "00120", "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(has(csv.out, "DEDUCT ALT 2,00131,2,DEDUCT,OMIT ONE HYDRANT")) << csv.out;

  // Two users linking two estimates each to the other at once: one of them
  // is refused, never a cycle.
  for (int i = 0; i < 12; i += 2) {
    const std::string a = "002" + std::to_string(10 + i), b = "002" + std::to_string(11 + i);
    ToolResult one, other;
    // The thread writes only one and this thread only other, and neither is read until join has
    // returned.
    std::thread first([&] {
      one = alternates({"link", "--base", a, "--alternate", b, "--number", "1", "--add", "--title", "X"});
    });
    other = alternates({"link", "--base", b, "--alternate", a, "--number", "1", "--add", "--title", "Y"});
    first.join();
    SCOPED_TRACE(a + " and " + b);
    // Exactly one status may be zero: both succeeding would be a cycle, and both failing would
    // mean that neither user got the link.
    EXPECT_NE(one.status == 0, other.status == 0) << one.err << other.err;
    // An alternate's number stands between commas in its base's CSV, so each side is searched for
    // the other's number.
    const bool aHasB = has(alternates({"--estimate", a, "--csv"}).out, "," + b + ",");
    const bool bHasA = has(alternates({"--estimate", b, "--csv"}).out, "," + a + ",");
    EXPECT_FALSE(aHasB && bHasA) << "a cycle";
  }
  ::unsetenv("KOSTRA_DATABASE");
}

}  // namespace
}  // namespace kostra::testing
