// kostra totals: every figure it gives equals the same field of the totals
// block that `kostra print main-estimate` prints for the estimate, read back
// from the paper; its usage, its refusals and its exit statuses.

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/printed_paper.h"
#include "support/records.h"
#include "tools/tool_fixture.h"

namespace kostra::testing {
namespace {

// Checks the totals command against the printed main estimate. The fixture stores three estimates;
// for each, one run prints the report and another writes the totals as CSV. A table of columns and
// printed places then pairs each CSV value with its field in the block cut from the paper. Further
// tests fix known figures in the table and JSON forms, and the exit status and message of each
// refusal. The helpers split plainly at the separator and know no CSV quoting, so test names and
// descriptions must hold no commas.
std::vector<std::string> split(const std::string& line, char by) {
  // Starting with one empty piece keeps empty fields: a line ending in the separator yields a last
  // empty string.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == by) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// Counts columns from 1 with both ends included, and pads with blanks where the line is too short:
// columns 4 to 7 of "ABCDE" give "DE" and two blanks.
std::string columns(const std::string& line, int from, int to) {
  std::string s = from <= static_cast<int>(line.size()) ? line.substr(static_cast<size_t>(from - 1)) : "";
  s.resize(static_cast<size_t>(to - from + 1), ' ');
  return s;
}

// A printed field as a reader takes it: without blanks and thousands commas.
std::string plain(const std::string& field) {
  // "1,234.50" becomes "1234.50". Asterisks are kept, so a field full of them can still be
  // recognized by its length.
  std::string out;
  for (char c : field)
    if (c != ' ' && c != ',') out += c;
  return out;
}

// A figure of the totals block: its CSV column, its printed place and the
// integer digits its field holds.
struct Figure {
  std::string column;
  // Line and columns count from 1 within the block that printedBlock cuts out, not within the
  // page.
  int line, from, to;
  int integerDigits;  // 0 for a text
};

std::vector<Figure> figures() {
  std::vector<Figure> f{{"total_items_cost", 2, 83, 97, 12}, {"total_items_bid", 2, 112, 126, 12}};
  const char* burdens[] = {"all_direct_costs", "bid_amount", "e_costs", "l_costs", "m_costs", "o_costs", "s_costs"};
  for (int i = 0; i < 7; ++i) {
    f.push_back({std::string(burdens[i]) + "_rate", 5 + i, 47, 52, 3});
    f.push_back({std::string(burdens[i]) + "_base", 5 + i, 60, 74, 12});
    f.push_back({std::string(burdens[i]) + "_amount", 5 + i, 83, 97, 12});
  }
  f.push_back({"estimate_totals_cost", 13, 83, 97, 12});
  f.push_back({"estimate_totals_bid", 13, 112, 126, 12});
  f.push_back({"net", 15, 111, 126, 10});
  const char* types = "elmos";
  for (int i = 0; i < 5; ++i) {
    const std::string t(1, types[i]);
    f.push_back({t + "_direct_description", 18 + i, 36, 65, 0});
    f.push_back({t + "_direct_rate", 18 + i, 69, 74, 1});
    f.push_back({t + "_direct_applied", 18 + i, 84, 97, 11});
  }
  return f;
}

class TotalsTool : public ToolTest {
 protected:
  TotalsTool() {
    // Labor comes to 2 x 3 x 10 = 60.00, and the 10 % direct rate adds 6.00, giving 66.00. On top
    // come 5 % of that (3.30), 2 % of the 200.00 bid (4.00) and 20 % for labor (13.20), in all
    // 86.50. NET is 200.00 - 86.50 = 113.50, or 56.75 % of the bid.
    Burdens example;  // the worked example of the main estimate
    example.direct[1] = 0.10;
    example.all = 0.05;
    example.bid = 0.02;
    example.indirect[1] = 0.20;
    testing::addName(*k, {"00100", "WORKED EXAMPLE", "", example});
    addLine("00100", "1", 1, "", "B", "BID", 2, 100);
    addLine("00100", "1", 2, "", "L", "LABOR", 3, 10);

    // Several pages, every type, a line of no type, a first record that is
    // no bid record, figures too wide for their fields, a negative NET.
    Burdens b;
    // As a percentage this is 1050.00, four integer digits where the rate field holds three.
    b.all = 10.5;
    b.bid = 0.03;
    const char* descriptions[] = {"EQUIPMENT", "LABOR TAXES", "HANDLING", "OTHER", "BOND"};
    for (int i = 0; i < 5; ++i) {
      b.direct[i] = 0.05 * (i + 1);
      b.indirect[i] = 0.01 * (i + 1);
      b.description[i] = descriptions[i];
    }
    testing::addName(*k, {"00200", "SCHOOL GYM", "", b});
    k->EST.setBulk(true);
    const char* types[] = {"E", "L", "M", "O", "S", "X"};
    for (int item = 1; item <= 20; ++item) {
      addLine("00200", number(item), 1, "", item == 7 ? "E" : "B", "ITEM", 1.5, 1000.0 * item);
      for (int t = 0; t < 6; ++t) addLine("00200", number(item), 2 + t, "", types[t], "LINE", 0.25 * (t + 1), 12.345 * item + t);
    }
    addLine("00200", "021", 1, "", "B", "GYM FLOOR", 1, 2e10);
    // This line costs 7.5e9, and the 10.5 rate on all direct costs turns it into far more than the
    // 2e10 bid above, which drives NET below zero.
    addLine("00200", "021", 2, "", "M", "MAPLE", 1e9, 7.5);
    k->EST.setBulk(false);
    testing::addName(*k, {"00300", "EMPTY", "", {}});
  }

  // The totals block as the real program prints it.
  std::vector<std::string> printedBlock(const std::string& estimate) {
    // The tests print several estimates to the same name; removing the old file keeps an earlier
    // paper from being read as this one.
    std::filesystem::remove(at("main.prn"));
    const ToolResult r = tool({"print", "main-estimate", "--estimate", estimate, "--to", "file:main.prn"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> paper = paperOf(readFile(at("main.prn")));
    for (size_t i = paper.size(); i-- > 0;)
      if (paper[i].find("* * *  TOTAL ITEMS") != std::string::npos)
        return {paper.begin() + static_cast<long>(i - 1), paper.begin() + static_cast<long>(i + 23)};
    // This failure does not stop the test; the caller's check for 24 lines does, before it indexes
    // the empty block.
    ADD_FAILURE() << "no totals block printed";
    return {};
  }

  // The heading row and the row of figures, by column name.
  std::map<std::string, std::string> csvTotals(const std::string& estimate) {
    const ToolResult r = tool({"totals", "--estimate", estimate, "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> rows = split(r.out, '\n');
    // The third piece is the empty string after the last line end.
    EXPECT_EQ(rows.size(), 3u) << r.out;  // two CRLF-ended rows
    std::map<std::string, std::string> out;
    // The check above lets the test go on, so rows[1] needs this guard.
    if (rows.size() < 2) return out;
    // Without this the last column's name and value would keep the carriage return, and a lookup
    // by name would miss it.
    for (std::string& row : rows)
      if (!row.empty() && row.back() == '\r') row.pop_back();
    const std::vector<std::string> names = split(rows[0], ','), values = split(rows[1], ',');
    EXPECT_EQ(names.size(), values.size());
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) out[names[i]] = values[i];
    return out;
  }
};

TEST_F(TotalsTool, EveryFigureEqualsItsPrintedField) {
  for (const char* estimate : {"00100", "00200", "00300"}) {
    SCOPED_TRACE(estimate);
    const std::vector<std::string> block = printedBlock(estimate);
    ASSERT_EQ(block.size(), 24u);
    std::map<std::string, std::string> csv = csvTotals(estimate);
    EXPECT_EQ(csv["estimate"], estimate);
    for (const Figure& f : figures()) {
      SCOPED_TRACE(f.column);
      // Must come before csv[f.column], which would insert an empty value for a missing column,
      // and that would pass as a blank description.
      ASSERT_TRUE(csv.count(f.column));
      const std::string printed = columns(block[static_cast<size_t>(f.line - 1)], f.from, f.to);
      const std::string& value = csv[f.column];
      if (f.integerDigits == 0) {
        EXPECT_EQ(value, std::string(trimmed(printed)));
      } else if (plain(printed) == std::string(printed.size(), '*')) {
        // Too wide for its field: the figure comes in full.
        EXPECT_GE(std::fabs(std::strtod(value.c_str(), nullptr)), std::pow(10.0, f.integerDigits)) << value;
      } else {
        EXPECT_EQ(value, plain(printed));
      }
    }
  }
  std::map<std::string, std::string> example = csvTotals("00100");
  // Fixed results from the worked example guard against the paper and the CSV being wrong in the
  // same way.
  EXPECT_EQ(example["net"], "113.50");
  EXPECT_EQ(example["net_percent_of_bid"], "56.75");
  EXPECT_EQ(example["l_direct_applied"], "6.00");
  std::map<std::string, std::string> hostile = csvTotals("00200");
  EXPECT_EQ(hostile["all_direct_costs_rate"], "1050.00");  // asterisks on paper
  EXPECT_EQ(hostile["net"].substr(0, 1), "-");
}

TEST_F(TotalsTool, TableAndJsonGiveTheSameFigures) {
  const ToolResult table = tool({"totals", "--estimate", "00100"});
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = split(table.out, '\n');
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ(lines[0], "ESTIMATE 00100  WORKED EXAMPLE");
  EXPECT_NE(table.out.find("NET                56.75 % OF THE BID                               113.50"),
            std::string::npos)
      << table.out;

  const ToolResult json = tool({"totals", "--estimate", "00100", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.front(), '{');
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
  // Amounts carry two decimals, while the direct rate is a fraction with four. A blank description
  // is still given, as an empty string.
  for (const char* pair : {"\"estimate\": \"00100\"", "\"name\": \"WORKED EXAMPLE\"", "\"net\": 113.50",
                           "\"estimate_totals_cost\": 86.50", "\"l_costs_amount\": 13.20",
                           "\"l_direct_rate\": 0.1000", "\"e_direct_description\": \"\""})
    EXPECT_NE(json.out.find(pair), std::string::npos) << pair << "\n" << json.out;
}

TEST_F(TotalsTool, RefusalsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 2 marks a command line that is wrong in itself; status 1 marks a well-formed request
  // that cannot be met, such as an unknown estimate.
  const Case cases[] = {
      {{"totals"}, 2, "needs --estimate"},
      {{"totals", "--estimate", "00100", "--csv", "--json"}, 2, "not both"},
      {{"totals", "--estimate", "00100", "--pdf"}, 2, "--pdf"},
      {{"totals", "estimate", "--estimate", "00100"}, 2, "takes no"},
      {{"totals", "--estimate", "00999"}, 1, "there is no estimate number 00999"},
  };
  for (const Case& c : cases) {
    const ToolResult r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const ToolResult help = tool({"totals", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kostra totals --estimate N"), std::string::npos);

  // While the program has the files open, the tool is refused.
  const ToolResult locked = runKostra(folder(), {"totals", "--estimate", "00100"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_NE(locked.err.find("FILE IS ALREADY LOCKED"), std::string::npos) << locked.err;
  EXPECT_EQ(locked.out, "");
}

}  // namespace
}  // namespace kostra::testing
