/*
 * Prints the reports BDONLY, QUOTE, PRESTM and ESTMLIST from stored estimate lines and checks the
 * paper from heading to footer. SetUp fills the shared buffers that supply the headings, add()
 * stores the records, and print() runs a report, expects a single print job and returns it for
 * paperOf to split into lines. Estimate 100 is chosen in most tests, often with lines of 099 or
 * 101 beside it to catch a report that reads too far. Entries of the paper count from 0, while the
 * columns given to placed() count from 1.
 */
#include "reports/procedures/item_reports.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/printed_paper.h"
#include "support/records.h"

namespace kostra::testing {
namespace {

using Lines = std::vector<std::string>;

const std::string Date = " 3/07/26";  // the fixed clock's day

std::string equals(int n) { return std::string(static_cast<size_t>(n), '='); }

// One record in the order the tests write it. The text members are bare pointers, so the strings
// behind them must outlive the call to add().
struct EstLine {
  const char* no;
  const char* item;
  int ord;
  const char* type;
  const char* master;
  const char* descr;
  const char* unit;
  double qty;
  double amt;
};

class ItemReportsTest : public AppFixture {
 protected:
  // Runs before each test, so a test may change SELESTNO or SELTYPE without affecting the next
  // one.
  void SetUp() override {
    openFiles();
    // What the prompts leave: the estimate, its names record, the company
    // and the customer in their buffers.
    k->SELESTNO = "100";
    k->BNM.NAMNO = "100";
    k->BNM.NAMDSC = "NEW GARAGE";
    k->BNM.NAMCOMNT = "TWO CARS";
    k->COD.CONAM = "ACME BUILDERS";
    k->COD.COADR1 = "1 MAIN ST";
    k->COD.COADR2 = "SPRINGFIELD IL";
    k->COD.PHONE = "(555)123-4567";
    k->COD.TERMS = "PRICES GOOD FOR 30 DAYS";
    k->COD.QBOTTOM = "THANK YOU FOR YOUR BUSINESS";
    k->CUS.CUSTNAM = "J SMITH";
    k->CUS.CUSTADR1 = "2 ELM ST";
    k->CUS.CUSTADR2 = "SHELBYVILLE IL";
  }

  // addEstimateLine takes the master number before the type, the reverse of EstLine, so these two
  // members change places here.
  void add(const EstLine& l) {
    addEstimateLine(*k, {l.no, l.item, l.ord, l.master, l.type, l.descr, l.unit, l.qty, l.amt});
  }

  // Item numbers 01, 02, ... that order as text as they do as numbers.
  static std::string item(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

  // Runs the report and gives its one print job.
  const PrintedJob& print(void (*report)(Kostra&)) {
    // The returned reference points into the job list and is valid only until that list is cleared
    // or grows. A test with several reports clears the list before each run, or the count of one
    // fails.
    report(*k);
    EXPECT_EQ(tp.printer.jobs.size(), 1u);
    return tp.printer.jobs.back();
  }
  Lines paper(void (*report)(Kostra&)) { return paperOf(print(report).bytes); }

  // The records of the layout tests: priced bid lines (items 1 and 4), a
  // cost line, bid lines without a positive price and the neighbouring
  // estimates' lines, which never print.
  void addMixedEstimate() {
    // The prices of the lines that must stay out differ from those that print, so a wrongly
    // counted line moves the total. Including CREDIT, for example, would turn 24.50 into 19.50.
    add({"099", "1", 1, "B", "B900", "EARLIER", "EA", 1, 77});
    add({"100", "1", 1, "B", "B100", "GARAGE DOOR", "EA", 2, 10});
    add({"100", "1", 2, "E", "E100", "LIFT", "HR", 3, 50});
    add({"100", "2", 1, "B", "B200", "PAINT", "SF", 100, 0});
    add({"100", "3", 1, "B", "B300", "CREDIT", "EA", 1, -5});
    add({"100", "4", 1, "B", "B400", "GUTTER", "LF", 1.5, 3});
    add({"101", "1", 1, "B", "B100", "LATER", "EA", 1, 99});
  }
};

// A line prints when its type is B and its price is above zero, which leaves items 1 and 4: 2 x 10
// + 1.5 x 3 = 24.50. Items 2 and 3 leave no gap or blank line behind.
TEST_F(ItemReportsTest, BidItemsListOnlyPricedBidLinesWithTheirTotal) {
  addMixedEstimate();
  const PrintedJob& job = print(BDONLY);
  EXPECT_EQ(job.reportName, "BDONLY");
  EXPECT_EQ(job.pageLength, 66);
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
  const Lines p = paperOf(job.bytes);
  EXPECT_EQ(seen(p, 0, 15), (Lines{
                                "",
                                "",
                                "",
                                placed({{36, "BID ITEMS"}}),
                                placed({{2, "Number:"}, {10, "100"}, {23, "NEW GARAGE"}, {70, Date}}),
                                placed({{2, equals(76)}}),
                                placed({{2, "ITEM"}, {8, "DESCRIPTION"}, {30, "UNIT"}, {40, "QUANTITY"},
                                        {53, "UNIT PRICE"}, {69, "EXTENSION"}}),
                                placed({{2, equals(76)}}),
                                placed({{2, "1"}, {8, "GARAGE DOOR"}, {30, "EA"}, {42, "2.0000"}, {56, "10.0000"},
                                        {73, "20.00"}}),
                                "",  // every item is a group of its own
                                placed({{2, "4"}, {8, "GUTTER"}, {30, "LF"}, {42, "1.5000"}, {57, "3.0000"},
                                        {74, "4.50"}}),
                                "",
                                "",
                                placed({{10, "* * *  TOTAL"}, {73, "24.50"}}),
                                "",
                            }));
  // The comparison above does not show trailing blanks, so the full width of 77 columns is checked
  // on the raw line.
  EXPECT_EQ(p[8].size(), 77u) << "the line keeps the trailing blanks of its fields";
  for (size_t i = 14; i < 66; ++i) EXPECT_EQ(p[i], "") << "line " << i;
}

// Selects the same lines as the bid list, but prints them without a blank line between them and
// closes the page with a footer.
TEST_F(ItemReportsTest, QuotationShowsTheCompanyCustomerAndPricedBidLines) {
  addMixedEstimate();
  const PrintedJob& job = print(QUOTE);
  EXPECT_EQ(job.reportName, "QUOTE");
  EXPECT_EQ(job.pageLength, 66);
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
  const Lines p = paperOf(job.bytes);
  EXPECT_EQ(seen(p, 0, 26), (Lines{
                                "",
                                "",
                                "",
                                "",
                                placed({{20, "ACME BUILDERS"}}),
                                placed({{20, "1 MAIN ST"}}),
                                placed({{20, "SPRINGFIELD IL"}}),
                                placed({{3, "100"}, {34, "(555)123-4567"}, {70, Date}}),
                                "",
                                placed({{11, "PRICES GOOD FOR 30 DAYS"}}),
                                "",
                                "",
                                placed({{8, "Re:"}, {13, "NEW GARAGE"}}),
                                "",
                                placed({{8, "To:"}, {13, "J SMITH"}}),
                                placed({{13, "2 ELM ST"}}),
                                placed({{13, "SHELBYVILLE IL"}}),
                                "",
                                placed({{3, equals(75)}}),
                                placed({{3, "ITEM"}, {10, "DESCRIPTION"}, {32, "UNIT"}, {42, "QUANTITY"}, {58, "PRICE"},
                                        {69, "EXTENSION"}}),
                                placed({{3, equals(75)}}),
                                placed({{3, "1"}, {10, "GARAGE DOOR"}, {32, "EA"}, {44, "2.0000"}, {56, "10.0000"},
                                        {73, "20.00"}}),
                                placed({{3, "4"}, {10, "GUTTER"}, {32, "LF"}, {44, "1.5000"}, {57, "3.0000"},
                                        {74, "4.50"}}),
                                "",
                                placed({{13, "TOTAL"}, {73, "24.50"}}),
                                "",
                            }));
  // The body of a quotation page runs from entry 21 to entry 60, 40 lines, and the five footer
  // lines follow from 61 whatever the number of items.
  for (size_t i = 25; i < 61; ++i) EXPECT_EQ(p[i], "") << "line " << i;
  EXPECT_EQ(seen(p, 61, 66), (Lines{placed({{3, std::string(75, '-')}}),
                                    placed({{12, "THANK YOU FOR YOUR BUSINESS"}}), "", "", ""}));
}

// Each extension is 1000 x 1250 = 1,250,000.00 and the total is twice that. QUOTE prints thousands
// separators and BDONLY does not, but in both the number ends at column 77.
TEST_F(ItemReportsTest, ExtensionsAndTotalOfMillions) {
  add({"100", "1", 1, "B", "B100", "FOUNDATION", "CY", 1000, 1250});
  add({"100", "2", 1, "B", "B200", "FRAMING", "SF", 1000, 1250});
  struct Case {
    const char* name;
    void (*report)(Kostra&);
    std::vector<size_t> itemLines;
    // Entry of the total on the page, counted from 0 like the item lines.
    size_t totalLine;
    std::string extension;  // as the line shows it, from its first printed column
    std::string total;
  };
  const Case cases[] = {
      {"BDONLY", BDONLY, {8, 10}, 13, placed({{68, "1250000.00"}}), placed({{10, "* * *  TOTAL"}, {68, "2500000.00"}})},
      {"QUOTE", QUOTE, {21, 22}, 24, placed({{66, "1,250,000.00"}}), placed({{13, "TOTAL"}, {66, "2,500,000.00"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tp.printer.jobs.clear();
    const Lines p = paper(c.report);
    for (size_t line : c.itemLines) {
      // substr throws when it starts beyond the end of the string, so the length is asserted
      // first.
      ASSERT_GE(p[line].size(), 77u);
      // The blanks in front of the number are compared too, so a unit price running into this
      // field would be noticed.
      EXPECT_EQ(p[line].substr(63), c.extension.substr(63)) << p[line];  // columns 64-77
    }
    EXPECT_EQ(trimmed(p[c.totalLine]), c.total);
  }
}

TEST_F(ItemReportsTest, QuotationOfMoreThanFortyLinesRunsOnTwoFullPages) {
  // The temporary strings behind c_str() live until the end of the whole statement, which covers
  // the call to add() but nothing after it.
  for (int i = 1; i <= 45; ++i)
    add({"100", item(i).c_str(), 1, "B", "B100", ("ITEM " + item(i)).c_str(), "EA", 1, static_cast<double>(i)});
  const PrintedJob& job = print(QUOTE);
  ASSERT_EQ(lineFeedsOf(job.bytes), 2 * 66);
  const Lines p = paperOf(job.bytes);
  const Lines footer{placed({{3, std::string(75, '-')}}), placed({{12, "THANK YOU FOR YOUR BUSINESS"}}), "", "", ""};

  // Equality alone would also hold for two headings that lack their data, so two lines of the
  // first one are checked against fixed text below.
  EXPECT_EQ(seen(p, 66, 87), seen(p, 0, 21)) << "the second page has the whole heading";
  EXPECT_EQ(trimmed(p[7]), placed({{3, "100"}, {34, "(555)123-4567"}, {70, Date}}));
  EXPECT_EQ(trimmed(p[14]), placed({{8, "To:"}, {13, "J SMITH"}}));
  // Item 1 is on entry 21 and item 40 on entry 60, the last body line. Columns 3 and 4 hold the
  // item number.
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(p[static_cast<size_t>(20 + i)].substr(2, 2), item(i));
  EXPECT_EQ(seen(p, 61, 66), footer);
  // The second page starts at entry 66 and its body at 66 + 21 = 87, so items 41 to 45 take
  // entries 87 to 91.
  for (int i = 41; i <= 45; ++i) EXPECT_EQ(p[static_cast<size_t>(66 + 21 + i - 41)].substr(2, 2), item(i));
  EXPECT_EQ(p[92], "");
  // The total covers both pages: 1 + 2 + ... + 45 = 45 x 46 / 2 = 1035.
  EXPECT_EQ(trimmed(p[93]), placed({{13, "TOTAL"}, {70, "1,035.00"}}));
  for (size_t i = 94; i < 127; ++i) EXPECT_EQ(p[i], "") << "line " << i;
  EXPECT_EQ(seen(p, 127, 132), footer);
}

TEST_F(ItemReportsTest, QuotationStoppedWithCtrlEscPrintsNoTotalButItsFooter) {
  for (int i = 1; i <= 3; ++i) add({"100", item(i).c_str(), 1, "B", "B100", "DOOR", "EA", 1, 100});
  // The x does not stop the report. If it did, CtrlEsc would remain in the queue and the count at
  // the end of the test would be 1.
  keys().push({'x', key::CtrlEsc});
  const PrintedJob& job = print(QUOTE);
  EXPECT_TRUE(job.closed);
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
  const Lines p = paperOf(job.bytes);
  EXPECT_EQ(p[21].substr(2, 2), "01");
  // The stop takes effect after the first item. The rest of the body is fed as blank lines, so the
  // footer still lands on its usual place and the sheet comes out whole.
  for (size_t i = 22; i < 61; ++i) EXPECT_EQ(p[i], "") << "line " << i;
  EXPECT_EQ(job.bytes.find("TOTAL"), std::string::npos);
  EXPECT_EQ(trimmed(p[62]), placed({{12, "THANK YOU FOR YOUR BUSINESS"}}));
  EXPECT_EQ(keys().left(), 0u);
}

// Unlike the bid reports, this one filters by neither type nor price: the cost lines and the PAINT
// line with amount 0 all appear. The blank line follows the last record of an item, so records of
// one item stay together.
TEST_F(ItemReportsTest, FullListingShowsEveryLineOfEachItemAndABlankLineAfterIt) {
  add({"099", "1", 1, "B", "B900", "EARLIER", "EA", 1, 77});
  add({"100", "1", 1, "B", "B100", "GARAGE DOOR", "EA", 2, 10});
  add({"100", "1", 2, "E", "E100", "LIFT", "HR", 3, 50});
  add({"100", "1", 3, "M", "M100", "LUMBER", "BF", 40, 1.25});
  add({"100", "2", 1, "B", "B200", "PAINT", "SF", 100, 0});
  add({"100", "2", 2, "L", "L100", "PAINTER", "HR", 0.02, 30});
  add({"101", "1", 1, "B", "B100", "LATER", "EA", 1, 99});
  const PrintedJob& job = print(PRESTM);
  EXPECT_EQ(job.reportName, "PRESTM");
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
  const Lines p = paperOf(job.bytes);
  EXPECT_EQ(seen(p, 0, 17),
            (Lines{
                "",
                "",
                "",
                placed({{2, "ESTIMATE NO."}, {15, "100"}, {28, "NEW GARAGE"}, {72, Date}}),
                placed({{2, "LISTING"}, {28, "TWO CARS"}}),
                placed({{2, equals(78)}}),
                placed({{2, "ITEM"}, {8, "ORD"}, {13, "MASTER"}, {21, "TYP"}, {26, "DESCRIPTION"}, {48, "UNIT"},
                        {59, "QUANTITY"}, {74, "AMOUNT"}}),
                placed({{2, equals(78)}}),
                "",
                placed({{3, "1"}, {10, "1"}, {13, "B100"}, {22, "B"}, {26, "GARAGE DOOR"}, {48, "EA"}, {61, "2.0000"},
                        {73, "10.0000"}}),
                placed({{3, "1"}, {10, "2"}, {13, "E100"}, {22, "E"}, {26, "LIFT"}, {48, "HR"}, {61, "3.0000"},
                        {73, "50.0000"}}),
                placed({{3, "1"}, {10, "3"}, {13, "M100"}, {22, "M"}, {26, "LUMBER"}, {48, "BF"}, {60, "40.0000"},
                        {74, "1.2500"}}),
                "",
                placed({{3, "2"}, {10, "1"}, {13, "B200"}, {22, "B"}, {26, "PAINT"}, {48, "SF"}, {59, "100.0000"},
                        {74, "0.0000"}}),
                placed({{3, "2"}, {10, "2"}, {13, "L100"}, {22, "L"}, {26, "PAINTER"}, {48, "HR"}, {61, "0.0200"},
                        {73, "30.0000"}}),
                "",
                "",
            }));
  for (size_t i = 17; i < 66; ++i) EXPECT_EQ(p[i], "") << "line " << i;
}

// The records are stored by item but print by master number, and by item and order within a
// master. Only type M is listed, so the E line with the same master M100 stays out.
TEST_F(ItemReportsTest, ListByMasterGroupsOneTypeOfAllItemsByMasterNumber) {
  add({"100", "1", 1, "B", "B100", "GARAGE DOOR", "EA", 2, 10});
  add({"100", "1", 2, "M", "M200", "LUMBER", "BF", 40, 1.25});
  add({"100", "1", 3, "M", "M100", "NAILS", "LB", 5, 2});
  add({"100", "2", 1, "B", "B200", "SHED", "EA", 1, 500});
  add({"100", "2", 2, "M", "M100", "NAILS", "LB", 3, 2});
  add({"100", "2", 3, "E", "M100", "NAIL GUN", "DAY", 1, 40});  // another type
  add({"100", "3", 2, "M", "M300", "PAINT", "GAL", 4, 25});
  add({"100", "3", 3, "M", "m100", "NAILS", "LB", 1, 2});  // the key folds the letter
  add({"101", "1", 2, "M", "M100", "NAILS", "LB", 9, 2});  // another estimate
  k->SELTYPE = "M";
  const PrintedJob& job = print(ESTMLIST);
  EXPECT_EQ(job.reportName, "ESTMLIST");
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
  const Lines p = paperOf(job.bytes);
  // Numbers are right-aligned, so the caller passes the starting column for each text: 5.0000
  // starts at 59 and 40.0000 at 58, and both end at column 64.
  const auto line = [](const char* master, const char* item, const char* ord, const char* descr, const char* unit,
                       int qtyAt, const char* qty, int amtAt, const char* amt) {
    return placed({{1, master}, {10, "M"}, {13, item}, {21, ord}, {24, descr}, {46, unit}, {qtyAt, qty}, {amtAt, amt}});
  };
  // m100 prints as it was stored but belongs to the M100 group, so no blank line separates it from
  // the two lines above it.
  EXPECT_EQ(seen(p, 0, 17),
            (Lines{
                "",
                "",
                "",
                placed({{1, "NO."}, {5, "100"}, {29, "ESTIMATE LIST BY MASTERS"}, {71, Date}}),
                placed({{1, "NEW GARAGE"}}),
                equals(78),
                placed({{1, "MASTER"}, {9, "TYP"}, {13, "ITEM"}, {19, "ORD"}, {24, "DESCRIPTION"}, {46, "UNIT"},
                        {57, "QUANTITY"}, {73, "AMOUNT"}}),
                equals(78),
                line("M100", "1", "3", "NAILS", "LB", 59, "5.0000", 73, "2.0000"),
                line("M100", "2", "2", "NAILS", "LB", 59, "3.0000", 73, "2.0000"),
                line("m100", "3", "3", "NAILS", "LB", 59, "1.0000", 73, "2.0000"),
                "",
                line("M200", "1", "2", "LUMBER", "BF", 58, "40.0000", 73, "1.2500"),
                "",
                line("M300", "3", "2", "PAINT", "GAL", 59, "4.0000", 72, "25.0000"),
                "",
                "",
            }));
  for (size_t i = 17; i < 66; ++i) EXPECT_EQ(p[i], "") << "line " << i;
}

// Covers the case where the page is full exactly when the blank line after a group is due. That
// line then opens a second page, which has a heading but no records.
TEST_F(ItemReportsTest, AGroupThatFillsThePageLeavesItsBlankLineToTheNextPage) {
  // 13 items of three lines and their blank lines use 52 of the 53 body
  // lines; item 14 fills the last one.
  for (int i = 1; i <= 13; ++i) {
    add({"100", item(i).c_str(), 1, "B", "B100", "BID", "EA", 1, 10});
    add({"100", item(i).c_str(), 2, "E", "E100", "COST", "HR", 1, 5});
    add({"100", item(i).c_str(), 3, "M", "M100", "COST", "EA", 1, 5});
  }
  add({"100", "14", 1, "B", "B100", "BID", "EA", 1, 10});
  add({"101", "01", 1, "B", "B100", "NEXT ESTIMATE", "EA", 1, 10});  // read past the end
  const PrintedJob& job = print(PRESTM);
  ASSERT_EQ(lineFeedsOf(job.bytes), 2 * 66);
  const Lines p = paperOf(job.bytes);
  // The body starts at entry 9 and an item takes four lines with its blank, so the third line of
  // item 13 is at 9 + 12 x 4 + 2 = 59.
  EXPECT_EQ(p[59].substr(2, 2), "13");
  EXPECT_EQ(p[60], "");
  EXPECT_EQ(p[61].substr(2, 2), "14");
  for (size_t i = 62; i < 66; ++i) EXPECT_EQ(p[i], "") << "the footer, line " << i;
  // By now the first record of estimate 101 has been read, yet the heading must still name the
  // estimate that was chosen.
  EXPECT_EQ(seen(p, 66, 75), seen(p, 0, 9)) << "the next page begins with the heading, of estimate 100";
  EXPECT_EQ(trimmed(p[69]), placed({{2, "ESTIMATE NO."}, {15, "100"}, {28, "NEW GARAGE"}, {72, Date}}));
  for (size_t i = 75; i < 132; ++i) EXPECT_EQ(p[i], "") << "item 14's blank line and the page filled out, line " << i;
}

// Reading on into the next estimate must neither add a line nor change the zero total. Estimate
// 101 has a B line and an S line, so each of the filters used here would find something there.
TEST_F(ItemReportsTest, AnEstimateWithoutWantedLinesPrintsItsHeadingAndAZeroTotal) {
  // Estimate 100 has a cost line only; estimate 101, read past its end, has
  // lines of every kind. Estimate 099 has none at all.
  add({"100", "1", 2, "E", "E100", "LIFT", "HR", 3, 50});
  add({"101", "1", 1, "B", "B100", "LATER", "EA", 1, 99});
  add({"101", "1", 2, "S", "S100", "SUB", "LS", 1, 99});
  struct Case {
    const char* name;
    void (*report)(Kostra&);
    const char* estimate;
    size_t headingLine;
    std::string heading;
    size_t totalLine;  // 0: no total
    std::string total;
  };
  // PRESTM lists every type and would print the cost line of 100, so it runs on 099, which has no
  // records.
  const Case cases[] = {
      {"BDONLY", BDONLY, "100", 4, placed({{2, "Number:"}, {10, "100"}, {23, "NEW GARAGE"}, {70, Date}}), 10,
       placed({{10, "* * *  TOTAL"}, {74, "0.00"}})},
      {"ESTMLIST", ESTMLIST, "100", 3, placed({{1, "NO."}, {5, "100"}, {29, "ESTIMATE LIST BY MASTERS"}, {71, Date}}), 0,
       ""},
      {"PRESTM", PRESTM, "099", 3, placed({{2, "ESTIMATE NO."}, {15, "099"}, {28, "NEW GARAGE"}, {72, Date}}), 0, ""},
      {"QUOTE", QUOTE, "100", 7, placed({{3, "100"}, {34, "(555)123-4567"}, {70, Date}}), 22,
       placed({{13, "TOTAL"}, {74, "0.00"}})},
  };
  // First body entry of each report, in the order of the cases above; the two arrays must be kept
  // in step.
  const size_t bodyStart[] = {8, 8, 9, 21};
  k->SELTYPE = "S";
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    tp.printer.jobs.clear();
    // Only SELESTNO changes, while the names record still holds 100. The heading expected for
    // PRESTM therefore shows 099 next to the description NEW GARAGE.
    k->SELESTNO = c.estimate;
    const PrintedJob& job = print(c.report);
    EXPECT_EQ(lineFeedsOf(job.bytes), 66);
    const Lines p = paperOf(job.bytes);
    EXPECT_EQ(trimmed(p[c.headingLine]), c.heading);
    // The blank check stops before the footer of a quotation; the other reports print no text in
    // theirs and are checked to the end of the page.
    const size_t footer = std::string(c.name) == "QUOTE" ? 61 : 66;
    // The loop starts at 8 or later, so a totalLine of 0 matches no entry and the whole range must
    // be blank.
    for (size_t i = bodyStart[n]; i < footer; ++i)
      EXPECT_EQ(trimmed(p[i]), i == c.totalLine ? c.total : "") << "line " << i;
  }
}

TEST_F(ItemReportsTest, HostileValuesPrintAsTheyAreOrAsAsterisks) {
  // The literal is split because a hex escape takes in every hex digit that follows it: joined up,
  // E and B would become part of the escapes. The NaN is the quantity, and the price of 5 is
  // positive, so the line prints.
  add({"100", "1", 1, "B", "B100", "A\x1b" "E\x07" "B", "EA", std::numeric_limits<double>::quiet_NaN(), 5});
  add({"100", "2", 1, "B", "B200", "HUGE", "EA", 1, 1e300});
  // A comparison of NaN with zero is false, so the test for a positive price leaves this line out.
  add({"100", "3", 1, "B", "B300", "NOT A PRICE", "EA", 1, std::numeric_limits<double>::quiet_NaN()});
  const PrintedJob& job = print(BDONLY);
  EXPECT_NE(job.bytes.find("A\x1b" "E\x07" "B"), std::string::npos) << "the printer stream is raw";
  EXPECT_EQ(job.bytes.find("NOT A PRICE"), std::string::npos) << "NaN is not a positive price";
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
  const Lines p = paperOf(job.bytes);
  // Quantity in 37-47, unit price in 51-62, extension in 66-77.
  EXPECT_EQ(p[8].substr(36), std::string(11, '*') + "   " + "      5.0000" + "   " + std::string(12, '*'));
  EXPECT_EQ(p[10].substr(50), std::string(12, '*') + "   " + std::string(12, '*'));
  // The NaN extension of the first line carries into the sum, so the total fills its 15 columns
  // with asterisks.
  EXPECT_EQ(trimmed(p[13]), placed({{10, "* * *  TOTAL"}, {63, std::string(15, '*')}}));
}

}  // namespace
}  // namespace kostra::testing
