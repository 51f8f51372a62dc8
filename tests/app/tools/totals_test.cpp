// kostra totals: every figure it gives equals the same field of the totals
// block that `kostra print main-estimate` prints for the estimate, read back
// from the paper; its usage, its refusals and its exit statuses.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/printed_paper.h"
#include "support/records.h"
#include "support/totals_examples.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

std::vector<std::string> split(const std::string& line, char by) {
  // Starting with one empty piece, n separators give n + 1 pieces: "a,,b" gives a, an empty piece
  // and b, and text that ends in the separator has an empty last piece. Quotes mean nothing here,
  // so a quoted CSV value with a comma in it would come apart.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == by) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// A printed field as a reader takes it: without blanks and thousands commas.
std::string plain(const std::string& field) {
  // " 1,234.50" becomes "1234.50", the form the CSV gives; asterisks pass through, so a field too
  // narrow for its figure can still be told.
  std::string out;
  for (char c : field)
    if (c != ' ' && c != ',') out += c;
  return out;
}

class TotalsTool : public ToolTest {
 protected:
  TotalsTool() { addTotalsExamples(*k); }

  // The totals block as the real program prints it.
  std::vector<std::string> printedBlock(const std::string& estimate) {
    // Without this, a print that fails could leave the paper of the estimate before to be read as
    // this one's.
    std::filesystem::remove(at("main.prn"));
    const ToolResult r = tool({"print", "main-estimate", "--estimate", estimate, "--to", "file:main.prn"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> block = totalsBlockOf(paperOf(readFile(at("main.prn"))));
    // EXPECT, as ASSERT can't be used in a function that returns a value; the caller checks the
    // block's size before it indexes.
    EXPECT_FALSE(block.empty()) << "no totals block printed";
    return block;
  }

  // The heading row and the row of figures, by column name.
  std::map<std::string, std::string> csvTotals(const std::string& estimate) {
    const ToolResult r = tool({"totals", "--estimate", estimate, "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> rows = split(r.out, '\n');
    EXPECT_EQ(rows.size(), 3u) << r.out;  // two CRLF-ended rows
    std::map<std::string, std::string> out;
    if (rows.size() < 2) return out;
    // Left in place, the carriage return would become part of the last column's name and value.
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
    for (const TotalsField& f : totalsFields()) {
      SCOPED_TRACE(f.column);
      // Checked first because operator[] would add a missing column as an empty string.
      ASSERT_TRUE(csv.count(f.column));
      const std::string printed = fieldOf(block[static_cast<size_t>(f.line - 1)], f.from, f.to);
      const std::string& value = csv[f.column];
      // Zero integerDigits marks a text field, compared without its padding. A numeric field
      // printed as nothing but asterisks has no figure to compare, so the tool's value need only
      // be too big for the digits: with integerDigits 3, at least 1000 in size. Any other figure
      // must match character for character, decimals included.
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
  // Fixed figures, so the test doesn't rest only on print and totals agreeing with each other. A
  // bid of 200.00 less a cost of 86.50 is 113.50; that is 56.75 % of 200.00 and 131.21 % of 86.50.
  std::map<std::string, std::string> example = csvTotals("00100");
  EXPECT_EQ(example["net"], "113.50");
  EXPECT_EQ(example["net_percent_of_bid"], "56.75");
  EXPECT_EQ(example["net_percent_of_cost"], "131.21");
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
  EXPECT_NE(table.out.find("NET                56.75 % OF BID, 131.21 % ON COST                 113.50"),
            std::string::npos)
      << table.out;

  const ToolResult json = tool({"totals", "--estimate", "00100", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.front(), '{');
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
  // Looked for as text, so trailing zeros count, and an empty description must be there as "" and
  // not be left out.
  for (const char* pair : {"\"estimate\": \"00100\"", "\"name\": \"WORKED EXAMPLE\"", "\"net\": 113.50",
                           "\"estimate_totals_cost\": 86.50", "\"l_costs_amount\": 13.20",
                           "\"l_direct_rate\": 0.1000", "\"e_direct_description\": \"\""})
    EXPECT_NE(json.out.find(pair), std::string::npos) << pair << "\n" << json.out;
}

// JSON names every rate a fraction and every per cent so; CSV keeps its
// per-cent columns where scripts read them and adds the fractions at its end.
TEST_F(TotalsTool, RatesAreFractionsInJsonAndTheCsvAddsThemAtItsEnd) {
  const ToolResult csv = tool({"totals", "--estimate", "00100", "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The heading row alone, kept as a list because the map from csvTotals loses the column order.
  const std::vector<std::string> names = split(split(csv.out, '\r').front(), ',');
  std::map<std::string, std::string> row = csvTotals("00100");
  const ToolResult json = tool({"totals", "--estimate", "00100", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  size_t firstFraction = names.size();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].size() > 9 && names[i].substr(names[i].size() - 9) == "_fraction") firstFraction = std::min(firstFraction, i);
  for (const char* burden : {"all_direct_costs", "bid_amount", "e_costs", "l_costs", "m_costs", "o_costs", "s_costs"}) {
    SCOPED_TRACE(burden);
    const std::string b = burden;
    const std::string percent = row[b + "_rate"], fraction = row[b + "_fraction"];
    ASSERT_FALSE(fraction.empty());
    EXPECT_NEAR(std::strtod(fraction.c_str(), nullptr) * 100, std::strtod(percent.c_str(), nullptr), 1e-9);
    // In "0.1000" the point is at index 1, and 1 + 5 is the length, 6.
    EXPECT_EQ(fraction.find('.') + 5, fraction.size()) << fraction;  // four decimals
    // The same name differs by format: _rate is the fraction in JSON but the per cent in CSV,
    // where JSON says _percent.
    EXPECT_NE(json.out.find("\"" + b + "_rate\": " + fraction), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"" + b + "_percent\": " + percent), std::string::npos) << json.out;
    // A missing _rate column fails too, since find then gives names.size(), which is never below
    // firstFraction.
    EXPECT_LT(std::find(names.begin(), names.end(), b + "_rate") - names.begin(), static_cast<long>(firstFraction));
  }
  for (size_t i = firstFraction; i < names.size(); ++i) EXPECT_NE(names[i].find("_fraction"), std::string::npos);
}

TEST_F(TotalsTool, RefusalsAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 2 is for a command line the tool won't take, 1 for a well-formed one that names an
  // estimate the files don't hold.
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

  // While the program has the files open, the tool reads beside it.
  const ToolResult beside = runKostra(folder(), {"totals", "--estimate", "00100", "--csv"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  // The first run went through runKostra with k still open; tool closes the files first, so this
  // compares a read beside open files with one that has them to itself.
  EXPECT_EQ(beside.out, tool({"totals", "--estimate", "00100", "--csv"}).out);
}

}  // namespace
}  // namespace kostra::testing
