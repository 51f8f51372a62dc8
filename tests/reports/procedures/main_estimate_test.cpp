#include "reports/procedures/main_estimate.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/procedures/estimate_figures.h"
#include "reports/procedures/estimate_totals.h"
#include "reports/procedures/estimate_report_fixture.h"

namespace kostra::testing {
namespace {

// A page of 66 lines consists of these 10, a body of 52 and a footer of 4.
constexpr int HeadingLines = 10;

class MainEstimateTest : public EstimateReportTest {
 protected:
  // Page lines of the body, counted from 1 below the heading.
  static std::string body(const std::vector<std::string>& page, int line) {
    return page.at(static_cast<size_t>(HeadingLines + line - 1));
  }
  // What a body line shows: the description of an item line (from column 12)
  // or of a cost line (from column 14), or "ITEM TOTALS".
  static std::string described(const std::string& line) {
    // The totals line is tested first, because its column 12 is blank and it would otherwise be
    // read as a cost line. For the rest column 12 decides: an item's description starts there,
    // while a cost line has a blank. Descriptions used with this helper must therefore not begin
    // with a blank.
    if (columns(line, 57, 74) == "* * *  ITEM TOTALS") return "ITEM TOTALS";
    return trimmed(line.size() > 11 && line[11] != ' ' ? columns(line, 12, 31) : columns(line, 14, 33));
  }
  // Ends at the totals block, whose lines would otherwise be read as descriptions. A report
  // stopped early has no such block, and then every nonblank body line is returned.
  std::vector<std::string> describedLines() const {
    std::vector<std::string> out;
    for (const std::string& line : bodies()) {
      if (columns(line, 16, 33) == "* * *  TOTAL ITEMS") break;
      out.push_back(described(line));
    }
    return out;
  }
  // The body lines of every page, in print order, without their trailing blanks.
  std::vector<std::string> bodies() const {
    // Blank lines are dropped, so positions in this list are not body line numbers.
    std::vector<std::string> out;
    for (int p = 1; p <= pages(); ++p) {
      const std::vector<std::string> lines = page(p);
      for (int i = HeadingLines; i < HeadingLines + 52; ++i)
        if (!trimmed(lines[static_cast<size_t>(i)]).empty()) out.push_back(trimmed(lines[static_cast<size_t>(i)]));
    }
    return out;
  }
};

// --- The whole report ------------------------------------------------------

TEST_F(MainEstimateTest, WorkedExamplePrintsEveryFigureAtItsColumns) {
  // The L rate turns the amount of 10.00 into 11.0000, and the quantity of 3 for 2 units gives
  // 6.00, so the line costs 66.00. The indirect burdens are 5% of 66.00, 2% of the bid of 200.00
  // and 20% of the L costs: 3.30 + 4.00 + 13.20 = 20.50. That makes 86.50 in all and a net of
  // 113.50.
  NamesFile& n = k->BNM;
  n.DL1 = 0.10;
  n.DL2 = "LABOR BURDEN";
  n.DE2 = "EQUIPMENT";
  n.NAMABRDN = 0.05;
  n.NAMBBRDN = 0.02;
  n.NAMLBRDN = 0.20;
  addLine("1", 1, "B", "FOUNDATION", "EA", 2, 100.00);
  addLine("1", 2, "L", "FORM WORK", "HR", 3, 10.00);

  ALESTR(*k);

  ASSERT_EQ(pages(), 1);
  const std::vector<std::string> expected = {
      // Heading.
      "\x0F",
      "",
      "",
      placed({{1, "No."}, {5, "10001"}, {51, "* * *  MAIN ESTIMATE  * * *"}, {119, " 3/07/26"}}),
      placed({{5, padded("NEW GARAGE", 35)}}),
      placed({{5, padded("FOR THE SMITH FAMILY", 40)}}),
      std::string(126, '='),
      placed({{1, "ITEM"}, {71, "----  ESTIMATED COSTS  ----"}, {105, "-----  BID AMOUNTS ---"}}),
      placed({{1, "ORDR"}, {7, "TYP"}, {12, "DESCRIPTION"}, {36, "UNIT"}, {46, "QUANTITY"}, {61, "AMOUNT"},
              {75, "QUANTITY"}, {88, "EXTENSIONS"}, {105, "AMOUNT"}, {117, "EXTENSIONS"}}),
      std::string(126, '='),
      // Item line, cost line, item totals.
      placed({{1, "1   "}, {8, "B"}, {12, padded("FOUNDATION", 20)}, {36, "EA  "}, {54, padded("", 13)},
              ending(82, "2.0000"), ending(110, "100.0000"), ending(126, "200.00")}),
      placed({ending(4, "2"), {8, "L"}, {14, padded("FORM WORK", 20)}, {36, "HR  "}, ending(53, "3.0000"),
              ending(66, "11.0000"), ending(82, "6.00"), ending(97, "66.00")}),
      placed({{57, "* * *  ITEM TOTALS"}, ending(97, "66.00"), ending(126, "200.00")}),
      "",
      // Totals block.
      "",
      placed({{16, "* * *  TOTAL ITEMS"}, ending(97, "66.00"), ending(126, "200.00")}),
      "",
      placed({{16, "INDIRECT BURDENS:"}}),
      placed({{26, "ALL DIRECT COSTS:"}, ending(52, "5.00"), {54, "%"}, ending(74, "66.00"), ending(97, "3.30")}),
      placed({{32, "BID AMOUNT:"}, ending(52, "2.00"), {54, "%"}, ending(74, "200.00"), ending(97, "4.00")}),
      placed({{35, "E COSTS:"}, ending(52, "0.00"), {54, "%"}, ending(74, "0.00"), ending(97, "0.00")}),
      placed({{35, "L COSTS:"}, ending(52, "20.00"), {54, "%"}, ending(74, "66.00"), ending(97, "13.20")}),
      placed({{35, "M COSTS:"}, ending(52, "0.00"), {54, "%"}, ending(74, "0.00"), ending(97, "0.00")}),
      placed({{35, "O COSTS:"}, ending(52, "0.00"), {54, "%"}, ending(74, "0.00"), ending(97, "0.00")}),
      placed({{35, "S COSTS:"}, ending(52, "0.00"), {54, "%"}, ending(74, "0.00"), ending(97, "0.00")}),
      "",
      placed({{16, "* * *  ESTIMATE TOTALS"}, ending(97, "86.50"), ending(126, "200.00")}),
      "",
      placed({{16, "* * *  NET"}, ending(126, "113.50")}),
      std::string(126, '='),
      "",
      placed({{2, "DIRECT BURDENS APPLIED:  E Type"}, {36, padded("EQUIPMENT", 30)}, {69, "0.0000"},
              ending(97, "0.00")}),
      placed({{27, "L Type"}, {36, padded("LABOR BURDEN", 30)}, {69, "0.1000"}, ending(97, "6.00")}),
      placed({{27, "M Type"}, {36, padded("", 30)}, {69, "0.0000"}, ending(97, "0.00")}),
      placed({{27, "O Type"}, {36, padded("", 30)}, {69, "0.0000"}, ending(97, "0.00")}),
      placed({{27, "S Type"}, {36, padded("", 30)}, {69, "0.0000"}, ending(97, "0.00")}),
      "",
      "\x12",
  };
  const std::vector<std::string> printedPage = page(1);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(printedPage[i], expected[i]) << "page line " << i + 1;
  for (size_t i = expected.size(); i < printedPage.size(); ++i)
    EXPECT_EQ(printedPage[i], "") << "page line " << i + 1;

  // The run keeps the type totals and the burdens within them.
  EXPECT_DOUBLE_EQ(k->LTOTAL, 66.00);
  // The expected value uses the formula itself rather than 6.00, because the subtraction of two
  // rounded numbers may miss 6 by more than the few last-place units this comparison allows.
  EXPECT_DOUBLE_EQ(k->LAPPLIED, 66.00 - 66.00 / 1.10);
  EXPECT_EQ(k->ETOTAL + k->MTOTAL + k->OTOTAL + k->STOTAL, 0.0);
  EXPECT_EQ(k->EAPPLIED + k->MAPPLIED + k->OAPPLIED + k->SAPPLIED, 0.0);
  EXPECT_DOUBLE_EQ(k->DIRRATE, 0.10);  // the rate of the last record's type

  // The bytes: a leading CR, SI opening the heading, the block ending in DC2,
  // no form feed, 66 lines.
  EXPECT_EQ(printed().substr(0, 2), "\r\x0F");
  EXPECT_NE(printed().find("\x12\r\n\r"), std::string::npos);
  EXPECT_EQ(printed().find('\f'), std::string::npos);
  EXPECT_EQ(lineFeedsOf(printed()), PageLength);
  EXPECT_EQ(tp.printer.jobs.front().pageLength, PageLength);
  EXPECT_TRUE(tp.printer.jobs.front().closed);
}

// Each figure is held as printed: later steps add and multiply the rounded
// values, so the totals are the sums of what the reader sees.
TEST_F(MainEstimateTest, LaterFiguresUseThePrintedValues) {
  k->BNM.DM1 = 0.125;       // 8.8933 x 1.125 = 10.0049625, held 10.0050
  k->BNM.NAMABRDN = 0.333;
  addLine("1", 1, "B", "ITEM", "EA", 1.5, 0.333);        // bid 0.4995, held 0.50
  addLine("1", 2, "M", "NAILS", "LB", 3.333, 8.8933);    // line quantity 4.9995, held 5.00
  addLine("1", 3, "M", "SCREWS", "LB", 3.333, 8.8933);

  ALESTR(*k);

  const std::vector<std::string> lines = page(1);
  // Both cost lines have the same figures, so their sum shows whether rounding happened before
  // adding.
  for (int cost = 2; cost <= 3; ++cost) {
    EXPECT_EQ(columns(body(lines, cost), 55, 66), "     10.0050");
    EXPECT_EQ(columns(body(lines, cost), 69, 82), "          5.00");
    EXPECT_EQ(columns(body(lines, cost), 84, 97), "         50.03");  // 5.00 x 10.0050, not 50.02
  }
  EXPECT_EQ(columns(body(lines, 1), 113, 126), "          0.50");
  // 50.03 + 50.03. Carried without rounding, each line would be about 50.0198 and the sum would
  // print as 100.04.
  EXPECT_EQ(columns(body(lines, 4), 83, 97), "         100.06");
  // The totals block starts on body line 6.
  EXPECT_EQ(columns(body(lines, 7), 83, 97), "         100.06");
  EXPECT_EQ(columns(body(lines, 7), 112, 126), "           0.50");
  EXPECT_EQ(columns(body(lines, 10), 47, 52), " 33.30");
  EXPECT_EQ(columns(body(lines, 10), 83, 97), "          33.32");  // 100.06 x 0.333 = 33.31998
  // 100.06 + 33.32, again the sum of two printed figures; no other burden rate is set.
  EXPECT_EQ(columns(body(lines, 18), 83, 97), "         133.38");
  EXPECT_EQ(columns(body(lines, 20), 111, 126), "         -132.88");  // 0.50 - 133.38
  EXPECT_DOUBLE_EQ(k->MTOTAL, 100.06);
}

TEST_F(MainEstimateTest, ItemWithOnlyItsBidRecordShowsACostTotalOfZero) {
  // With no cost line to trigger them, the item totals must still appear, and the cost shows as
  // 0.00 rather than blank.
  addLine("7", 1, "B", "CLEAN UP", "LS", 1, 250);

  ALESTR(*k);

  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(trimmed(body(lines, 1)),
            trimmed(placed({{1, "7"}, {8, "B"}, {12, "CLEAN UP"}, {36, "LS"}, ending(82, "1.0000"),
                            ending(110, "250.0000"), ending(126, "250.00")})));
  EXPECT_EQ(body(lines, 2), placed({{57, "* * *  ITEM TOTALS"}, ending(97, "0.00"), ending(126, "250.00")}));
  EXPECT_EQ(body(lines, 3), "");
  EXPECT_EQ(columns(body(lines, 5), 83, 97), "           0.00");
  EXPECT_EQ(columns(body(lines, 5), 112, 126), "         250.00");
}

// A bid of 0 leaves its extension blank on the item line and the item totals.
TEST_F(MainEstimateTest, ZeroBidExtensionIsBlank) {
  addLine("1", 1, "B", "ALLOWANCE", "LS", 1, 0);
  addLine("1", 2, "O", "PERMIT", "EA", 1, 80);

  ALESTR(*k);

  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(columns(body(lines, 1), 113, 126), padded("", 14));
  EXPECT_EQ(body(lines, 1).size(), 126u);  // sent with the blanks of its layout
  // The empty extension is still sent as 14 blanks, which is why the expected line names them
  // although nothing is visible there.
  EXPECT_EQ(body(lines, 3), placed({{57, "* * *  ITEM TOTALS"}, ending(97, "80.00"), {113, padded("", 14)}}));
  EXPECT_EQ(columns(body(lines, 6), 112, 126), "           0.00");  // the total bid is never blank
}

// --- Types and signs -------------------------------------------------------

TEST_F(MainEstimateTest, FirstRecordOfAnotherTypeIsTheBidRecordWithTypeError) {
  // The rate for E is set to show that it is not applied to a bid record: the bid extension below
  // is 2 x 300 = 600.00, not 900.00.
  k->BNM.DE1 = 0.50;
  addLine("1", 1, "E", "CRANE", "DAY", 2, 300);  // taken as the bid record
  addLine("1", 2, "L", "OPERATOR", "HR", 8, 10);
  addLine("2", 1, "B", "SITE WORK", "LS", 1, 50);

  ALESTR(*k);

  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(columns(body(lines, 1), 1, 66),
            placed({{1, "1   "}, {8, "E"}, {12, padded("CRANE", 20)}, {36, "DAY "}, {54, "TYPE ERROR!!!"}}));
  EXPECT_EQ(columns(body(lines, 1), 113, 126), "        600.00");
  EXPECT_EQ(columns(body(lines, 2), 1, 4), "   2");  // the L line follows as a cost line
  EXPECT_EQ(columns(body(lines, 5), 54, 66), padded("", 13));  // a B record: no error
  // 8 hours at 10 for each of the 2 units of the first item. The second item has only its bid
  // record and adds no cost.
  EXPECT_EQ(columns(body(lines, 9), 83, 97), "         160.00");   // total cost: the L line alone
  EXPECT_EQ(columns(body(lines, 9), 112, 126), "         650.00");  // total bid: 600 + 50
  EXPECT_EQ(k->ETOTAL, 0.0);
  EXPECT_EQ(k->EAPPLIED, 0.0);  // nothing of type E among the costs
}

TEST_F(MainEstimateTest, NegativeAmountsPrintWithoutSignExceptNet) {
  // The signs are lost only in print. The E line comes to -20, and with 100 for the gravel the
  // cost is 80; adding the printed 20.00 instead would give 120.
  addLine("1", 1, "B", "CREDIT", "LS", 1, -20);
  addLine("1", 2, "E", "RETURNED PUMP", "EA", 2, -10);
  addLine("1", 3, "M", "GRAVEL", "TON", 1, 100);

  ALESTR(*k);

  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(columns(body(lines, 1), 99, 110), "     20.0000");
  EXPECT_EQ(columns(body(lines, 1), 113, 126), "         20.00");
  EXPECT_EQ(columns(body(lines, 2), 55, 66), "     10.0000");
  EXPECT_EQ(columns(body(lines, 2), 84, 97), "         20.00");
  EXPECT_EQ(columns(body(lines, 4), 83, 97), "          80.00");
  EXPECT_EQ(columns(body(lines, 4), 113, 126), "         20.00");
  EXPECT_EQ(columns(body(lines, 7), 112, 126), "          20.00");  // total bid
  EXPECT_EQ(columns(body(lines, 12), 60, 74), "          20.00");  // E COSTS base
  EXPECT_EQ(columns(body(lines, 20), 111, 126), "         -100.00");  // NET: -20 - 80
  for (int line = 1; line <= 52; ++line) {
    if (line == 20) continue;
    EXPECT_EQ(body(lines, line).find('-'), std::string::npos) << "body line " << line;
  }
}

// --- Figures that do not fit ------------------------------------------------

TEST_F(MainEstimateTest, FiguresTooLongForTheirFieldsPrintAsterisks) {
  // Whether a figure fits depends on its own field. 12345678.0000 needs 13 places where the amount
  // has 12, but the extension 12345678.00 needs only 11 of its 14.
  addLine("1", 1, "B", "TOWER", "EA", 1, 12345678);       // 8 digits in ######0.0000
  addLine("1", 2, "S", "STEEL", "TON", 1234567, 1);       // 7 digits in #####0.0000
  addLine("1", 3, "S", "GLASS", "M2", 1, 1e11);           // 12 digits in ##########0.00

  ALESTR(*k);

  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(columns(body(lines, 1), 99, 110), std::string(12, '*'));
  EXPECT_EQ(columns(body(lines, 1), 113, 126), "   12345678.00");
  EXPECT_EQ(columns(body(lines, 2), 43, 53), std::string(11, '*'));
  EXPECT_EQ(columns(body(lines, 2), 69, 82), "    1234567.00");
  EXPECT_EQ(columns(body(lines, 3), 55, 66), std::string(12, '*'));
  // 100000000000.00 is 15 characters long, one more than this field holds; the total below has a
  // field of 15.
  EXPECT_EQ(columns(body(lines, 3), 84, 97), std::string(14, '*'));
  // Held as its value: the item total of 12 digits fits ###########0.00.
  EXPECT_EQ(columns(body(lines, 4), 83, 97), "100001234567.00");
}

TEST_F(MainEstimateTest, NotANumberAndHugeValuesPrintAsterisksToTheEnd) {
  // A NaN and an infinity spread through every sum they enter, so the totals must be unprintable
  // too. The test shows that the report nevertheless runs on to its last line.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  k->BNM.DL1 = nan;
  k->BNM.NAMABRDN = 1e300;
  addLine("1", 1, "B", "ODD", "EA", nan, 1);
  addLine("1", 2, "L", "NAN RATE", "HR", 1, 1);
  addLine("1", 3, "E", "HUGE", "EA", 1e300, inf);
  addLine("2", 1, "B", "PLAIN", "EA", 1, 5);

  ALESTR(*k);

  ASSERT_EQ(pages(), 1);
  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(columns(body(lines, 1), 71, 82), std::string(12, '*'));
  EXPECT_EQ(columns(body(lines, 1), 113, 126), std::string(14, '*'));
  EXPECT_EQ(columns(body(lines, 2), 55, 66), std::string(12, '*'));
  EXPECT_EQ(columns(body(lines, 3), 43, 53), std::string(11, '*'));
  EXPECT_EQ(columns(body(lines, 3), 84, 97), std::string(14, '*'));
  // The second item holds ordinary values and prints normally, although the totals before it could
  // not be shown.
  EXPECT_EQ(columns(body(lines, 6), 1, 31), placed({{1, "2   "}, {8, "B"}, {12, padded("PLAIN", 20)}}));
  // The totals block starts on body line 9.
  EXPECT_EQ(columns(body(lines, 10), 83, 97), std::string(15, '*'));    // total cost
  EXPECT_EQ(columns(body(lines, 10), 112, 126), std::string(15, '*'));  // total bid
  // The rate is multiplied by 100 for printing, which makes 1e300 the 1e302 noted here, far too
  // long for six columns.
  EXPECT_EQ(columns(body(lines, 13), 47, 52), std::string(6, '*'));     // 1e302 %
  EXPECT_EQ(columns(body(lines, 23), 111, 126), std::string(16, '*'));  // NET
  EXPECT_EQ(columns(body(lines, 27), 69, 74), std::string(6, '*'));     // L Type: the NaN rate
  EXPECT_EQ(columns(body(lines, 27), 84, 97), std::string(14, '*'));
  EXPECT_EQ(body(lines, 32), "\x12");
}

// --- Order and reading -----------------------------------------------------

TEST_F(MainEstimateTest, ItemsAndLinesPrintInKeyOrderWhateverTheEntryOrder) {
  // Item numbers are text, so 10 sorts before 2, while the order within an item is a number, so 2
  // comes before 10. The data holds both cases, entered out of sequence.
  addLine("2", 10, "M", "ITEM 2 ORDER 10", "EA", 1, 1);
  addLine("10", 2, "L", "ITEM 10 ORDER 2", "EA", 1, 1);
  addLine("2", 1, "B", "ITEM 2", "EA", 1, 1);
  addLine("1", 1, "B", "ITEM 1", "EA", 1, 1);
  addLine("10", 1, "B", "ITEM 10", "EA", 1, 1);
  addLine("2", 2, "E", "ITEM 2 ORDER 2", "EA", 1, 1);

  ALESTR(*k);

  EXPECT_EQ(describedLines(), (std::vector<std::string>{"ITEM 1", "ITEM TOTALS", "ITEM 10", "ITEM 10 ORDER 2",
                                                       "ITEM TOTALS", "ITEM 2", "ITEM 2 ORDER 2", "ITEM 2 ORDER 10",
                                                       "ITEM TOTALS"}));
}

TEST_F(MainEstimateTest, OtherEstimatesRecordsAreNeverPrinted) {
  // Records of the estimates just below and just above surround the wanted ones. Starting one
  // record too early or stopping one too late would print a neighbour or add its 1000 to a total.
  addLine("1", 1, "B", "BEFORE", "EA", 1, 1000, "10000");
  addLine("9", 2, "L", "BEFORE TOO", "EA", 1, 1000, "10000");
  addLine("1", 1, "B", "OURS", "EA", 1, 10);
  addLine("1", 2, "L", "OUR LINE", "EA", 1, 10);
  addLine("1", 1, "B", "AFTER", "EA", 1, 1000, "10002");
  addLine("1", 2, "M", "AFTER TOO", "EA", 1, 1000, "10002");

  ALESTR(*k);

  const std::vector<std::string> lines = bodies();
  // Protects the iterator arithmetic below, which needs at least four lines.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{
                trimmed(placed({{1, "1"}, {8, "B"}, {12, padded("OURS", 20)}, {36, "EA  "}, ending(82, "1.0000"),
                                ending(110, "10.0000"), ending(126, "10.00")})),
                trimmed(placed({ending(4, "2"), {8, "L"}, {14, padded("OUR LINE", 20)}, {36, "EA  "},
                                ending(53, "1.0000"), ending(66, "10.0000"), ending(82, "1.00"), ending(97, "10.00")})),
                trimmed(placed({{57, "* * *  ITEM TOTALS"}, ending(97, "10.00"), ending(126, "10.00")})),
                trimmed(placed({{16, "* * *  TOTAL ITEMS"}, ending(97, "10.00"), ending(126, "10.00")})),
            }));
  EXPECT_FALSE(printedAnywhere("BEFORE"));
  EXPECT_FALSE(printedAnywhere("AFTER"));
}

// The key does not tell the case of letters apart; a record whose number
// differs from the estimate's only in case sorts among its records and is
// passed over, while the estimate's later records still print.
TEST_F(MainEstimateTest, NumberDifferingOnlyInCaseIsPassedOver) {
  chooseEstimate("AB1");
  addLine("1", 1, "B", "ITEM", "EA", 1, 10);
  addLine("1", 2, "L", "LOWER CASE", "EA", 1, 1, "ab1");
  addLine("1", 3, "L", "UPPER CASE", "EA", 1, 1);

  ALESTR(*k);

  EXPECT_FALSE(printedAnywhere("LOWER CASE"));
  EXPECT_TRUE(printedAnywhere("UPPER CASE"));
}

TEST_F(MainEstimateTest, EstimateWithoutRecordsPrintsItsHeadingAndZeroTotals) {
  k->BNM.NAMABRDN = 0.05;
  // The neighbour gives the report a record to find beyond the empty estimate, and it must not be
  // taken.
  addLine("1", 1, "B", "NEIGHBOUR", "EA", 1, 1000, "10002");

  ALESTR(*k);

  ASSERT_EQ(pages(), 1);
  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(lines[3].substr(0, 9), "No. 10001");
  EXPECT_FALSE(printedAnywhere("NEIGHBOUR"));
  EXPECT_FALSE(printedAnywhere("ITEM TOTALS"));
  EXPECT_EQ(body(lines, 1), "");
  EXPECT_EQ(body(lines, 2), placed({{16, "* * *  TOTAL ITEMS"}, ending(97, "0.00"), ending(126, "0.00")}));
  EXPECT_EQ(body(lines, 5), placed({{26, "ALL DIRECT COSTS:"}, ending(52, "5.00"), {54, "%"}, ending(74, "0.00"),
                                    ending(97, "0.00")}));
  EXPECT_EQ(body(lines, 15), placed({{16, "* * *  NET"}, ending(126, "0.00")}));
  EXPECT_EQ(body(lines, 24), "\x12");
}

// --- Stop key and pages ----------------------------------------------------

// The clock is read once when the report starts and once after each record;
// a Ctrl+Esc typed at that moment stops the report at its next check.
struct StopCase {
  int atClockCall;
  std::vector<std::string> printed;
};

// Adds the test parameter to the fixture, so each stop case runs with its own records, keys and
// printer.
class MainEstimateStopTest : public MainEstimateTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(MainEstimateStopTest, StoppedReportPrintsNoTotals) {
  // The watcher must be in place before the report starts, because its call numbers include the
  // reading made at the start.
  watchClock([this](int call) {
    if (call == GetParam().atClockCall) keys().push(key::CtrlEsc);
  });
  addLine("1", 1, "B", "ITEM ONE", "EA", 1, 10);
  addCostLines("1", 2, 4);
  addLine("2", 1, "B", "ITEM TWO", "EA", 1, 10);
  addCostLines("2", 2, 1);

  ALESTR(*k);

  ASSERT_EQ(pages(), 1);  // filled out to 66 lines with its footer
  EXPECT_EQ(describedLines(), GetParam().printed);
  // describedLines() ends at a totals block and would hide one. Counting the nonblank body lines
  // as well proves that nothing follows the expected ones.
  EXPECT_EQ(bodies().size(), GetParam().printed.size());
  // No totals block, but condensed print is turned off: DC2 is the last byte, once.
  EXPECT_EQ(printed().find('\x12'), printed().size() - 1);
  // The report must have taken the Ctrl+Esc itself, not left it waiting.
  EXPECT_EQ(keys().left(), 0u);
  EXPECT_TRUE(tp.printer.jobs.front().closed);
}

// The key arrives when a record has been read, and the report stops after the next band it prints.
// At call 7 the record is ITEM TWO, which first brings out the totals of item 1, so its own line
// is missing. At call 8 the last cost line prints, but the totals of its item do not.
INSTANTIATE_TEST_SUITE_P(
    AtEachKindOfBand, MainEstimateStopTest,
    ::testing::Values(StopCase{2, {"ITEM ONE"}},                          // the first item line
                      StopCase{4, {"ITEM ONE", "LINE 2", "LINE 3"}},      // a cost line
                      StopCase{7, {"ITEM ONE", "LINE 2", "LINE 3", "LINE 4", "LINE 5", "ITEM TOTALS"}},  // item totals
                      StopCase{8, {"ITEM ONE", "LINE 2", "LINE 3", "LINE 4", "LINE 5", "ITEM TOTALS", "ITEM TWO",
                                   "LINE 2"}}));  // the last record

TEST_F(MainEstimateTest, TotalsBlockPrintsOnThePageWhenItFits) {
  // This is the exact limit: 28 of the 52 body lines are used, and the 24 left hold the whole
  // block, with its DC2 on the last body line.
  addLine("1", 1, "B", "ITEM", "EA", 1, 10);
  addCostLines("1", 2, 25);  // 1 + 25 + 2 body lines: 24 left

  ALESTR(*k);

  ASSERT_EQ(pages(), 1);
  const std::vector<std::string> lines = page(1);
  EXPECT_EQ(columns(body(lines, 30), 16, 33), "* * *  TOTAL ITEMS");
  EXPECT_EQ(body(lines, 52), "\x12");
}

TEST_F(MainEstimateTest, TotalsBlockMovesWholeToANewPage) {
  // One cost line more than the case that just fits leaves 23 lines for a block of 24, so the
  // block must not be split across the pages.
  addLine("1", 1, "B", "ITEM", "EA", 1, 10);
  addCostLines("1", 2, 26);  // 1 + 26 + 2 body lines: 23 left

  ALESTR(*k);

  ASSERT_EQ(pages(), 2);
  const std::vector<std::string> first = page(1);
  EXPECT_EQ(body(first, 28), placed({{57, "* * *  ITEM TOTALS"}, ending(97, "26.00"), ending(126, "10.00")}));
  for (int line = 30; line <= 52; ++line) EXPECT_EQ(body(first, line), "") << "body line " << line;
  const std::vector<std::string> second = page(2);
  // The clock does not move in this test, so the two headings agree in their dates as well.
  EXPECT_EQ(std::vector<std::string>(second.begin(), second.begin() + HeadingLines),
            std::vector<std::string>(first.begin(), first.begin() + HeadingLines));
  EXPECT_EQ(body(second, 1), "");
  EXPECT_EQ(body(second, 2), placed({{16, "* * *  TOTAL ITEMS"}, ending(97, "26.00"), ending(126, "10.00")}));
  EXPECT_EQ(body(second, 24), "\x12");
  for (int line = 25; line <= 52; ++line) EXPECT_EQ(body(second, line), "") << "body line " << line;
}

TEST_F(MainEstimateTest, EveryPageHasTheHeadingWithTheDateOfItsTime) {
  // The date changes while the report prints: after the 30th record.
  watchClock([this](int call) {
    // Falls while page 1 is printing: its heading is already out and keeps the old date, and the
    // later headings must read the new one. November has two digits, so the date fills the column
    // that is blank before the 3.
    if (call == 31) clock.time = {2026, 11, 1, 0, 0, 1};
  });
  addLine("1", 1, "B", "FIRST ITEM", "EA", 1, 10);
  addCostLines("1", 2, 60);
  addLine("2", 1, "B", "SECOND ITEM", "EA", 1, 10);
  addCostLines("2", 2, 20);

  ALESTR(*k);

  // 1 + 60 + 2 + 1 + 20 + 2 body lines, then the 24 of the totals block.
  ASSERT_EQ(pages(), 3);
  const std::string dates[] = {" 3/07/26", "11/01/26", "11/01/26"};
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    const std::vector<std::string> heading = {
        "\x0F",
        "",
        "",
        placed({{1, "No."}, {5, "10001"}, {51, "* * *  MAIN ESTIMATE  * * *"}, {119, dates[p - 1]}}),
        placed({{5, padded("NEW GARAGE", 35)}}),
        placed({{5, padded("FOR THE SMITH FAMILY", 40)}}),
        std::string(126, '='),
        placed({{1, "ITEM"}, {71, "----  ESTIMATED COSTS  ----"}, {105, "-----  BID AMOUNTS ---"}}),
        placed({{1, "ORDR"}, {7, "TYP"}, {12, "DESCRIPTION"}, {36, "UNIT"}, {46, "QUANTITY"}, {61, "AMOUNT"},
                {75, "QUANTITY"}, {88, "EXTENSIONS"}, {105, "AMOUNT"}, {117, "EXTENSIONS"}}),
        std::string(126, '='),
    };
    // Only the heading differs by date, so the ten lines are compared as a whole on every page.
    const std::vector<std::string> lines = page(p);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + HeadingLines), heading);
  }
  EXPECT_EQ(described(body(page(2), 1)), "LINE 53");  // page 1: the item line and 51 cost lines
  EXPECT_EQ(columns(body(page(3), 2), 16, 33), "* * *  TOTAL ITEMS");
}

// --- Burdens ---------------------------------------------------------------

// The burden within a type total T is T - T / (1 + rate); a rate of 0 leaves
// it 0 and a divisor of 0 gives a quotient of 0.
TEST(BurdenContainedTest, OfATotalThatIncludesIt) {
  struct Case {
    double total, rate, applied;
  };
  // With 125.00 at 0.25 the quotient is 125 / 1.25 = 100, so 25.00 of the total is burden. At -1
  // the divisor is 0, the quotient counts as 0, and the whole 100.00 is taken as burden. A
  // negative total gives a negative burden.
  const Case cases[] = {
      {66.00, 0.10, 6.00}, {125.00, 0.25, 25.00}, {100.00, 0.0, 0.0},
      {100.00, -1.0, 100.00}, {-110.00, 0.10, -10.00}, {0.0, 0.5, 0.0},
  };
  // A tolerance is needed because quotients such as 66 / 1.10 are not exact in binary.
  for (const Case& c : cases)
    EXPECT_NEAR(burdenContained(c.total, c.rate), c.applied, 1e-9) << c.total << " at " << c.rate;
  // An undefined rate must stay visible as NaN and not be caught by the rule for a divisor of 0.
  EXPECT_TRUE(std::isnan(burdenContained(100, std::numeric_limits<double>::quiet_NaN())));
}

// A discount: every rate, per cent and burden prints with its sign, in the
// columns it always has, so the paper agrees with the arithmetic.
TEST_F(MainEstimateTest, ADiscountPrintsWithItsSignInTheSameColumns) {
  NamesFile& n = k->BNM;
  n.NAMABRDN = -0.05;
  n.NAMBBRDN = -0.02;
  n.NAMLBRDN = -0.05;
  n.DL1 = -0.05;
  addLine("1", 1, "B", "BID", "EA", 1, 100);
  addLine("1", 2, "L", "LABOR", "HR", 1, 100);  // 95.00 with the discount within

  ALESTR(*k);

  const std::vector<std::string> lines = page(1);
  struct Burden {
    int line;
    const char *rate, *amount;
  };
  for (const Burden& b : {Burden{9, " -5.00", "-4.75"}, Burden{10, " -2.00", "-2.00"}, Burden{12, " -5.00", "-4.75"}}) {
    SCOPED_TRACE(b.line);
    const std::string burden = body(lines, b.line);
    EXPECT_EQ(columns(burden, 47, 54), std::string(b.rate) + " %");
    EXPECT_EQ(columns(burden, 83, 97), inField(15, b.amount));
  }
  EXPECT_EQ(columns(body(lines, 17), 83, 97), inField(15, "83.50"));  // ESTIMATE TOTALS: 95.00 - 11.50
  const std::string applied = body(lines, 23);
  EXPECT_EQ(columns(applied, 69, 74), "-.0500");
  EXPECT_EQ(columns(applied, 84, 97), inField(14, "-5.00"));  // 95.00 - 95.00 / 0.95
}

// The same figures as the totals window and `kostra totals` show them.
TEST(TotalsSheet, ADiscountShowsWithItsSignInTheSameColumns) {
  EstimateTotals t;
  t.indirect[EstimateTotals::AllDirect] = {"ALL DIRECT COSTS", -5, 95, -4.75};
  t.indirect[EstimateTotals::FirstType + 1] = {"L COSTS", -5, 95, -4.75};
  t.direct[1] = {'L', "", -0.05, 95, -5};
  t.direct[2] = {'M', "", 0.05, 95, 4.52};
  const std::vector<std::string> sheet = totalsSheet(t);
  auto rowOf = [&](std::string_view label) {
    for (const std::string& r : sheet)
      if (r.find(label) != std::string::npos) return r;
    return std::string();
  };
    EXPECT_EQ(columns(rowOf("ALL DIRECT COSTS"), 21, 60), " -5.00 %           95.00           -4.75");
  EXPECT_EQ(columns(rowOf("L COSTS"), 21, 60), " -5.00 %           95.00           -4.75");
  EXPECT_EQ(columns(rowOf("L Type"), 44, 76), "-.0500                      -5.00");
  EXPECT_EQ(columns(rowOf("M Type"), 44, 76), "0.0500                       4.52");
}

TEST_F(MainEstimateTest, EveryTypeIsPricedAndBurdenedWithItsOwnRates) {
  NamesFile& n = k->BNM;
  n.DE1 = 0.25;
  n.DM1 = 0.5;
  n.DO1 = -1;  // each O line comes to 0: nothing within
  n.DS1 = 1;
  n.NAMEBRDN = 0.01;
  n.NAMLBRDN = 0.02;
  n.NAMMBRDN = 0.03;
  n.NAMOBRDN = 0.04;
  n.NAMSBRDN = 0.05;
  for (StringField* d : {&n.DE2, &n.DL2, &n.DM2, &n.DO2, &n.DS2}) *d = d->name().substr(4);
  addLine("1", 1, "B", "ALL TYPES", "EA", 2, 0);
  addLine("1", 2, "E", "E", "EA", 1, 40);  // 50.0000 a unit, 100.00
  addLine("1", 3, "L", "L", "EA", 1, 10);  // 20.00
  addLine("1", 4, "M", "M", "EA", 1, 20);  // 60.00
  addLine("1", 5, "O", "O", "EA", 1, 30);  // 0.00
  addLine("1", 6, "S", "S", "EA", 1, 5);   // 20.00
  addLine("1", 7, "X", "NO TYPE", "EA", 1, 7);  // 14.00 in the costs, in no type

  ALESTR(*k);

  const std::vector<std::string> lines = page(1);
  // The totals block starts on body line 10.
  struct TypeLine {
    const char *rate, *base, *amount, *desc, *direct, *applied;
  };
  const TypeLine types[] = {
      {"1.00", "100.00", "1.00", "DE2", "0.2500", "20.00"},
      {"2.00", "20.00", "0.40", "DL2", "0.0000", "0.00"},
      {"3.00", "60.00", "1.80", "DM2", "0.5000", "20.00"},
      {"4.00", "0.00", "0.00", "DO2", "******", "0.00"},  // -1 has no room for its sign: never its magnitude
      {"5.00", "20.00", "1.00", "DS2", "1.0000", "10.00"},
  };
  for (int t = 0; t < 5; ++t) {
    SCOPED_TRACE(types[t].desc);
    const std::string burden = body(lines, 16 + t);
    EXPECT_EQ(columns(burden, 47, 52), inField(6, types[t].rate));
    EXPECT_EQ(columns(burden, 60, 74), inField(15, types[t].base));
    EXPECT_EQ(columns(burden, 83, 97), inField(15, types[t].amount));
    const std::string applied = body(lines, 27 + t);
    EXPECT_EQ(columns(applied, 36, 65), padded(types[t].desc, 30));
    EXPECT_EQ(columns(applied, 69, 74), types[t].direct);
    EXPECT_EQ(columns(applied, 84, 97), inField(14, types[t].applied));
  }
  EXPECT_EQ(columns(body(lines, 11), 83, 97), inField(15, "214.00"));  // total cost
  EXPECT_EQ(columns(body(lines, 22), 83, 97), inField(15, "218.20"));  // + 4.20 of type burdens
  EXPECT_DOUBLE_EQ(k->ETOTAL + k->LTOTAL + k->MTOTAL + k->OTOTAL + k->STOTAL, 200);
  EXPECT_DOUBLE_EQ(k->EAPPLIED, 20);
  EXPECT_DOUBLE_EQ(k->OAPPLIED, 0);
}

}  // namespace
}  // namespace kostra::testing
