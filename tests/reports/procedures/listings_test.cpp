/*
 * Runs five listings (NAMLST, FMASLST, PTMASLST, CODLST and CUSTRPT) on the test platform and
 * checks what reaches the printer. A test stores its records through the add helpers, sets LSTTYPE
 * where the listing takes a type, and hands the listing function to print(), which gives back the
 * one captured job. The job is then compared either byte by byte or as lines of paper made by
 * paperOf, where line indexes count from 0 and the columns in placed() count from 1. The records,
 * the buffers in k and the printer's job list are shared within a test, so records go in before
 * the listing runs and the job list is cleared before a second one.
 */
#include "reports/procedures/listings.h"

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

// The month is blank-padded to two places, so the text is 8 characters long and a position such as
// {72, Date} names the column of that blank, with the 3 in column 73.
const std::string Date = " 3/07/26";  // the fixed clock's day

std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string equals(int n) { return std::string(static_cast<size_t>(n), '='); }

class ListingsTest : public AppFixture {
 protected:
  // The files must be open before a test adds its records or runs a listing.
  void SetUp() override { openFiles(); }

  // The unit is fixed at EA. The call inside needs its testing:: qualifier because this member
  // hides the namespace function of the same name.
  void addMaster(const std::string& number, const char* type, const char* descr, double qty, double amt) {
    testing::addMaster(*k, {number, type, descr, "EA", qty, amt});
  }

  // The five indirect rates differ from one another, and so do the five direct ones, so a rate
  // printed beside the wrong letter shows up. Both lists run in the order E, L, M, O, S: the
  // indirect 0.03 and the direct 0.25 belong to L.
  void addCompany(const char* number, const char* name) {
    // This is the file's own buffer, not a copy. Companies added one after another all pass
    // through it, so every field has to be set before added() is called at the end.
    CompanyFile& c = k->COD;
    fillCompany(c, number, name,
                {.all = 0.1,
                 .bid = 0.05,
                 .indirect = {0.02, 0.03, 0.04, 0.01, 0.06},
                 .direct = {0.15, 0.25, 0.1, 0.2, 0.125},
                 .description = {"EQUIPMENT MARK-UP", "LABOR MARK-UP", "MATERIAL MARK-UP", "OTHER MARK-UP",
                                 "SUBS MARK-UP"}});
    c.COADR1 = "1 MAIN ST";
    c.COADR2 = "SPRINGFIELD IL";
    c.PHONE = "(555)123-4567";
    c.TERMS = "PRICES GOOD FOR 30 DAYS";
    c.QBOTTOM = "THANK YOU";
    added(*k, c);
  }

  void addCustomer(const char* number, const char* name, const char* adr1, const char* adr2) {
    testing::addCustomer(*k, {number, name, adr1, adr2});
  }

  // Expects exactly one job, so a test that runs a second listing must clear the job list first.
  // The reference returned points into that list and dies when it is cleared; take out the lines
  // or bytes needed before then.
  const PrintedJob& print(void (*listing)(Kostra&)) {
    listing(*k);
    EXPECT_EQ(tp.printer.jobs.size(), 1u);
    return tp.printer.jobs.back();
  }
};

// Compares the raw bytes, because the order of CR and LF and the trailing blanks of fields are
// lost once the output is viewed as trimmed lines.
TEST_F(ListingsTest, EstimateNamesListingBytesLineByLine) {
  addName(*k, {"100", "NEW GARAGE", "TWO CARS",
               {.all = 0.1,
                .bid = 0.05,
                .indirect = {0.02, 0.03, 0.04, 0.01, 0.06},
                .direct = {0.15, 0.25, 0.1, 0.2, 0.125},
                .description = {}}});

  // In the bytes expected below, text fields keep their padding: NEW GARAGE is 10 characters plus
  // 25 blanks, a field of 35, and TWO CARS is 8 plus 32, a field of 40. The page adds up as 8
  // heading lines, 54 body lines and 4 footer lines, 66 in all; the one detail takes 7 body lines,
  // which leaves 47 line feeds to fill.
  const PrintedJob& job = print(NAMLST);
  EXPECT_EQ(job.reportName, "NAMLST");
  EXPECT_EQ(job.pageLength, 66);
  // Each further line of a band is reached by LF CR, a blank line by a lone
  // LF; every band ends with CR LF CR. The line feeds that fill the page
  // follow a CR.
  const std::string expected =
      "\r"                                                                     // start of the report
      ""                                                                       // heading, line 1
      "\n"                                                                     // 2
      "\n"                                                                     // 3
      "\n\r" + sp(31) + "ESTIMATE NAMES LIST" + sp(21) + Date +                // 4
      "\n\r" + equals(79) +                                                    // 5
      "\n\r" "NO.    NAME" +                                                   // 6
      "\n\r" + sp(21) + "BURDEN FACTORS" +                                     // 7
      "\n\r" + equals(79) +                                                    // 8
      "\r\n\r"                                                                 // end of the heading
      "100    NEW GARAGE" + sp(25) +                                           // detail, line 1
      "\n\r" + sp(7) + "TWO CARS" + sp(32) +                                   // 2
      "\n\r" + sp(21) + "ALL:  0.1000     B:  0.0500     E:  0.0200     L:  0.0300" +  // 3
      "\n\r" + sp(38) + "M:  0.0400     O:  0.0100     S:  0.0600" +       // 4
      "\n\r" + sp(21) + "Directs:" + sp(9) + "E:  0.1500     L:  0.2500     M:  0.1000" +  // 5
      "\n\r" + sp(38) + "O:  0.2000     S:  0.1250" +                        // 6
      "\n"                                                                     // 7
      "\r\n\r"                                                                 // end of the detail
      "\r" + std::string(54 - 7, '\n') +                                       // the body lines left
      "\n\n\n\r\n\r";                                                          // footer: four blank lines
  // Cuts the bytes after each LF and keeps the LF, so a mismatch is reported for one printed line
  // instead of for the whole job. A CR that follows an LF opens the next piece. The list starts
  // with one empty piece so that back() is valid from the first character.
  const auto pieces = [](const std::string& bytes) {
    Lines out(1);
    for (char c : bytes) {
      out.back() += c;
      if (c == '\n') out.emplace_back();
    }
    return out;
  };
  const Lines want = pieces(expected);
  const Lines got = pieces(job.bytes);
  // Stops the test on a different count, since the loop below indexes both lists by the size of
  // the expected one.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  // 8 line feeds for the heading, 7 for the detail, 47 to fill the body and 4 for the footer make
  // 66.
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
}

// A page of 60 lines has 7 for the heading and 49 for details, which leaves 4 blank at the foot.
// 100 records therefore fill two pages and put 2 on a third.
TEST_F(ListingsTest, MasterListingBreaksEvery49LinesIntoPagesOf60) {
  for (int i = 1; i <= 100; ++i) {
    std::string number = std::to_string(i);
    // Pads the number with zeros to three digits, so that M002 sorts before M010 and the record
    // expected at each page break is known.
    addMaster("M" + std::string(3 - number.size(), '0') + number, "M", "LUMBER", 1.5, 2.25);
  }
  const PrintedJob& job = print(FMASLST);
  EXPECT_EQ(job.reportName, "FMASLST");
  EXPECT_EQ(job.pageLength, 60);
  // The checks below index lines up to 179, so a wrong page count has to end the test here.
  ASSERT_EQ(lineFeedsOf(job.bytes), 3 * 60);
  const Lines p = paperOf(job.bytes);
  const Lines heading{
      "",
      "",
      "",
      placed({{29, "MASTER LISTING"}, {66, Date}}),
      placed({{2, equals(72)}}),
      placed({{2, "NUMBER"}, {10, "TYPE"}, {17, "DESCRIPTION"}, {40, "UNIT"}, {52, "QUANTITY"}, {68, "AMOUNT"}}),
      placed({{2, equals(72)}}),
  };
  // Numbers print with four decimals and are right-aligned: 1.5000 starts in column 54 and ends in
  // 59, 2.2500 starts in 68 and ends in 73.
  const auto detail = [](const std::string& number) {
    return placed({{2, number}, {11, "M"}, {17, "LUMBER"}, {40, "EA"}, {54, "1.5000"}, {68, "2.2500"}});
  };
  // `at` is the index of the page's top line in the whole paper. The first detail is at `at` + 7
  // and the last at `at` + 6 + `details`: for the second page 60 + 6 + 49 = 115, which holds M098.
  struct Page {
    size_t at;
    const char* first;
    const char* last;
    size_t details;
  };
  for (Page page : {Page{0, "M001", "M049", 49}, Page{60, "M050", "M098", 49}, Page{120, "M099", "M100", 2}}) {
    SCOPED_TRACE("page from line " + std::to_string(page.at));
    EXPECT_EQ(seen(p, page.at, page.at + 7), heading);
    EXPECT_EQ(trimmed(p[page.at + 7]), detail(page.first));
    EXPECT_EQ(trimmed(p[page.at + 6 + page.details]), detail(page.last));
    for (size_t i = page.at + 7 + page.details; i < page.at + 60; ++i) EXPECT_EQ(p[i], "") << "line " << i;
  }
}

TEST_F(ListingsTest, CompanyBandMovesWholeToTheNextPage) {
  addCompany("01", "ACME BUILDERS");
  addCompany("02", "BETA BUILDERS");
  addCompany("03", "GAMMA BUILDERS");
  const PrintedJob& job = print(CODLST);
  EXPECT_EQ(job.pageLength, 66);
  ASSERT_EQ(lineFeedsOf(job.bytes), 2 * 66);
  const Lines p = paperOf(job.bytes);
  const Lines heading{"", "", "", placed({{18, "COMPANY DATA LIST"}, {68, Date}}), placed({{2, equals(74)}}), ""};
  EXPECT_EQ(seen(p, 0, 6), heading);
  EXPECT_EQ(seen(p, 6, 30),
            (Lines{
                placed({{2, "No."}, {6, "01"}, {13, "Name:"}, {29, "ACME BUILDERS"}}),
                placed({{13, "Address:"}, {29, "1 MAIN ST"}}),
                placed({{13, "City & State:"}, {29, "SPRINGFIELD IL"}}),
                "",
                placed({{13, "Phone:"}, {29, "(555)123-4567"}}),
                "",
                placed({{2, "Quote Top:"}, {18, "PRICES GOOD FOR 30 DAYS"}}),
                placed({{2, "Quote Bottom:"}, {18, "THANK YOU"}}),
                "",
                placed({{2, "BURDENS:"}}),
                placed({{4, "INDIRECTS"}, {18, "All Direct Costs:"}, {43, "0.1000"}}),
                placed({{18, "Bid (B)"}, {31, "(B)"}, {43, "0.0500"}}),
                placed({{18, "Equipment"}, {31, "(E)"}, {43, "0.0200"}}),
                placed({{18, "Labor"}, {31, "(L)"}, {43, "0.0300"}}),
                placed({{18, "Material"}, {31, "(M)"}, {43, "0.0400"}}),
                placed({{18, "Other"}, {31, "(O)"}, {43, "0.0100"}}),
                placed({{18, "Subs"}, {31, "(S)"}, {43, "0.0600"}}),
                "",
                placed({{4, "DIRECTS"}, {18, "(E)"}, {23, "EQUIPMENT MARK-UP"}, {56, "0.1500"}}),
                placed({{18, "(L)"}, {23, "LABOR MARK-UP"}, {56, "0.2500"}}),
                placed({{18, "(M)"}, {23, "MATERIAL MARK-UP"}, {56, "0.1000"}}),
                placed({{18, "(O)"}, {23, "OTHER MARK-UP"}, {56, "0.2000"}}),
                placed({{18, "(S)"}, {23, "SUBS MARK-UP"}, {56, "0.1250"}}),
                "",
            }));
  EXPECT_EQ(trimmed(p[30]), placed({{2, "No."}, {6, "02"}, {13, "Name:"}, {29, "BETA BUILDERS"}}));
  // 8 body lines are left: too few for the third company.
  for (size_t i = 54; i < 66; ++i) EXPECT_EQ(p[i], "") << "line " << i;
  EXPECT_EQ(seen(p, 66, 72), heading);
  EXPECT_EQ(trimmed(p[72]), placed({{2, "No."}, {6, "03"}, {13, "Name:"}, {29, "GAMMA BUILDERS"}}));
}

// Types E and M are stored among the B records to show that they are left out.
TEST_F(ListingsTest, MasterListingByTypeBListsTheBidItems) {
  addMaster("B100", "B", "GARAGE DOOR", 1, 1250);
  addMaster("E100", "E", "LIFT", 8, 50);
  addMaster("B200", "B", "GUTTER", 10, 3.5);
  addMaster("M100", "M", "LUMBER", 40, 1.25);
  // The listing reads its type from LSTTYPE, so this comes before print(). The same letter appears
  // in the title, at column 29.
  k->LSTTYPE = "B";
  const PrintedJob& job = print(PTMASLST);
  EXPECT_EQ(job.reportName, "PTMASLST");
  EXPECT_EQ(job.pageLength, 66);
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
  const Lines p = paperOf(job.bytes);
  // Right alignment moves the start of longer numbers: 1.0000 begins at column 46 and 10.0000 at
  // 45, both ending in 51. The blank last line shows that nothing follows B200.
  EXPECT_EQ(seen(p, 0, 10),
            (Lines{
                "",
                "",
                "",
                placed({{11, "MASTER LISTING BY"}, {29, "B"}, {31, "TYPE"}, {58, Date}}),
                placed({{2, equals(64)}}),
                placed({{2, "NUMBER"}, {11, "DESCRIPTION"}, {33, "UNIT"}, {44, "QUANTITY"}, {60, "AMOUNT"}}),
                placed({{2, equals(64)}}),
                placed({{2, "B100"}, {11, "GARAGE DOOR"}, {33, "EA"}, {46, "1.0000"}, {57, "1250.0000"}}),
                placed({{2, "B200"}, {11, "GUTTER"}, {33, "EA"}, {45, "10.0000"}, {60, "3.5000"}}),
                "",
            }));
}

// C2 is stored first but C1 is expected first, so the listing must follow the customer number and
// not the order of entry.
TEST_F(ListingsTest, CustomerListingPrintsThreeLinesACustomer) {
  addCustomer("C2", "B JONES", "9 OAK AVE", "OGDENVILLE IL");
  addCustomer("C1", "J SMITH", "2 ELM ST", "SHELBYVILLE IL");
  const PrintedJob& job = print(CUSTRPT);
  EXPECT_EQ(job.reportName, "CUSTRPT");
  EXPECT_EQ(lineFeedsOf(job.bytes), 66);
  const Lines p = paperOf(job.bytes);
  EXPECT_EQ(seen(p, 0, 14), (Lines{
                                "",
                                "",
                                "",
                                placed({{33, "CUSTOMER LISTING"}, {71, Date}}),
                                "",
                                placed({{3, "NUMBER"}, {16, "NAME AND ADDRESS"}}),
                                placed({{3, equals(76)}}),
                                placed({{3, "C1"}, {16, "J SMITH"}}),
                                placed({{16, "2 ELM ST"}}),
                                placed({{16, "SHELBYVILLE IL"}}),
                                placed({{3, "C2"}, {16, "B JONES"}}),
                                placed({{16, "9 OAK AVE"}}),
                                placed({{16, "OGDENVILLE IL"}}),
                                "",
                            }));
}

// With no records a listing still prints its heading, and line feeds fill the page to its full
// length.
TEST_F(ListingsTest, AnEmptyFilePrintsItsHeadingOnOneFilledOutPage) {
  struct Case {
    const char* name;
    void (*listing)(Kostra&);
    int pageLength;
    int headingLines;
    std::string title;  // line 4
  };
  // Only the PTMASLST case depends on this; its title is expected to show the E.
  k->LSTTYPE = "E";
  const Case cases[] = {
      {"NAMLST", NAMLST, 66, 8, placed({{32, "ESTIMATE NAMES LIST"}, {72, Date}})},
      {"FMASLST", FMASLST, 60, 7, placed({{29, "MASTER LISTING"}, {66, Date}})},
      {"PTMASLST", PTMASLST, 66, 7, placed({{11, "MASTER LISTING BY"}, {29, "E"}, {31, "TYPE"}, {58, Date}})},
      {"CODLST", CODLST, 66, 6, placed({{18, "COMPANY DATA LIST"}, {68, Date}})},
      {"CUSTRPT", CUSTRPT, 66, 7, placed({{33, "CUSTOMER LISTING"}, {71, Date}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All five cases share one printer, and print() expects a single job.
    tp.printer.jobs.clear();
    const PrintedJob& job = print(c.listing);
    EXPECT_EQ(job.reportName, c.name);
    EXPECT_EQ(job.pageLength, c.pageLength);
    EXPECT_TRUE(job.closed);
    EXPECT_EQ(lineFeedsOf(job.bytes), c.pageLength);
    const Lines p = paperOf(job.bytes);
    EXPECT_EQ(trimmed(p[3]), c.title);
    // `headingLines` is a count, so it is also the index of the first line below the heading.
    for (size_t i = static_cast<size_t>(c.headingLines); i < static_cast<size_t>(c.pageLength); ++i)
      EXPECT_EQ(p[i], "") << "line " << i;
  }
}

// Three records are stored but only M001 may print. The stopped job must still be closed and its
// page filled to 60 lines, so that the next job starts at the top of a page.
TEST_F(ListingsTest, StoppedWithCtrlEscAfterTheFirstRecordItsPageIsFilledOut) {
  for (const char* number : {"M001", "M002", "M003"}) addMaster(number, "M", "LUMBER", 1, 1);
  // The x in front shows that another key does not stop the listing and does not hide the Ctrl+Esc
  // behind it; the y shows that reading ends at Ctrl+Esc.
  keys().push({'x', key::CtrlEsc, 'y'});
  const PrintedJob& job = print(FMASLST);
  EXPECT_TRUE(job.closed);
  EXPECT_EQ(lineFeedsOf(job.bytes), 60);
  const Lines p = paperOf(job.bytes);
  // Index 7 is the first line below the 7 heading lines, and substr(1, 4) takes columns 2 to 5,
  // where the number stands.
  EXPECT_EQ(p[7].substr(1, 4), "M001");
  for (size_t i = 8; i < 60; ++i) EXPECT_EQ(p[i], "") << "line " << i;
  EXPECT_EQ(keys().left(), 1u) << "the key behind Ctrl+Esc stays for the screens";
}

TEST_F(ListingsTest, HostileValuesPrintAsTheyAreOrAsAsterisks) {
  // The literal is split after each escape because a hex escape takes in every hex digit that
  // follows: written together, \x1b and E would be read as one escape.
  addMaster("M001", "M", "A\x1b" "E\x07" "B\x7f", std::numeric_limits<double>::quiet_NaN(), 1e300);
  // A finite value can also be too wide: -1e15 with four decimals needs 22 characters, and the
  // field has 11.
  addMaster("M002", "M", "MINUS", -std::numeric_limits<double>::infinity(), -1e15);
  const PrintedJob& job = print(FMASLST);
  EXPECT_NE(job.bytes.find("A\x1b" "E\x07" "B\x7f"), std::string::npos) << "the printer stream is raw";
  EXPECT_EQ(lineFeedsOf(job.bytes), 60);
  const Lines p = paperOf(job.bytes);
  // Quantity in 49-59, amount in 63-73.
  const std::string stars(11, '*');
  // substr(48) starts at column 49 and runs to the end of the line, so this also checks that
  // nothing follows the amount. The three blanks are columns 60 to 62.
  EXPECT_EQ(p[7].substr(48), stars + "   " + stars);
  EXPECT_EQ(p[8].substr(48), stars + "   " + stars);
}

// Columns `from` to `to` of a printed line (blanks beyond its end).
std::string columns(const std::string& line, size_t from, size_t to) {
  // The test on `from` keeps substr from throwing when the line ends before that column.
  std::string s = from <= line.size() ? line.substr(from - 1) : "";
  // Cuts a longer rest or pads a shorter one to the exact width: columns 22 to 63 give 42
  // characters.
  s.resize(to - from + 1, ' ');
  return s;
}

// A discount in either listing prints with its sign, in the rate's columns.
TEST_F(ListingsTest, DiscountsPrintWithTheirSign) {
  // The rate fields are 6 columns wide, so a negative rate gives up its leading zero to make room
  // for the sign: -0.05 prints as -.0500, while 0.05 stays 0.0500.
  addName(*k, {"100", "NEW GARAGE", "", {.all = -0.05, .bid = 0.05, .indirect = {-0.05}, .direct = {0, -0.05}, .description = {}}});
  const Lines names = paperOf(print(NAMLST).bytes);
  auto lineWith = [](const Lines& paper, std::string_view text) {
    for (const std::string& l : paper)
      if (l.find(text) != std::string::npos) return l;
    // Text that is not found gives an empty line, which columns() turns into blanks, so the
    // comparison fails with a readable message.
    return std::string();
  };
  EXPECT_EQ(columns(lineWith(names, "ALL:"), 22, 63), "ALL:  -.0500     B:  0.0500     E:  -.0500");
  EXPECT_EQ(columns(lineWith(names, "Directs:"), 39, 63), "E:  0.0000     L:  -.0500");

  // `names` already holds its own copy of the lines, so the first job can go; print() then finds
  // only the CODLST job.
  tp.printer.jobs.clear();
  CompanyFile& c = k->COD;
  fillCompany(c, "01", "ACME", {.all = -0.05, .indirect = {0, -0.05}, .direct = {-0.05}, .description = {}});
  added(*k, c);
  const Lines company = paperOf(print(CODLST).bytes);
  EXPECT_EQ(columns(lineWith(company, "All Direct Costs:"), 43, 48), "-.0500");
  // The first line holding this text is the indirect rate for labor, which is the second value of
  // `.indirect`.
  EXPECT_EQ(columns(lineWith(company, "Labor"), 43, 48), "-.0500");
  // The blanks in front of DIRECTS matter: the INDIRECTS line comes earlier and contains the bare
  // word, so a search without them would return the wrong line.
  EXPECT_EQ(columns(lineWith(company, "   DIRECTS"), 56, 61), "-.0500");
}

}  // namespace
}  // namespace kostra::testing
