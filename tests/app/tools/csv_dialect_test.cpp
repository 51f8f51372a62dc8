// CSV as spreadsheets write it in offices with decimal commas: numbers read
// wholly in their dialect and never misread, the dialect told by the heading
// row or by the options, and the master file through export and import.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/csv.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

using tools::CsvDialect;

// Checks the CSV code from single cells up to a whole export and import. A dialect is a delimiter
// with a decimal mark; it comes from the options or from the heading row, and then governs how
// numbers are read and how fields are quoted. These two constants are the dialects most tests
// compare with: comma with decimal point, and semicolon with decimal comma. The last test sends a
// master file through the second one into an empty folder and compares exports.
const CsvDialect Points{',', false}, Commas{';', true};

TEST(CsvNumbers, ReadWhollyInTheirDialectAndThousandsSeparatorsRefused) {
  const std::string Thousands = "has a thousands separator, which is not read: write the number without it";
  struct Case {
    std::string cell;
    CsvDialect dialect;
    std::optional<double> value;
    std::string problem;
  };
  // A separator before a group of three digits is reported as a thousands separator, so "1.234"
  // with decimal commas is refused and not read as 1.234, while "1,23" is simply no number. The
  // --decimal-comma hint comes where such a cell has no decimal point. 1e999 is refused because it
  // overflows a double. The literals with \xA0 and \xAF are split because a hex escape would
  // otherwise take in the digits after it.
  const Case cases[] = {
      {"12.5", Points, 12.5, ""},
      {" 7 ", Points, 7, ""},
      {"+3", Points, 3, ""},
      {"-0.75", Points, -0.75, ""},
      {"1e3", Points, 1000, ""},
      {"1,234.50", Points, std::nullopt, Thousands},
      {"-12,345,678", Points, std::nullopt, Thousands + " (or, for a decimal comma, give --decimal-comma)"},
      {"1 234.5", Points, std::nullopt, Thousands},
      {"1'234.5", Points, std::nullopt, Thousands},
      {"1\xC2\xA0" "234", Points, std::nullopt, Thousands + " (or, for a decimal comma, give --decimal-comma)"},
      {"1,5", Points, std::nullopt, "is not a number"},
      {"1,23", Points, std::nullopt, "is not a number"},
      {"1.2.3", Points, std::nullopt, "is not a number"},
      {"+-1", Points, std::nullopt, "is not a number"},
      {"0x10", Points, std::nullopt, "is not a number"},
      {"nan", Points, std::nullopt, "is not a number"},
      {"1e999", Points, std::nullopt, "is not a number"},
      {"12,5", Commas, 12.5, ""},
      {"-0,75", Commas, -0.75, ""},
      {"1234567,5", Commas, 1234567.5, ""},
      {"1,5e2", Commas, 150, ""},
      {"1.234,50", Commas, std::nullopt, Thousands},
      {"1.234", Commas, std::nullopt, Thousands},
      {"1 234,5", Commas, std::nullopt, Thousands},
      {"1\xE2\x80\xAF" "234", Commas, std::nullopt, Thousands},
      {"12.5", Commas, std::nullopt, "is not a number with a decimal comma"},
      {"1,2,3", Commas, std::nullopt, "is not a number with a decimal comma"},
  };
  for (const Case& c : cases) {
    // Starts empty for each case, so a number that is read must leave it empty and no message
    // carries over.
    std::string problem;
    EXPECT_EQ(tools::readNumberCell(c.cell, c.dialect, problem), c.value) << c.cell;
    EXPECT_EQ(problem, c.problem) << c.cell;
  }
}

TEST(CsvDialects, TheHeadingRowTellsTheDialect) {
  struct Case {
    std::string text;
    CsvDialect dialect;
  };
  // Only the first row counts: the semicolons in the second row of the first case change nothing.
  // A byte order mark is passed over, a tab goes with a decimal point, and a heading without any
  // delimiter, or no text at all, gives Points.
  const Case cases[] = {
      {"item,order,description\r\n1;2;3\r\n", Points},
      {"item;order;description\r\n", Commas},
      {"\xEF\xBB\xBFitem;order\r\n", Commas},
      {"item\torder\tdescription\n", {'\t', false}},
      {"\"a;b;c\",order\r\n", Points},  // the semicolons are inside a field
      {"item\r\n", Points},
      {"", Points},
  };
  for (const Case& c : cases) EXPECT_EQ(tools::recogniseDialect(c.text), c.dialect) << c.text;
}

TEST(CsvDialects, TheOptionsAskForOne) {
  auto asked = [](std::vector<std::string_view> words) {
    return tools::dialectOf(tools::Arguments(words, tools::withDialectOptions({})));
  };
  // No option gives no dialect, which is different from asking for Points.
  EXPECT_EQ(asked({}), std::nullopt);
  // Without a delimiter of its own, --decimal-comma brings the semicolon with it; an explicit
  // --delimiter overrides that, even with a comma.
  EXPECT_EQ(asked({"--decimal-comma"}), Commas);
  EXPECT_EQ(asked({"--delimiter", "tab"}), (CsvDialect{'\t', false}));
  EXPECT_EQ(asked({"--delimiter", "\t"}), (CsvDialect{'\t', false}));
  EXPECT_EQ(asked({"--delimiter=;"}), (CsvDialect{';', false}));
  EXPECT_EQ(asked({"--decimal-comma", "--delimiter", ","}), (CsvDialect{',', true}));
  EXPECT_THROW(asked({"--delimiter", "|"}), tools::ToolError);
}

TEST(CsvDialects, WritingQuotesTheDelimiterAndUsesTheDecimalMark) {
  // Each field holds the delimiter of one dialect, so exactly one is quoted in each record below.
  // The text "1,5" is written as it stands; numberCell() is what applies the decimal mark.
  const std::vector<std::string> fields{"a;b", "1,5", "x\ty"};
  EXPECT_EQ(tools::csvRecord(fields, Points), "a;b,\"1,5\",x\ty\r\n");
  EXPECT_EQ(tools::csvRecord(fields, Commas), "\"a;b\";1,5;x\ty\r\n");
  EXPECT_EQ(tools::csvRecord(fields, {'\t', false}), "a;b\t1,5\t\"x\ty\"\r\n");
  EXPECT_EQ(tools::numberCell(1234.5, Commas), "1234,5");
  // Written out in full, without an exponent.
  EXPECT_EQ(tools::numberCell(-1e-7, Points), "-0.0000001");
  const auto back = tools::readCsv("\"a;b\";1,5;x\ty\r\n", Commas);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].fields, fields);
}

class MasterInDialects : public ToolTest {};

// The master file through a spreadsheet of decimal commas and back: the
// import tells the dialect from the heading row.
TEST_F(MasterInDialects, AnExportWithDecimalCommasImportsIntoTheSameFile) {
  // The semicolon and the inch mark make this description need quotes and a doubled quote inside
  // them. The third below must keep enough digits to be read back as the same double.
  addMaster("M2", "M", "PIPE; 2\" STEEL", "FT", 10.25, 2.5);
  addMaster("L1", "L", "CARPENTER", "HR", 1.0 / 3.0, 123456.78);
  const ToolResult exported = tool({"export", "master", "--csv", "--decimal-comma", "--out", "master.csv"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string csv = readFile(at("master.csv"));
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "number;type;description;unit;quantity;amount;version");
  EXPECT_NE(csv.find("L1;L;CARPENTER;HR;0,3333333333333333;123456,78;"), std::string::npos) << csv;

  TempFolder other;
  std::filesystem::copy_file(at("master.csv"), other.path() / "master.csv");
  // No dialect option is given, so the heading row alone has to tell the semicolons and decimal
  // commas.
  const ToolResult imported = runKostra(other.path(), {"import", "master", "--csv", "master.csv"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // Both folders are exported in the default dialect, so a value changed on the way through the
  // decimal commas shows up as a difference.
  EXPECT_EQ(runKostra(other.path(), {"export", "master", "--csv"}).out, tool({"export", "master", "--csv"}).out);
}

}  // namespace
}  // namespace kostra::testing
