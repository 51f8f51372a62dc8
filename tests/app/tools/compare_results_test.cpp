// kostra compare, kostra results and kostra spread --win-history: compare's
// deltas are the difference of the two versions' totals, a copy has none and
// --as-of matches restore; a result's cost comes from the estimate's seal and
// a seal changed afterwards is not trusted; the mark-up table of the model.

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/tool_fixture.h"
#include "data/engine/shared_pg_server.h"
#include "data/history_moments.h"
#include "estimates/win_history.h"

namespace kostra::testing {
namespace {

// Tests a command-line tool from the outside and the mark-up model from the inside. The fixture
// writes one small estimate to a folder and closes it; the tests then run the tool on that folder
// and check exit status, output text and the files left behind, in the order copy or edit, seal,
// record a result, list or spread. Expected money figures are taken from the tool's own totals or
// spread output, so the tests compare commands with one another. The WinHistory tests call
// winTable and wonAt directly with made-up lettings, where each bid is judged to the cent.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The numbers of a flat JSON object of kostra totals --json, by name.
std::map<std::string, double> numbersOf(const std::string& json) {
  // Scans from quote to quote instead of parsing. In "a": 1.5, "b": "x" the name a is kept with
  // 1.5, while b is passed over because its value does not start with a digit or a minus sign.
  std::map<std::string, double> out;
  size_t at = 0;
  while ((at = json.find('"', at)) != std::string::npos) {
    const size_t end = json.find('"', at + 1);
    const std::string name = json.substr(at + 1, end - at - 1);
    // Skips colons and blanks in any mix, so the value is found with or without a space after the
    // colon.
    size_t value = json.find_first_not_of(": ", end + 1);
    if (value != std::string::npos && (json[value] == '-' || std::isdigit(static_cast<unsigned char>(json[value]))))
      out[name] = std::strtod(json.c_str() + value, nullptr);
    // A quoted value is jumped over whole, or its text would be taken for the next name. After a
    // number the scan goes on just behind the name, and the next quote found is that of the next
    // name.
    at = json[value] == '"' ? json.find('"', value + 1) + 1 : end + 1;
  }
  return out;
}

// Each test starts with a fresh estimate 00120 of two items, both with a B line and a labour line.
// Changes to it go through the tool's import or through reopen() and closeFiles().
class CompareResults : public ToolTest {
 protected:
  CompareResults() {
    addMaster("LAB", "L", "LABOUR", "MH", 1, 42);
    addName("00120", "WATER MAIN", 0.05, 0.1);
    addLine("00120", "1", 1, "", "B", "WATER MAIN", 100, 180);
    addLine("00120", "1", 2, "LAB", "L", "LABOUR", 2, 42);
    addLine("00120", "2", 1, "", "B", "VALVES", 4, 900);
    addLine("00120", "2", 2, "LAB", "L", "LABOUR", 6, 42);
    closeFiles();
  }
  ToolResult kostra(const std::vector<std::string>& args) { return runKostra(folder(), args, "-"); }
  // Uses EXPECT since a googletest ASSERT cannot stand in a function that returns a value; after a
  // failed run the map is simply built from whatever was printed.
  std::map<std::string, double> totals(const std::string& estimate) {
    const ToolResult r = kostra({"totals", "--estimate", estimate, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return numbersOf(r.out);
  }
};

TEST_F(CompareResults, ACopyHasNoDifferencesAndAnEditedOneShowsEachChange) {
  // The copy is compared before anything is edited, so a difference that copying itself makes
  // would show here and not be mixed up with the import's.
  ASSERT_EQ(kostra({"copy", "estimate", "--from", "00120", "--to", "00121"}).status, 0);
  const ToolResult same = kostra({"compare", "--estimate", "00121", "--with", "00120"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "no differences\n");

  // An addendum: a quantity changed, a line added, one removed.
  const std::string lines = "item,order,master,type,description,unit,quantity,amount\n"
                            "1,2,LAB,L,LABOUR,MH,3,42\n"
                            "1,3,,M,PIPE,LF,100,3.5\n";
  writeFile(at("add.csv"), lines);
  const ToolResult imported = kostra({"import", "estimate", "--estimate", "00121", "--csv", "add.csv", "--replace-existing"});
  ASSERT_EQ(imported.status, 0) << imported.err << imported.out;

  const ToolResult table = kostra({"compare", "--estimate", "00121", "--with", "00120"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_TRUE(has(table.out, "EST:ESTQTY: 2 -> 3")) << table.out;
  EXPECT_TRUE(has(table.out, "ADDED    1/3")) << table.out;

  const ToolResult json = kostra({"compare", "--estimate", "00121", "--with", "00120", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // a is the edited estimate, b the one it is compared with, so a delta is after less before: a
  // total that rose has a positive one.
  const std::map<std::string, double> a = totals("00121"), b = totals("00120");
  ASSERT_FALSE(a.empty());
  // Goes through every total the tool reports, not only those the edit moved, so a total left out
  // of the comparison fails at the ASSERT below.
  for (const auto& [name, after] : a) {
    SCOPED_TRACE(name);
    const std::string key = "\"" + name + "\": {";
    const size_t at = json.out.find(key);
    ASSERT_NE(at, std::string::npos) << json.out;
    // The search starts at this total's own key, so it finds the first delta after it; 9 is the
    // length of the searched text, quotes, colon and blank included, and leads to the number.
    const size_t d = json.out.find("\"delta\": ", at) + 9;
    EXPECT_NEAR(std::strtod(json.out.c_str() + d, nullptr), after - b.at(name), 1e-9);
  }
}

// The names record's words move no total, yet the printout shows them.
TEST_F(CompareResults, AChangedDescriptionOrCommentOfTheEstimateIsADifference) {
  reopen();
  // Changes one names record in place: clear, set the key, read, alter, write back. An ASSERT in
  // here leaves only the lambda, so after a failed read nothing is altered or written.
  auto change = [&](const char* number, auto set) {
    k->BNM.clear();
    k->BNM.NAMNO = number;
    k->BNM.get(k->BNM.ESTNAMKY);
    ASSERT_TRUE(k->errors.ok());
    set(k->BNM);
    k->BNM.put();
    ASSERT_TRUE(k->errors.ok());
  };
  // The long text is set before the copy is made, so both estimates start with the same words and
  // only the second change can show as a difference.
  change("00120", [](NamesFile& n) { n.NAMDSC = "WATER MAIN ON OAK STREET, PHASE ONE"; });  // the full 35 characters
  closeFiles();
  ASSERT_EQ(kostra({"copy", "estimate", "--from", "00120", "--to", "00121"}).status, 0);
  reopen();
  change("00121", [](NamesFile& n) {
    n.NAMDSC = "WATER MAIN ON ELM STREET, PHASE TWO";
    n.DM2 = "12%";
    n.NAMCOMNT = "=ADDENDUM 2";
  });
  closeFiles();

  const ToolResult table = kostra({"compare", "--estimate", "00121", "--with", "00120"});
  ASSERT_EQ(table.status, 0) << table.err;
  // Too wide for one row of the window: the new text on a row of its own.
  EXPECT_TRUE(has(table.out, "ESTIMATE\n  BNM:NAMDSC: WATER MAIN ON OAK STREET, PHASE ONE\n"
                             "            -> WATER MAIN ON ELM STREET, PHASE TWO\n"
                             "  BNM:NAMCOMNT: FOR WATER MAIN -> =ADDENDUM 2\n"
                             "  BNM:DM2: MATERIAL MARK-UP -> 12%\n"))
      << table.out;
  // The changed words are to stand above the totals, so the place of the two texts in the output
  // is compared, not only their presence.
  EXPECT_LT(table.out.find("BNM:DM2"), table.out.find("TOTALS")) << table.out;
  const ToolResult csv = kostra({"compare", "--estimate", "00121", "--with", "00120", "--csv"});
  // The item and order cells stay empty since the change belongs to the estimate as a whole; a
  // line's change fills them, as in line,1,2,changed.
  EXPECT_TRUE(has(csv.out, "estimate,,,changed,BNM:DM2,MATERIAL MARK-UP,12%,\r\n")) << csv.out;
  // The leading apostrophe makes a spreadsheet take the cell as text; a cell that begins with =
  // would be run as a formula.
  EXPECT_TRUE(has(csv.out, "'=ADDENDUM 2")) << csv.out;
  const ToolResult json = kostra({"compare", "--estimate", "00121", "--with", "00120", "--json"});
  EXPECT_TRUE(has(json.out, "\"differences\": true")) << json.out;
  EXPECT_TRUE(has(json.out, "{\"field\": \"BNM:DM2\", \"before\": \"MATERIAL MARK-UP\", \"after\": \"12%\"}"))
      << json.out;
}

TEST_F(CompareResults, AsOfGivesWhatComparingWithTheRestoredEstimateGives) {
  const ToolResult before = kostra({"totals", "--estimate", "00120"});
  ASSERT_EQ(before.status, 0);
  // The moment is written in whole seconds, so the two waits of over a second keep the fixture's
  // writes in an earlier second and the edit in a later one. Files written at 10:00:00.9 give
  // 10:00:02 as the moment, and the edit comes after 10:00:03. Without them the edit could fall in
  // the same second as the moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::string when = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf);
  }();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  writeFile(at("add.csv"), "item,order,master,type,description,unit,quantity,amount\n1,2,LAB,L,LABOUR,MH,5,42\n");
  ASSERT_EQ(kostra({"import", "estimate", "--estimate", "00120", "--csv", "add.csv", "--replace-existing"}).status, 0);
  // Restoring under another number leaves 00120 with its edit, so the same estimate can be
  // compared both ways.
  ASSERT_EQ(kostra({"restore", "--estimate", "00120", "--as-of", when, "--as", "00119"}).status, 0);
  const ToolResult asOf = kostra({"compare", "--estimate", "00120", "--as-of", when, "--csv"});
  const ToolResult with = kostra({"compare", "--estimate", "00120", "--with", "00119", "--csv"});
  ASSERT_EQ(asOf.status, 0) << asOf.err;
  EXPECT_EQ(asOf.out, with.out);
  // Two outputs could be equal and both be empty; this row shows that the edit from 2 to 5 is
  // really in them.
  EXPECT_TRUE(has(asOf.out, "line,1,2,changed,EST:ESTQTY,2,5,")) << asOf.out;
}

TEST_F(CompareResults, AResultTakesItsCostFromTheSealAndDistrustsAChangedSeal) {
  // The same command is run three times: refused before there is a seal, taken after it, and
  // refused again because the estimate then has its result.
  const std::vector<std::string> add{"results", "add", "--estimate", "00120", "--date", "2027-01-04",
                                     "--owner", "CITY", "--bid", "30000", "--competitor", "31000",
                                     "--competitor", "29500"};
  const ToolResult unsealed = kostra(add);
  EXPECT_EQ(unsealed.status, 1);
  EXPECT_TRUE(has(unsealed.err, "no seal")) << unsealed.err;
  ASSERT_EQ(kostra({"seal", "--estimate", "00120", "--out", "SEAL-00120-20270104-100000.txt"}).status, 0);
  const ToolResult added = kostra(add);
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(kostra(add).status, 1);  // one result an estimate

  const std::map<std::string, double> t = totals("00120");
  const ToolResult list = kostra({"results", "list", "--csv"});
  ASSERT_EQ(list.status, 0) << list.err;
  char cost[64];
  std::snprintf(cost, sizeof cost, "%.2f", t.at("estimate_totals_cost"));
  // After the cost come the number of competitors, their lowest and mean bid, our place and
  // whether we won. Of 31000 and 29500 the mean is 30250, and our 30000 lies between them: second,
  // not won.
  EXPECT_TRUE(has(list.out, "00120,2027-01-04,CITY,30000.00," + std::string(cost) + ",2,29500.00,30250.00,2,no"))
      << list.out;

  // The seal edited afterwards: the result is left out, with a note.
  writeFile(at("SEAL-00120-20270104-100000.txt"), readFile(at("SEAL-00120-20270104-100000.txt")) + "\n");
  // One bad seal does not fail the whole list: the status stays 0, the row is missing and the note
  // goes to the error output, which leaves the CSV clean for a reader.
  const ToolResult distrusted = kostra({"results", "list", "--csv"});
  EXPECT_EQ(distrusted.status, 0);
  EXPECT_FALSE(has(distrusted.out, "00120,")) << distrusted.out;
  EXPECT_TRUE(has(distrusted.err, "has changed or gone")) << distrusted.err;
  const ToolResult spread = kostra({"spread", "--estimate", "00120", "--win-history", "CITY"});
  EXPECT_EQ(spread.status, 1);
  EXPECT_TRUE(has(spread.err, "not enough results")) << spread.err;
}

// A recorded result keeps its seal's hash: a seal written over would leave
// the letting out for good, so no seal is written over a file.
TEST_F(CompareResults, ASealNeverWritesOverAFileSoARecordedResultIsKept) {
  const std::string first = "SEAL-00120-20270104-100000.txt";
  ASSERT_EQ(kostra({"seal", "--estimate", "00120", "--out", first}).status, 0);
  const std::string sealed = readFile(at(first));
  ASSERT_EQ(kostra({"results", "add", "--estimate", "00120", "--date", "2027-01-04", "--owner", "CITY", "--bid",
                    "30000", "--competitor", "31000"})
                .status,
            0);

  const ToolResult over = kostra({"seal", "--estimate", "00120", "--out", first});
  EXPECT_EQ(over.status, 1);
  EXPECT_TRUE(has(over.err, first + " is there already")) << over.err;

  // Seals of this second and the next two there already, as a seal made a
  // moment ago would be: the new one takes a name of its own.
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<std::string> taken;
  for (int64_t s = 0; s < 3; ++s) {
    taken.push_back("SEAL-00120-" + timeText(now + s * 1000000, "%Y%m%d-%H%M%S"));
    writeFile(at(taken.back() + ".txt"), sealed);
  }
  const ToolResult again = kostra({"seal", "--estimate", "00120"});
  ASSERT_EQ(again.status, 0) << again.err;
  // Which of the three seconds the tool ran in is not known, so the -2 name of any of them will
  // do.
  EXPECT_TRUE(has(again.out, taken[0] + "-2.txt") || has(again.out, taken[1] + "-2.txt") ||
              has(again.out, taken[2] + "-2.txt"))
      << again.out;
  // The files there before must be unchanged byte for byte; a new name for the new seal would not
  // be enough if an old one had been touched as well.
  for (const std::string& name : taken) EXPECT_EQ(readFile(at(name + ".txt")), sealed) << name;
  EXPECT_EQ(readFile(at(first)), sealed);
  const ToolResult list = kostra({"results", "list", "--csv"});
  EXPECT_TRUE(has(list.out, "00120,2027-01-04,CITY,")) << list.out << list.err;
  EXPECT_FALSE(has(list.err, "left out")) << list.err;

  // The latest seal, under its -2 name, is the one a result is taken from.
  ASSERT_EQ(kostra({"copy", "estimate", "--from", "00120", "--to", "00121"}).status, 0);
  ASSERT_EQ(kostra({"seal", "--estimate", "00121", "--out", "SEAL-00121-20270104-100000.txt"}).status, 0);
  ASSERT_EQ(kostra({"seal", "--estimate", "00121", "--out", "SEAL-00121-20270104-100000-2.txt"}).status, 0);
  // With the first file gone only the -2 seal is left for 00121, so the result can be added only
  // if that form of name is found and accepted.
  std::remove(at("SEAL-00121-20270104-100000.txt").c_str());
  const ToolResult added = kostra({"results", "add", "--estimate", "00121", "--date", "2027-01-05", "--owner", "CITY",
                                   "--bid", "30000", "--competitor", "31000"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_TRUE(has(kostra({"results", "list", "--csv"}).out, "00121,2027-01-05,CITY,"));
}

TEST_F(CompareResults, AnImportIsAllOrNothingWithAColumnACompetitor) {
  ASSERT_EQ(kostra({"copy", "estimate", "--from", "00120", "--to", "00121"}).status, 0);
  ASSERT_EQ(kostra({"seal", "--estimate", "00120"}).status, 0);
  ASSERT_EQ(kostra({"seal", "--estimate", "00121"}).status, 0);
  // The second row's estimate has no seal: neither row is kept.
  writeFile(at("r.csv"), "estimate,letting date,owner,our bid,first,second\n"
                         "00120,2026-05-01,CITY,70000,71000,69000\n"
                         "00122,2026-06-01,City,60000,65000,\n");
  const ToolResult refused = kostra({"results", "import", "--csv", "r.csv"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "r.csv: line 3: there is no estimate number 00122")) << refused.err;
  EXPECT_EQ(kostra({"results", "list", "--csv"}).out.find("00120"), std::string::npos);

  writeFile(at("r.csv"), "estimate,letting date,owner,our bid,first,second\n"
                         "00120,2026-05-01,CITY,70000,71000,69000\n"
                         "00121,2026-06-01,City,60000,65000,\n");
  // The last cell of 00121's row is empty and counts as no competitor, not as a bid of 0: the list
  // shows one competitor, with 65000 as both lowest and mean.
  const ToolResult imported = kostra({"results", "import", "--csv", "r.csv"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const ToolResult list = kostra({"results", "list", "--csv"});
  EXPECT_TRUE(has(list.out, ",2,69000.00,70000.00,2,no,")) << list.out;  // second of three
  EXPECT_TRUE(has(list.out, ",1,65000.00,65000.00,1,yes,")) << list.out;
  // CITY and City are one owner here. One letting of two was won, 50.0 %, and places 2 and 1
  // average 1.50.
  const ToolResult table = kostra({"results", "list", "--owner", "city"});
  EXPECT_TRUE(has(table.out, "ALL OWNERS                          2  50.0 %   1.50")) << table.out;
}

TEST_F(CompareResults, AnOwnerIsMatchedAsItsKeyFoldsItAccentedLettersToo) {
  ASSERT_EQ(kostra({"seal", "--estimate", "00120"}).status, 0);
  ASSERT_EQ(kostra({"results", "add", "--estimate", "00120", "--date", "2027-01-04", "--owner", "Brücke", "--bid",
                    "30000", "--competitor", "31000"})
                .status,
            0);
  // Each spelling of the case finds the result, and the row shows the owner as it was first
  // entered, not as it was asked for.
  for (const char* owner : {"Brücke", "BRÜCKE", "brücke"}) {
    const ToolResult list = kostra({"results", "list", "--owner", owner, "--csv"});
    EXPECT_TRUE(has(list.out, "00120,2027-01-04,Brücke,")) << owner << "\n" << list.out;
  }
  // Folding changes the case only: Ü and ü are the same letter, but a plain U is another one.
  EXPECT_FALSE(has(kostra({"results", "list", "--owner", "BRUCKE", "--csv"}).out, "00120,"));
}

TEST_F(CompareResults, AnEstimateChangedSinceItsSealGivesNoCost) {
  ASSERT_EQ(kostra({"seal", "--estimate", "00120"}).status, 0);
  writeFile(at("add.csv"), "item,order,master,type,description,unit,quantity,amount\n1,2,LAB,L,LABOUR,MH,5,42\n");
  ASSERT_EQ(kostra({"import", "estimate", "--estimate", "00120", "--csv", "add.csv", "--replace-existing"}).status, 0);
  // The seal file itself is untouched here; it is the estimate that moved on, its labour quantity
  // from 2 to 5, so the seal's cost is no longer that of the estimate.
  const ToolResult r = kostra({"results", "add", "--estimate", "00120", "--date", "2027-01-04", "--owner", "CITY",
                               "--bid", "30000", "--competitor", "31000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "no longer as its latest seal")) << r.err;
  EXPECT_EQ(kostra({"results", "list", "--csv"}).out.find("00120"), std::string::npos);
}

// Eight lettings of copies of one estimate, the lowest competitor at r times
// the sealed cost: the table's chances and expected NETs, the best marked.
TEST_F(CompareResults, AMarkUpFromEightLettingsOfTheOwner) {
  const double r[] = {1.04, 1.07, 1.09, 1.10, 1.12, 1.13, 1.15, 1.18};
  const double cost = totals("00120").at("estimate_totals_cost");
  // An estimate can have one result only, so eight lettings need eight numbers, 00130 to 00137,
  // each with a seal of its own. The counter also gives the month, 01 to 08.
  for (int i = 0; i < 8; ++i) {
    const std::string n = "0013" + std::to_string(i);
    ASSERT_EQ(kostra({"copy", "estimate", "--from", "00120", "--to", n}).status, 0);
    ASSERT_EQ(kostra({"seal", "--estimate", n}).status, 0);
    char low[64];
    std::snprintf(low, sizeof low, "%.2f", cost * r[i]);
    const ToolResult added = kostra({"results", "add", "--estimate", n, "--date", "2026-0" + std::to_string(i + 1) + "-15",
                                     "--owner", "County", "--bid", "99999", "--competitor", low});
    ASSERT_EQ(added.status, 0) << added.err;
  }
  // A mark-up wins where the lowest competitor stood above it: 6 % beats all but 1.04, 7 of 8 or
  // 0.875; 8 % also loses to 1.07, 0.75; 16 % beats only 1.18, 0.125.
  const ToolResult t = kostra({"spread", "--estimate", "00120", "--win-history", "COUNTY", "--try", "6%", "--try", "8%",
                               "--try", "16%", "--csv"});
  ASSERT_EQ(t.status, 0) << t.err;
  // Reads the net from a plain spread at one mark-up. Dropping the leading comma makes TOTAL cell
  // 0, and cell 9 is the figure wanted; the text behind that row is split too but not used.
  auto netAt = [&](const char* m) {
    const ToolResult s = kostra({"spread", "--estimate", "00120", "--markup", m, "--csv"});
    const std::string total = s.out.substr(s.out.find(",TOTAL,"));
    std::vector<std::string> cells(1);
    for (char c : total.substr(1)) {
      if (c == ',') cells.emplace_back();
      else cells.back().push_back(c);
    }
    return std::strtod(cells.at(9).c_str(), nullptr);
  };
  char rows[512];
  const double n6 = netAt("0.06"), n8 = netAt("0.08"), n16 = netAt("0.16");
  const double e6 = std::round(0.875 * n6 * 100) / 100, e8 = std::round(0.75 * n8 * 100) / 100,
               e16 = std::round(0.125 * n16 * 100) / 100;
  // Judged on the rounded amounts, as printed. The conditions below give the mark to the first of
  // equal rows, so there is never more than one yes.
  const double best = std::max({e6, e8, e16});
  std::snprintf(rows, sizeof rows,
                "markup,p_win,net,expected_net,suggested\n0.0600,0.8750,%.2f,%.2f,%s\n0.0800,0.7500,%.2f,%.2f,%s\n"
                "0.1600,0.1250,%.2f,%.2f,%s\n",
                n6, e6, best == e6 ? "yes" : "", n8, e8, best == e8 && best != e6 ? "yes" : "", n16, e16,
                best == e16 && best != e6 && best != e8 ? "yes" : "");
  std::string expected = rows;
  // Moving on by 2 steps over the pair just put in; by less, the same line feed would be found
  // again without end.
  for (size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) expected.replace(at, 1, "\r\n");
  EXPECT_EQ(t.out, expected);
  const ToolResult shown = kostra({"spread", "--estimate", "00120", "--win-history", "county"});
  EXPECT_TRUE(has(shown.out, "<- SUGGESTED")) << shown.out;
  EXPECT_TRUE(has(shown.out, "competitors bid as they did")) << shown.out;
}

TEST_F(CompareResults, OnTheDatabaseAsInTheFolder) {
  test::PgServer* server = nullptr;
  test::useSharedPgServer(server);
  // There may be no server to test with; the pointer is then null and the rest of the test is left
  // out.
  if (!server) return;
  // Sealed while the folder is still what the tool reads; the seal file stays there when the data
  // moves to the database.
  ASSERT_EQ(kostra({"seal", "--estimate", "00120"}).status, 0);
  const std::string conninfo = server->freshDatabase();
  ::setenv("KOSTRA_DATABASE", conninfo.c_str(), 1);
  ASSERT_EQ(runKostra(folder(), {"db", "init"}).status, 0);
  ASSERT_EQ(runKostra(folder(), {"db", "load", folder().string()}).status, 0);
  std::filesystem::remove(at("BIDNAMES.DAT"));  // whatever is read now comes from the server
  const ToolResult added = kostra({"results", "add", "--estimate", "00120", "--date", "2027-01-04", "--owner", "CITY",
                                   "--bid", "30000", "--competitor", "31000"});
  const ToolResult list = kostra({"results", "list", "--owner", "city", "--csv"});
  ::unsetenv("KOSTRA_DATABASE");
  // Checked only after the variable is unset: a failing ASSERT returns at once and would leave it
  // set for the tests that follow in this process.
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_TRUE(has(list.out, "00120,2027-01-04,CITY,30000.00,")) << list.out << list.err;
  EXPECT_TRUE(has(list.out, ",1,yes,")) << list.out;
}

// Lettings of a cost of 100,000.00 whose lowest competitor bid the cost x r, to the cent.
std::vector<PastLetting> lettingsOf(const std::vector<double>& ratios) {
  std::vector<PastLetting> out;
  // Rounded to the cent since the product in binary can be off by a hair, while a real bid is a
  // whole number of cents.
  for (double r : ratios) out.push_back({100000, std::round(100000 * r * 100) / 100});
  return out;
}

TEST(WinHistory, TheWorkedExampleSuggestsEightPerCent) {
  const std::vector<PastLetting> r = lettingsOf({1.04, 1.07, 1.09, 1.10, 1.12, 1.13, 1.15, 1.18, 1.21, 1.25});
  // The nets are looked up by the exact number, so winTable must hand on each mark-up just as it
  // was given; any other value makes at() throw.
  const std::map<double, double> net{{0.06, 9947.90}, {0.08, 13267.96}, {0.10, 16588.49}, {0.12, 19912.34}, {0.14, 23245.52}};
  const WinTable t = winTable(r, {0.06, 0.08, 0.10, 0.12, 0.14}, [&](double m) { return net.at(m); });
  ASSERT_EQ(t.rows.size(), 5u);
  // Ties count as lost: at 10 % the letting at 1.10 does not win, leaving 6 of 10. At 8 % it is 8
  // of 10, and 0.8 x 13267.96 = 10614.37 is the highest, though higher mark-ups have a higher net.
  const double chance[] = {0.9, 0.8, 0.6, 0.5, 0.4}, expected[] = {8953.11, 10614.37, 9953.09, 9956.17, 9298.21};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(t.rows[i].chance, chance[i]) << i;
    EXPECT_DOUBLE_EQ(t.rows[i].expectedNet, expected[i]) << i;
    EXPECT_EQ(t.rows[i].best, i == 1) << i;
  }
  // Seven lettings are one too few; the eight used below are just enough.
  const WinTable few = winTable(lettingsOf({1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7}), {0.1}, [](double) { return 1.0; });
  EXPECT_FALSE(few.enough());
  EXPECT_TRUE(few.rows.empty());
  // No mark-up ever won: nothing is suggested, not 0 %.
  const WinTable lost = winTable(lettingsOf(std::vector<double>(8, 0.8)), {0.0, 0.1}, [](double m) { return 1000 * m; });
  ASSERT_EQ(lost.rows.size(), 2u);
  // The low bids are 0.8 of the cost, so even a bid at cost loses and each expected net is 0. The
  // rows are still there, only without a mark.
  for (const WinRow& row : lost.rows) EXPECT_FALSE(row.best) << row.markup;
}

// A tie is judged in cents: at $50M one cent is 2e-10 of the bid, below any
// fixed share of the ratio, and still a win; the same cents are a tie.
TEST(WinHistory, ACentUnderTheLowBidWinsAtFiftyMillion) {
  const double cost = 40000000;  // x 1.25, a bid of 50,000,000.00
  const struct {
    double lowBid;
    bool won;
  } cases[] = {{50000000.01, true}, {50000000.00, false}, {49999999.99, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(wonAt({cost, c.lowBid}, 0.25), c.won) << c.lowBid;
    // Eight times the same letting gets past the least number, and the chance can then only be 1
    // or 0, which must agree with wonAt.
    const WinTable t = winTable(std::vector<PastLetting>(8, {cost, c.lowBid}), {0.25}, [](double) { return 1.0; });
    EXPECT_DOUBLE_EQ(t.rows.at(0).chance, c.won ? 1.0 : 0.0) << c.lowBid;
  }
  EXPECT_TRUE(wonAt({50000000, 50000000.01}, 0)) << "one cent over the cost at no mark-up";
  EXPECT_FALSE(wonAt({50000000, 50000000.00}, 0)) << "a tie loses";
}

// Costs whose bid lands on half a cent: the bid rounds up to the low bid, a
// tie that loses, though cost x (1 + m) in binary falls a hair below the half.
TEST(WinHistory, ABidOnHalfACentRoundsUpToATie) {
  // For example 19057.85 x 1.10 = 20963.635, which rounds to the low bid of 20963.64.
  const struct {
    double cost, markup, tie;
  } cases[] = {{19003.25, 0.02, 19383.32}, {19011.25, 0.02, 19391.48}, {19057.85, 0.10, 20963.64},
               {19000.35, 0.10, 20900.39}, {19008.75, 0.18, 22430.33}, {19009.25, 0.18, 22430.92}};
  for (const auto& c : cases) {
    EXPECT_FALSE(wonAt({c.cost, c.tie}, c.markup)) << c.cost << " at " << c.markup;
    // One cent more on the low bid and the same rounded bid wins, so the rounding does not cost a
    // win either.
    EXPECT_TRUE(wonAt({c.cost, c.tie + 0.01}, c.markup)) << c.cost << " at " << c.markup;
  }
  // The finding as the owner's table shows it: 8 % is the highest that wins.
  const WinTable t = winTable(std::vector<PastLetting>(8, {19057.85, 20963.64}), {0.08, 0.10},
                              [](double m) { return 1000 * m; });
  // At 8 % the bid is 20582.48 and wins all eight. The net given rises with the mark-up, 80
  // against 100, so 10 % would be suggested if its tie counted as a win.
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(t.rows[0].chance, 1.0);
  EXPECT_DOUBLE_EQ(t.rows[1].chance, 0.0);
  EXPECT_TRUE(t.rows[0].best);
}

}  // namespace
}  // namespace kostra::testing
