/*
 * Prints the report of one cost type for estimate 10001 and compares the page line by line and
 * column by column. Each test stores estimate lines, sets the type and the rates, calls CTYRPT,
 * and then reads the captured printout together with the rates and the applied amount that the
 * report leaves in the program's fields. The expected sums follow one path: amount times one plus
 * the direct rate, extended by the quantities, then the burdens on the type total. Other tests
 * cover page breaks, odd records, unprintable values and a stop from the keyboard.
 */
#include "reports/procedures/costs_by_type.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/procedures/estimate_report_fixture.h"

namespace kostra::testing {
namespace {

constexpr int HeadingLines = 11;
constexpr int BodyLength = 51;

class CostsByTypeTest : public EstimateReportTest {
 protected:
  // Page lines of the body, counted from 1 below the heading.
  static std::string body(const std::vector<std::string>& page, int line) {
    // Uses at(), so a line beyond the page throws and fails the test instead of reading outside
    // the vector.
    return page.at(static_cast<size_t>(HeadingLines + line - 1));
  }
  // The non-blank body lines of every page, in print order, without their trailing blanks.
  std::vector<std::string> bodies() const {
    // Blank lines are dropped, so an index into the result counts printed lines and not positions
    // on the page. The line that holds only the DC2 code is not blank and is counted where it
    // appears.
    std::vector<std::string> out;
    for (int p = 1; p <= pages(); ++p) {
      const std::vector<std::string> lines = page(p);
      for (int i = 1; i <= BodyLength; ++i)
        if (!trimmed(body(lines, i)).empty()) out.push_back(trimmed(body(lines, i)));
    }
    return out;
  }
  // The estimate's rates, a description for each type, and the type to print.
  void chooseType(std::string_view type) {
    // Each letter has a direct rate, a description and a burden of its own, all different, so a
    // value taken from the wrong type shows in the result.
    NamesFile& n = k->BNM;
    n.DE1 = 0.1, n.DL1 = 0.2, n.DM1 = 0.3, n.DO1 = 0.4, n.DS1 = 0.5;
    n.DE2 = "EQUIPMENT OVERHEAD", n.DL2 = "LABOR TAXES", n.DM2 = "MATERIAL HANDLING", n.DO2 = "OTHER",
    n.DS2 = "SUBCONTRACT BOND";
    n.NAMEBRDN = 0.01, n.NAMLBRDN = 0.02, n.NAMMBRDN = 0.03, n.NAMOBRDN = 0.04, n.NAMSBRDN = 0.05;
    k->SELTYPE = type;
    k->TYPAPPLIED = 0;  // as the prompt leaves it
  }
};

TEST_F(CostsByTypeTest, TypeTotalWithItsBurdensThroughTheWholeReport) {
  NamesFile& n = k->BNM;
  n.NAMABRDN = 0.05;
  n.NAMMBRDN = 0.10;
  n.DM1 = 0.25;
  n.DM2 = "MATERIAL HANDLING";
  // The labor rates are set although type M is printed: neither 0.30 nor 0.50 may have any effect
  // on the page.
  n.DL1 = 0.30;
  n.NAMLBRDN = 0.50;
  k->SELTYPE = "M";
  // Estimates 10000 and 10002 lie on either side of the one printed. A report that began too early
  // or read on too far would show their lines or add their M costs.
  addLine("1", 1, "B", "NEIGHBOUR BEFORE", "EA", 1, 1, "10000");
  addLine("1", 2, "M", "NEIGHBOUR LINE", "EA", 1, 1, "10000");
  addLine("1", 1, "B", "FRAMING", "LS", 1, 5000);
  addLine("1", 2, "L", "CARPENTER", "HR", 10, 30);
  // The line behind most of the expected numbers: 80 x 1.25 = 100 a unit, and 10 units make 1000.
  // Both burdens are taken on that 1000, 5% giving 50 and 10% giving 100, so the total is 1150 and
  // not a compounded 1155.
  addLine("1", 3, "M", "LUMBER", "BF", 10, 80);
  addLine("2", 1, "B", "PAINTING", "LS", 1, 900);
  addLine("2", 2, "L", "PAINTER", "HR", 5, 25);
  addLine("1", 1, "B", "NEIGHBOUR AFTER", "EA", 1, 1, "10002");
  addLine("1", 2, "M", "NEIGHBOUR LINE", "EA", 1, 1, "10002");

  CTYRPT(*k);

  ASSERT_EQ(pages(), 1);
  const std::vector<std::string> expected = {
      // Heading.
      "\x0F",
      "",
      "",
      placed({{1, "Estimate No."}, {14, "10001"}, {34, "* * *  ESTIMATED COSTS BY"}, {60, "M"}, {62, "TYPE  * * *"},
              {89, " 3/07/26"}}),
      "",
      placed({{3, padded("NEW GARAGE", 35)}}),
      placed({{3, padded("FOR THE SMITH FAMILY", 40)}}),
      std::string(97, '='),
      placed({{1, "ITEM"}, {74, "--- ESTIMATED TOTALS ---"}}),
      placed({{1, "ORDR"}, {7, "TYP"}, {12, "DESCRIPTION"}, {36, "UNIT"}, {46, "QUANTITY"}, {61, "AMOUNT"},
              {75, "QUANTITY"}, {89, "EXTENSION"}}),
      std::string(97, '='),
      // The items: the M line of the first, none in the second.
      placed({{1, "1   "}, {8, "B"}, {12, padded("FRAMING", 20)}, {36, "LS  "}, {55, padded("", 13)},
              ending(82, "1.0000")}),
      placed({ending(4, "3"), {8, "M"}, {14, padded("LUMBER", 20)}, {36, "BF  "}, ending(53, "10.0000"),
              ending(67, "100.0000"), ending(82, "10.00"), ending(97, "1000.00")}),
      placed({{20, "* *  ITEM TOTAL"}, ending(97, "1000.00")}),
      "",
      placed({{1, "2   "}, {8, "B"}, {12, padded("PAINTING", 20)}, {36, "LS  "}, {55, padded("", 13)},
              ending(82, "1.0000")}),
      placed({{20, "* *  ITEM TOTAL"}, ending(97, "0.00")}),
      "",
      // Totals block.
      "",
      placed({{20, "* * *  TOTAL DIRECT"}, {40, "M"}, {42, "COSTS"}, ending(97, "1000.00")}),
      "",
      placed({ending(32, "5.00"), {34, "% BURDEN ON ALL DIRECT COSTS"}, ending(97, "50.00")}),
      placed({ending(32, "10.00"), {34, "% BURDEN ON"}, {47, "M"}, {50, "TYPE COSTS"}, ending(97, "100.00")}),
      "",
      placed({{27, "TOTAL"}, ending(97, "1150.00")}),
      std::string(97, '='),
      "",
      placed({{19, "Direct Burden applied:"}, {43, padded("MATERIAL HANDLING", 30)}, {77, "0.2500"},
              ending(97, "200.00")}),  // 1000.00 - 1000.00 / 1.25
      "\x12",
  };
  const std::vector<std::string> printedPage = page(1);
  // Lines after the expected ones must be empty, so nothing may follow the DC2 that ends the
  // block.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(printedPage[i], expected[i]) << "page line " << i + 1;
  for (size_t i = expected.size(); i < printedPage.size(); ++i)
    EXPECT_EQ(printedPage[i], "") << "page line " << i + 1;

  EXPECT_DOUBLE_EQ(k->DIRRATE, 0.25);
  EXPECT_EQ(k->DIRDESC.trimmed(), "MATERIAL HANDLING");
  EXPECT_DOUBLE_EQ(k->TYPRATE, 0.10);
  EXPECT_DOUBLE_EQ(k->TYPAPPLIED, 200.0);
  EXPECT_EQ(printed().substr(0, 2), "\r\x0F");
  // One page has to send exactly a page's worth of line feeds, so that the next one would start at
  // the top of the paper.
  EXPECT_EQ(lineFeedsOf(printed()), PageLength);
  EXPECT_EQ(tp.printer.jobs.front().pageLength, PageLength);
}

// Each letter takes its own rates and description; any other letter gives
// zero rates, no description and no cost lines.
TEST_F(CostsByTypeTest, TheChosenTypeGivesItsRatesAndOnlyItsLines) {
  addLine("1", 1, "B", "ALL TYPES", "EA", 1, 100);
  // One cost line for each letter, at orders 2 to 6 under the same item. Quantity 1 and amount 10
  // make the printed cost show the rate directly.
  const char* letters[] = {"E", "L", "M", "O", "S"};
  for (int i = 0; i < 5; ++i) addLine("1", 2 + i, letters[i], std::string("LINE ") + letters[i], "EA", 1, 10);

  struct Case {
    const char* type;
    double directRate;
    const char* description;
    double typeRate;
    const char* rateText;
    // Null for a letter that is no cost type; the test then expects no cost line and zero totals.
    const char* burdened;   // its one line: 10 x (1 + rate)
    const char* applied;
  };
  const Case cases[] = {
      {"E", 0.1, "EQUIPMENT OVERHEAD", 0.01, "0.1000", "11.0000", "1.00"},
      {"L", 0.2, "LABOR TAXES", 0.02, "0.2000", "12.0000", "2.00"},
      {"M", 0.3, "MATERIAL HANDLING", 0.03, "0.3000", "13.0000", "3.00"},
      {"O", 0.4, "OTHER", 0.04, "0.4000", "14.0000", "4.00"},
      {"S", 0.5, "SUBCONTRACT BOND", 0.05, "0.5000", "15.0000", "5.00"},
      {"X", 0.0, "", 0.0, "0.0000", nullptr, "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Drops the job of the case before, so that page(1) is read from this run.
    tp.printer.jobs.clear();
    chooseType(c.type);

    CTYRPT(*k);

    EXPECT_DOUBLE_EQ(k->DIRRATE, c.directRate);
    EXPECT_EQ(k->DIRDESC.trimmed(), c.description);
    EXPECT_DOUBLE_EQ(k->TYPRATE, c.typeRate);
    const std::vector<std::string> lines = page(1);
    EXPECT_EQ(columns(lines[3], 60, 60), c.type);
    EXPECT_EQ(columns(body(lines, 1), 12, 31), padded("ALL TYPES", 20));
    const int costLines = c.burdened ? 1 : 0;
    if (costLines) {
      EXPECT_EQ(columns(body(lines, 2), 8, 33),
                columns(placed({{8, c.type}, {14, std::string("LINE ") + c.type}}), 8, 33));
      EXPECT_EQ(columns(body(lines, 2), 56, 67), inField(12, c.burdened));
      // The quantities are 1, so the extension is the unit cost with two decimals in place of
      // four: "11.0000" is cut to "11.00".
      EXPECT_EQ(columns(body(lines, 2), 84, 97), inField(14, std::string(c.burdened).substr(0, 5)));
    }
    const std::string typeTotal = c.burdened ? std::string(c.burdened).substr(0, 5) : "0.00";
    EXPECT_EQ(body(lines, 2 + costLines), placed({{20, "* *  ITEM TOTAL"}, ending(97, typeTotal)}));
    const int block = 4 + costLines;
    EXPECT_EQ(body(lines, block + 1),
              placed({{20, "* * *  TOTAL DIRECT"}, {40, c.type}, {42, "COSTS"}, ending(97, typeTotal)}));
    EXPECT_EQ(columns(body(lines, block + 4), 47, 47), c.type);
    EXPECT_EQ(body(lines, block + 9), placed({{19, "Direct Burden applied:"}, {43, padded(c.description, 30)},
                                              {77, c.rateText}, ending(97, c.applied)}));
  }
}

// An item's first record of the chosen type stands in for a missing bid record. It prints as the
// item line with the error text, and its quantity is used, but its own amount is not priced.
TEST_F(CostsByTypeTest, FirstRecordThatIsNotABidRecordShowsErrorType) {
  k->SELTYPE = "M";
  addLine("1", 1, "M", "NO BID RECORD", "EA", 2, 10);   // read as the item's first record
  addLine("1", 2, "M", "NAILS", "LB", 3, 1);
  addLine("2", 1, "L", "LABOR FIRST", "HR", 1, 1);      // not of the type: passed over
  addLine("2", 2, "M", "GRAVEL", "TON", 4, 5);         // so this one opens the item

  CTYRPT(*k);

  const std::vector<std::string> lines = bodies();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], trimmed(placed({{1, "1"}, {8, "M"}, {12, padded("NO BID RECORD", 20)}, {36, "EA  "},
                                      {55, "ERROR TYPE!!!"}, ending(82, "2.0000")})));
  // NAILS alone: the quantity 2 of the opening record x 3 x 1 = 6.00. The second item has nothing
  // after the record that opens it, so its total is zero.
  EXPECT_EQ(columns(lines[1], 84, 97), inField(14, "6.00"));
  EXPECT_EQ(columns(lines[2], 83, 97), inField(15, "6.00"));
  EXPECT_EQ(lines[3], trimmed(placed({{1, "2"}, {8, "M"}, {12, padded("GRAVEL", 20)}, {36, "TON "},
                                      {55, "ERROR TYPE!!!"}, ending(82, "4.0000")})));
  EXPECT_EQ(columns(lines[4], 83, 97), inField(15, "0.00"));
  EXPECT_EQ(columns(lines[5], 83, 97), inField(15, "6.00"));  // the type total: NAILS alone
}

// A bid record later in an item (the forms allow one) is no cost of any
// type: it is neither printed nor priced nor added, whichever type is chosen.
TEST_F(CostsByTypeTest, BidRecordThatIsNotTheItemsFirstIsReadPast) {
  chooseType("E");
  addLine("1", 1, "B", "PAVING", "SY", 1, 9000);
  addLine("1", 2, "E", "ROLLER", "DAY", 2, 500);
  addLine("1", 3, "B", "ALT PAVING ADD", "SY", 250000, 2.5);
  addLine("1", 4, "E", "PAVER", "DAY", 1, 1000);
  addLine("2", 1, "B", "CURBS", "LF", 1, 100);

  CTYRPT(*k);

  EXPECT_FALSE(printedAnywhere("ALT PAVING ADD"));
  const std::vector<std::string> lines = bodies();
  // Two item lines, two cost lines and two item totals make six. The totals block adds seven that
  // are not blank, the last of them the DC2 code.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(columns(lines[1], 14, 33), padded("ROLLER", 20));
  EXPECT_EQ(columns(lines[2], 14, 33), padded("PAVER", 20));
  EXPECT_EQ(columns(lines[3], 83, 97), inField(15, "2200.00"));  // 2 x 550 + 1 x 1100
  EXPECT_EQ(columns(lines[4], 12, 31), padded("CURBS", 20));
  EXPECT_EQ(lines[6], trimmed(placed({{20, "* * *  TOTAL DIRECT"}, {40, "E"}, {42, "COSTS"}, ending(97, "2200.00")})));
  // Compared with a tolerance, because dividing by 1.1 is not exact in binary.
  EXPECT_NEAR(k->TYPAPPLIED, 200.0, 1e-9);  // 2200 - 2200 / 1.1
}

TEST_F(CostsByTypeTest, NegativeAndUnprintableValues) {
  k->SELTYPE = "E";
  // As a percentage this needs far more than the six columns of its field, so the field is filled
  // with asterisks.
  k->BNM.NAMABRDN = 1e300;
  addLine("1", 1, "B", "CREDITS", "LS", 1, 1);
  addLine("1", 2, "E", "RETURNED", "EA", 2, -10);
  addLine("2", 1, "B", "ODD", "LS", 1, 1);
  // Not a number spreads through every sum it enters: the line's extension, the type total and the
  // TOTAL. Each prints as asterisks over the full width of its field.
  addLine("2", 2, "E", "NOT A NUMBER", "EA", std::numeric_limits<double>::quiet_NaN(), 1);

  CTYRPT(*k);

  ASSERT_EQ(pages(), 1);
  const std::vector<std::string> lines = page(1);
  // An amount of -10 is expected as 10.0000, and its extension as 20.00, with no sign in these
  // columns.
  EXPECT_EQ(columns(body(lines, 2), 56, 67), inField(12, "10.0000"));
  EXPECT_EQ(columns(body(lines, 2), 69, 82), inField(14, "2.00"));
  EXPECT_EQ(columns(body(lines, 2), 84, 97), inField(14, "20.00"));
  EXPECT_EQ(columns(body(lines, 3), 83, 97), inField(15, "20.00"));
  EXPECT_EQ(columns(body(lines, 6), 43, 53), std::string(11, '*'));
  EXPECT_EQ(columns(body(lines, 6), 84, 97), std::string(14, '*'));
  EXPECT_EQ(columns(body(lines, 10), 83, 97), std::string(15, '*'));  // the type total
  EXPECT_EQ(columns(body(lines, 12), 27, 32), std::string(6, '*'));
  EXPECT_EQ(columns(body(lines, 15), 83, 97), std::string(15, '*'));  // TOTAL
  // The DC2 still stands on its own line at the end of the block, so the asterisks have not
  // changed the number of lines.
  EXPECT_EQ(body(lines, 19), "\x12");
}

TEST_F(CostsByTypeTest, EstimateWithoutRecordsPrintsItsHeadingAndZeroTotals) {
  chooseType("L");
  k->BNM.NAMABRDN = 0.05;
  // The only lines stored belong to the next estimate, so the report has a heading to print but no
  // record to read.
  addLine("1", 1, "B", "NEIGHBOUR", "EA", 1, 1000, "10002");
  addLine("1", 2, "L", "NEIGHBOUR LINE", "EA", 1, 1000, "10002");

  CTYRPT(*k);

  ASSERT_EQ(pages(), 1);
  EXPECT_FALSE(printedAnywhere("NEIGHBOUR"));
  EXPECT_FALSE(printedAnywhere("ITEM TOTAL"));
  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(columns(lines[3], 1, 18), "Estimate No. 10001");
  EXPECT_EQ(body(lines, 1), "");
  EXPECT_EQ(body(lines, 2), placed({{20, "* * *  TOTAL DIRECT"}, {40, "L"}, {42, "COSTS"}, ending(97, "0.00")}));
  EXPECT_EQ(body(lines, 4), placed({ending(32, "5.00"), {34, "% BURDEN ON ALL DIRECT COSTS"}, ending(97, "0.00")}));
  EXPECT_EQ(body(lines, 7), placed({{27, "TOTAL"}, ending(97, "0.00")}));
  EXPECT_EQ(body(lines, 10), placed({{19, "Direct Burden applied:"}, {43, padded("LABOR TAXES", 30)},
                                     {77, "0.2000"}, ending(97, "0.00")}));
  EXPECT_DOUBLE_EQ(k->TYPAPPLIED, 0);
}

TEST_F(CostsByTypeTest, TotalsBlockMovesWholeToANewPageWithTheHeading) {
  k->SELTYPE = "L";
  addLine("1", 1, "B", "ITEM", "EA", 1, 10);
  addCostLines("1", 2, 37);  // 1 + 37 + 2 body lines: 11 left for the 12 of the block

  CTYRPT(*k);

  ASSERT_EQ(pages(), 2);
  const std::vector<std::string> first = page(1);
  const std::vector<std::string> second = page(2);
  EXPECT_EQ(body(first, 39), placed({{20, "* *  ITEM TOTAL"}, ending(97, "37.00")}));
  for (int line = 41; line <= BodyLength; ++line) EXPECT_EQ(body(first, line), "") << "body line " << line;
  // The whole heading is repeated, its condensed print code included.
  EXPECT_EQ(std::vector<std::string>(second.begin(), second.begin() + HeadingLines),
            std::vector<std::string>(first.begin(), first.begin() + HeadingLines));
  EXPECT_EQ(body(second, 2), placed({{20, "* * *  TOTAL DIRECT"}, {40, "L"}, {42, "COSTS"}, ending(97, "37.00")}));
  EXPECT_EQ(body(second, 11), "\x12");
}

TEST_F(CostsByTypeTest, TotalsBlockPrintsOnThePageWhenItFits) {
  k->SELTYPE = "L";
  addLine("1", 1, "B", "ITEM", "EA", 1, 10);
  addCostLines("1", 2, 36);  // 12 left

  CTYRPT(*k);

  ASSERT_EQ(pages(), 1);
  EXPECT_EQ(body(page(1), 50), "\x12");
}

struct StopCase {
  int atClockCall;  // the clock is read at the start and after each record
  size_t linesPrinted;
};

// Takes the fixture and its helpers from CostsByTypeTest and adds the parameter, so each StopCase
// runs as a test of its own.
class CostsByTypeStopTest : public CostsByTypeTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CostsByTypeStopTest, StoppedReportPrintsNoTotals) {
  // Puts Ctrl+Esc in the keyboard queue at the chosen clock reading. The stop thus comes at a
  // known record, whatever the speed of the machine.
  watchClock([this](int call) {
    if (call == GetParam().atClockCall) keys().push(key::CtrlEsc);
  });
  k->SELTYPE = "L";
  // Six records, four in the first item and two in the second. With the reading at the start, the
  // clock calls run from 1 to 7.
  addLine("1", 1, "B", "ITEM ONE", "EA", 1, 10);
  addCostLines("1", 2, 3);
  addLine("2", 1, "B", "ITEM TWO", "EA", 1, 10);
  addCostLines("2", 2, 1);

  CTYRPT(*k);

  ASSERT_EQ(pages(), 1);
  EXPECT_EQ(bodies().size(), GetParam().linesPrinted);
  EXPECT_FALSE(printedAnywhere("TOTAL DIRECT"));
  // No totals block, but condensed print is turned off: DC2 is the last byte, once.
  EXPECT_EQ(printed().find('\x12'), printed().size() - 1);
  EXPECT_TRUE(tp.printer.jobs.front().closed);
}

INSTANTIATE_TEST_SUITE_P(AtEachKindOfBand, CostsByTypeStopTest,
                         ::testing::Values(StopCase{2, 1},    // the first item line
                                           StopCase{3, 2},    // a cost line
                                           StopCase{6, 5},    // the item total
                                           StopCase{7, 7}));  // the last record

// A discount: the rates and burdens print with their sign in their columns.
TEST_F(CostsByTypeTest, ADiscountPrintsWithItsSign) {
  chooseType("L");
  NamesFile& n = k->BNM;
  n.NAMABRDN = -0.05;
  n.NAMLBRDN = -0.05;
  // The cost becomes 100 x 0.95 = 95.00. Each burden of -5% is then -4.75, and the burden applied
  // is 95 - 95 / 0.95 = -5.00.
  n.DL1 = -0.05;
  addLine("1", 1, "B", "BID", "EA", 1, 100);
  addLine("1", 2, "L", "LABOR", "HR", 1, 100);  // 95.00 with the discount within
  CTYRPT(*k);
  std::vector<std::string> totals;
  // Keeps the two burden lines and the applied line, in print order, wherever they stand on the
  // page.
  for (const std::string& line : bodies())
    if (line.find("% BURDEN ON") != std::string::npos || line.find("Direct Burden applied") != std::string::npos)
      totals.push_back(line);
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(columns(totals[0], 27, 32), " -5.00");
  EXPECT_EQ(columns(totals[0], 83, 97), inField(15, "-4.75"));
  EXPECT_EQ(columns(totals[1], 27, 32), " -5.00");
  EXPECT_EQ(columns(totals[1], 83, 97), inField(15, "-4.75"));
  // The rate field has six columns, and "-0.0500" would need seven, so the zero before the point
  // gives way to the sign.
  EXPECT_EQ(columns(totals[2], 77, 82), "-.0500");
  EXPECT_EQ(columns(totals[2], 84, 97), inField(14, "-5.00"));
}

}  // namespace
}  // namespace kostra::testing
