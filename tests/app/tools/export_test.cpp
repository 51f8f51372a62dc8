// kostra export: each file as CSV, read back by a CSV reader of the test's own.

#include <cmath>
#include <limits>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// RFC 4180 as a spreadsheet reads it: CRLF ends a record, a quoted field may
// hold commas, line breaks and doubled quotes. Fails the test on anything else.
Rows parseCsv(const std::string& text) {
  Rows rows;
  std::vector<std::string> row;
  std::string field;
  size_t i = 0;
  bool quoted = false, fieldStarted = false;
  while (i < text.size()) {
    const char c = text[i++];
    if (quoted) {
      if (c != '"') field += c;
      else if (i < text.size() && text[i] == '"') field += text[i++];
      else quoted = false;
    } else if (c == '"' && !fieldStarted) {
      quoted = fieldStarted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\r') {
      EXPECT_EQ(i < text.size() ? text[i] : '\0', '\n') << "a record not ended by CRLF";
      ++i;
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      fieldStarted = false;
    } else {
      EXPECT_NE(c, '\n') << "a bare line feed";
      EXPECT_NE(c, '"') << "a quote inside an unquoted field";
      field += c;
      fieldStarted = true;
    }
  }
  EXPECT_TRUE(row.empty() && field.empty() && !quoted) << "the last record is not ended by CRLF";
  return rows;
}

// The rows of a data file's export without their last column, the record's
// version, checked to be there: 16 hexadecimal digits, different records
// telling apart.
Rows withoutVersions(Rows rows) {
  std::set<std::string> versions;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_FALSE(rows[i].empty());
    if (rows[i].empty()) continue;
    const std::string v = rows[i].back();
    if (i == 0) {
      EXPECT_EQ(v, "version");
    } else {
      EXPECT_EQ(v.find_first_not_of("0123456789abcdef"), std::string::npos) << v;
      EXPECT_EQ(v.size(), 16u) << v;
      EXPECT_TRUE(versions.insert(v).second) << "two records of one version";
    }
    rows[i].pop_back();
  }
  return rows;
}

class ExportTool : public ToolTest {
 protected:
  ExportTool() {
    // Out of key order, with the PC characters, commas, quotes and a text
    // that a spreadsheet would run as a formula.
    addMaster("M2", "M", "PIPE, 2\" STEEL", "FT", 10, 2.5);
    addMaster("10", "L", "=1+2", "HR", 1, -4.75);
    addMaster("A1", "B", std::string("CAF\x82 ROOF"), "EA", 0.3333, 1e6);
    addMaster("9", "E", "  LEADING BLANKS", "", 0, 0);
    addName("00100", "SCHOOL GYM", 0.15, 0.25);
    addCompany("01", "ACME BUILDERS");
    addCustomer("C2", "COUNTY SCHOOL BOARD");
    addCustomer("C1", "CITY OF SPRINGFIELD");
  }

  Rows exported(const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"export", file, "--csv"};
    args.insert(args.end(), more.begin(), more.end());
    const ToolResult r = tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return parseCsv(r.out);
  }
};

TEST_F(ExportTool, TheMasterFileInKeyOrderWithItsTextsInUtf8) {
  const Rows rows = withoutVersions(exported("master"));
  const Rows expected{
      {"number", "type", "description", "unit", "quantity", "amount"},
      {"10", "L", "'=1+2", "HR", "1", "-4.75"},
      {"9", "E", "  LEADING BLANKS", "", "0", "0"},
      {"A1", "B", "CAF\xC3\xA9 ROOF", "EA", "0.3333", "1000000"},
      {"M2", "M", "PIPE, 2\" STEEL", "FT", "10", "2.5"},
  };
  EXPECT_EQ(rows, expected);
}

// Every start a spreadsheet runs as a formula is guarded with an apostrophe,
// an apostrophe before such a start too; other texts and the numbers (a
// negative amount) are written as they are.
TEST_F(ExportTool, EveryFormulaStartIsGuarded) {
  struct Case {
    const char* number;
    const char* stored;
    const char* written;
  };
  const Case cases[] = {{"F1", "@SUM(A1:A9)", "'@SUM(A1:A9)"}, {"F2", "+1+2", "'+1+2"},
                        {"F3", "-2 FT OFF", "'-2 FT OFF"},   {"F4", "'=1+2", "''=1+2"},
                        {"F5", "A=B+C@D", "A=B+C@D"},        {"F6", "'PLAIN", "'PLAIN"}};
  for (const Case& c : cases) addMaster(c.number, "M", c.stored, "EA", 1, -4.75);
  const Rows rows = exported("master");
  for (const Case& c : cases) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r[0] == c.number; });
    ASSERT_NE(row, rows.end()) << c.number;
    EXPECT_EQ((*row)[2], c.written) << c.stored;
    EXPECT_EQ((*row)[5], "-4.75") << "a number is not guarded";
  }
}

TEST_F(ExportTool, NamesCompaniesAndCustomersWithEveryField) {
  const Rows names = withoutVersions(exported("names"));
  ASSERT_EQ(names.size(), 2u);
  ASSERT_EQ(names[0].size(), 20u);
  EXPECT_EQ(names[0][0], "number");
  EXPECT_EQ(names[0][10], "direct_e");
  EXPECT_EQ(names[1][0], "00100");
  EXPECT_EQ(names[1][1], "SCHOOL GYM");
  EXPECT_EQ(names[1][3], "0.05");   // burden_all
  EXPECT_EQ(names[1][10], "0.15");  // direct_e
  EXPECT_EQ(names[1][11], "EQUIPMENT MARK-UP");

  const Rows companies = withoutVersions(exported("companies"));
  ASSERT_EQ(companies.size(), 2u);
  ASSERT_EQ(companies[0].size(), 24u);
  EXPECT_EQ(companies[1][0], "ACME BUILDERS");
  EXPECT_EQ(companies[1][1], "01");
  EXPECT_EQ(companies[1][3], "SPRINGFIELD, IL");
  EXPECT_EQ(companies[1][15], "0.12");  // direct_e

  EXPECT_EQ(withoutVersions(exported("customers")), (Rows{{"number", "name", "address", "city_state"},
                                         {"C1", "CITY OF SPRINGFIELD", "1 ELM ROAD", "DECATUR, IL"},
                                         {"C2", "COUNTY SCHOOL BOARD", "1 ELM ROAD", "DECATUR, IL"}}));
}

// Each line with the figures of the main estimate: a cost line's amount with
// its type's direct burden and its quantity for the whole item, held rounded
// as the report prints them.
TEST_F(ExportTool, AnEstimatesLinesWithTheMainEstimatesFigures) {
  addLine("00100", "1", 1, "A1", "B", "BID ITEM", 2, 100);
  addLine("00100", "1", 2, "9", "E", "CRANE", 3, 10);          // 10 x 1.15
  addLine("00100", "1", 3, "10", "L", "CARPENTER", 1.5, 7.33);  // 7.33 x 1.25 = 9.1625
  addLine("00100", "2", 1, "A1", "B", "SECOND ITEM", 4, 12.5);
  addLine("00100", "2", 2, "M2", "M", "PIPE", 0.333333, 3);   // 3 x 1.10; 4 x 0.333333
  addLine("00200", "1", 1, "A1", "B", "OTHER ESTIMATE", 1, 1);
  const Rows rows = withoutVersions(exported("estimate", {"--estimate", "00100"}));
  const Rows expected{
      {"estimate", "item", "order", "master", "type", "description", "unit", "quantity", "amount", "line",
       "total_quantity", "burdened_amount", "extension"},
      {"00100", "1", "1", "A1", "B", "BID ITEM", "EA", "2", "100", "bid", "2", "100", "200"},
      {"00100", "1", "2", "9", "E", "CRANE", "HR", "3", "10", "cost", "6", "11.5", "69"},
      {"00100", "1", "3", "10", "L", "CARPENTER", "HR", "1.5", "7.33", "cost", "3", "9.1625", "27.49"},
      {"00100", "2", "1", "A1", "B", "SECOND ITEM", "EA", "4", "12.5", "bid", "4", "12.5", "50"},
      {"00100", "2", "2", "M2", "M", "PIPE", "HR", "0.333333", "3", "cost", "1.33", "3.3", "4.39"},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(ExportTool, OutWritesTheFileAndNothingToStandardOutput) {
  const ToolResult r = tool({"export", "customers", "--csv", "--out", "customers.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(parseCsv(readFile(at("customers.csv"))).size(), 3u);
}

TEST_F(ExportTool, AValueThatCannotBeShownIsAnEmptyCellWithAWarning) {
  k->BDM.MASTER = "A1";
  k->BDM.get(k->BDM.MASKY);
  k->BDM.MQTY = std::numeric_limits<double>::quiet_NaN();
  k->BDM.put();
  ASSERT_TRUE(k->errors.ok());
  const ToolResult r = tool({"export", "master", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutVersions(parseCsv(r.out))[3], (std::vector<std::string>{"A1", "B", "CAF\xC3\xA9 ROOF", "EA", "", "1000000"}));
  EXPECT_NE(r.err.find("master A1: quantity is not a number"), std::string::npos) << r.err;
}

TEST_F(ExportTool, WrongRequestsAreRefused) {
  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Refusal cases[] = {
      {{"export", "master"}, 2, "say the format: --csv"},
      {{"export", "prices", "--csv"}, 2, "there is no file 'prices'"},
      {{"export", "estimate", "--csv"}, 2, "estimate needs --estimate"},
      {{"export", "estimate", "--csv", "--estimate", "00777"}, 1, "there is no estimate number 00777"},
      {{"export", "master", "--csv", "--out", "no-such-folder/m.csv"}, 1, "cannot write no-such-folder/m.csv"},
  };
  for (const Refusal& c : cases) {
    const ToolResult r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace kostra::testing

namespace kostra::testing {
namespace {

// A data file put in place of the one the key files were made for, even
// with the same change count, gets its keys rebuilt: the tools see its
// records, and refuse a number it holds already.
TEST(ReplacedDataFile, HasItsKeysRebuiltEvenAtTheSameChangeCount) {
  TempFolder earlier, here;
  {
    // An earlier installation's master file: five items, change count 0 as
    // such a file may well say.
    std::string csv = "number,type,description,unit,quantity,amount\r\n";
    for (int i = 1; i <= 5; ++i) csv += "OLD" + std::to_string(i) + ",M,OLD ITEM,EA,1,1\r\n";
    writeFile(earlier.path() / "in.csv", csv);
    ASSERT_EQ(runKostra(earlier.path(), {"import", "master", "--csv", "in.csv"}).status, 0);
    std::string bytes = readFile(earlier.path() / "BDMASTER.DAT");
    std::fill(bytes.begin() + 25, bytes.begin() + 29, '\0');
    writeFile(earlier.path() / "BDMASTER.DAT", bytes);
  }
  // A first run: five empty files, with clean keys.
  writeFile(here.path() / "none.csv", "number,type,description,unit,quantity,amount\r\n");
  ASSERT_EQ(runKostra(here.path(), {"import", "master", "--csv", "none.csv"}).status, 0);
  std::filesystem::copy_file(earlier.path() / "BDMASTER.DAT", here.path() / "BDMASTER.DAT",
                             std::filesystem::copy_options::overwrite_existing);

  const ToolResult exported = runKostra(here.path(), {"export", "master", "--csv"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(parseCsv(exported.out).size(), 6u) << exported.out;
  writeFile(here.path() / "again.csv", "number,type,description,unit,quantity,amount\r\nOLD3,M,AGAIN,EA,1,1\r\n");
  const ToolResult again = runKostra(here.path(), {"import", "master", "--csv", "again.csv"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("number OLD3 is in the master file already"), std::string::npos) << again.err;
  EXPECT_EQ(runKostra(here.path(), {"check"}).status, 0);
}

}  // namespace
}  // namespace kostra::testing
