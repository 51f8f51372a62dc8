#include "reports/report.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/doubles.h"
#include "reports/band.h"
#include "reports/figure.h"
#include "support/printed_paper.h"

namespace kostra {
namespace {

using namespace layout;

// The paper a line printer makes of a byte stream, and the line feeds in it.
std::vector<std::string> paper(const std::string& bytes) { return testing::paperOf(bytes); }
long lineFeeds(const std::string& bytes) { return testing::lineFeedsOf(bytes); }

// A band of n one-line rows "TAG 1", "TAG 2", ...
Band rows(int n, const std::string& tag = "ROW") {
  std::vector<Line> lines;
  for (int i = 1; i <= n; ++i) lines.push_back(Line{text(1, tag + " " + std::to_string(i))});
  return Band(lines);
}

// A page like the main estimate's: 10 heading lines, 52 body lines, 4 footer lines.
ReportLayout estimatePage() {
  return {"TEST", Band{Line{text(1, "HEADING"), today(20, 27)}, blank(9)}, 52};
}

// --- Bands -----------------------------------------------------------------

TEST(BandTest, LineReadsLikeItsLayoutTable) {
  StringVar name(10);
  name = "SMITH";
  RealVar qty;
  qty = 1234.567;
  RealVar zero;
  Figure total("###0.00");
  total = 12.345;
  const Line line{text(1, "No."), field(5, 9, name), number(12, 25, qty, "##########0.00"),
                  number(27, 30, zero, "##.0", true), figure(32, 38, total), today(40, 47),
                  computed(49, 51, [] { return std::string("TOO LONG"); }), field(53, name)};
  EXPECT_EQ(line.render({" 3/07/26"}),
            "No. SMITH         1234.57        12.35  3/07/26 TOO SMITH     ");
}

TEST(BandTest, RulesAndControlCharacters) {
  const Line equals{rule(2, 5)};
  const Line dashes{rule(3, 4, '-')};
  const Line condensed{text(1, SI)};
  EXPECT_EQ(equals.render({}), " =====");
  EXPECT_EQ(dashes.render({}), "  ----");
  EXPECT_EQ(condensed.render({}), "\x0F");
}

TEST(BandTest, ValuesAreReadWhenTheBandPrints) {
  StringVar code(2);
  const Band band{Line{field(1, 2, code)}};
  code = "AB";
  EXPECT_EQ(band.render({})[0], "AB");
  code = "Z";
  EXPECT_EQ(band.render({})[0], "Z ");
}

TEST(BandTest, BytesOfABand) {
  // LF CR before each further line, a lone LF for a blank line, CR LF CR at
  // the end; the trailing blanks of a field stay.
  StringVar name(6);
  name = "AB";
  const Band band{Line{text(1, "A"), field(3, 8, name)}, blank(), Line{text(3, "B")}, blank(2)};
  EXPECT_EQ(band.lines(), 5);
  EXPECT_EQ(band.bytes({}), "A AB    \n\n\r  B\n\n\r\n\r");
  EXPECT_EQ(Band{blank()}.bytes({}), "\r\n\r");
}

TEST(BandTest, ItemsThatDoNotFitTheirColumnsAreRefused) {
  RealVar v;
  Figure f("##0.00");
  EXPECT_THROW(number(1, 5, v, "##0.00"), std::invalid_argument);
  EXPECT_THROW(figure(1, 7, f), std::invalid_argument);
  EXPECT_THROW(today(70, 78), std::invalid_argument);
  EXPECT_THROW(field(9, 5, v), std::invalid_argument);
  EXPECT_THROW(text(0, "X"), std::invalid_argument);
  EXPECT_THROW(blank(0), std::invalid_argument);
}

TEST(FigureTest, HoldsThePrintedValue) {
  Figure extension("##0.00");
  Figure total("####0.00");
  for (int i = 0; i < 3; ++i) {
    extension = 2.675;  // prints 2.68 and is held as 2.68
    total += extension;
  }
  EXPECT_DOUBLE_EQ(extension.number(), 2.68);
  EXPECT_DOUBLE_EQ(total.number(), 8.04);  // not 8.025 rounded
  EXPECT_EQ(total.printed(), "    8.04");

  Figure blankZero("##0.00", Figure::BlankWhenZero);
  EXPECT_EQ(blankZero.printed(), "      ");
  blankZero = 1000;  // does not fit: kept whole, printed as asterisks
  EXPECT_EQ(blankZero.number(), 1000);
  EXPECT_EQ(blankZero.printed(), "******");
}

// --- Pages -------------------------------------------------------------------

TEST(ReportTest, BytesOfASmallReportOfTwoPages) {
  TestPlatform t;
  StringVar name(5);
  const Band heading{Line{text(1, "HEAD"), today(7, 14)}, blank()};
  const Band footer{Line{rule(3, 4, '-'), field(8, 12, name)}, blank()};
  const Band detail{Line{text(1, "ITEM"), field(6, 10, name)}, Line{text(3, "x")}};
  {
    Report report(t.platform, {"SMALL", heading, 3, footer});
    name = "AB";
    report.open();
    EXPECT_TRUE(report.print(detail));
    name = "CDE";
    EXPECT_TRUE(report.print(detail));  // 2 + 2 > 3: a new page first
    report.close();
  }
  ASSERT_EQ(t.printer.jobs.size(), 1u);
  const PrintedJob& job = t.printer.jobs[0];
  EXPECT_EQ(job.reportName, "SMALL");
  EXPECT_EQ(job.pageLength, 7);
  EXPECT_TRUE(job.closed);
  EXPECT_EQ(job.bytes,
            "\r"                                  // start of the report
            "HEAD   3/07/26\n\r\n\r"              // heading: a line, a blank line
            "ITEM AB   \n\r  x\r\n\r"             // 2 body lines
            "\r\n"                                // page finished: 1 body line left
            "  ---- CDE  \n\r\n\r"              // footer, with the values of the moment
            "HEAD   3/07/26\n\r\n\r"              // page 2
            "ITEM CDE  \n\r  x\r\n\r"
            "\r\n"
            "  ---- CDE  \n\r\n\r");
  EXPECT_EQ(lineFeeds(job.bytes), 2 * 7);
}

TEST(ReportTest, ABandIsNeverSplit) {
  // A 24-line band with 30 body lines left goes on the page; with 23 left the
  // page is filled out and the band starts the next page after the heading.
  struct Case {
    int left;
    int page;
    size_t firstLine;  // on the paper, from 0
  };
  for (Case c : {Case{30, 1, 10 + 22}, Case{24, 1, 10 + 28}, Case{23, 2, 66 + 10}}) {
    SCOPED_TRACE("body lines left " + std::to_string(c.left));
    TestPlatform t;
    Report report(t.platform, estimatePage());
    for (int i = 0; i < 52 - c.left; ++i) report.print(rows(1, "FILL"));
    ASSERT_EQ(report.bodyLinesLeft(), c.left);
    report.print(rows(24, "BAND"));
    EXPECT_EQ(report.page(), c.page);
    report.close();

    std::vector<std::string> lines = paper(t.printer.jobs[0].bytes);
    EXPECT_EQ(lines[c.firstLine], "BAND 1");
    EXPECT_EQ(lines[c.firstLine + 23], "BAND 24");
    EXPECT_EQ(lineFeeds(t.printer.jobs[0].bytes), 66 * c.page);
    if (c.page == 2) {
      EXPECT_EQ(lines[66], "HEADING             3/07/26");
      for (size_t i = 10 + 29; i < 66; ++i) EXPECT_EQ(lines[i], "") << "line " << i;
    }
  }
}

TEST(ReportTest, ABandThatFillsThePageExactlyLeavesTheNextBandToTheNextPage) {
  TestPlatform t;
  Report report(t.platform, {"TEST", rows(2, "HEAD"), 4, Band{blank()}});
  report.print(rows(4));
  EXPECT_EQ(report.page(), 1);
  EXPECT_EQ(report.bodyLinesLeft(), 0);
  report.print(Band{blank()});
  EXPECT_EQ(report.page(), 2);
  report.close();
  std::vector<std::string> lines = paper(t.printer.jobs[0].bytes);
  EXPECT_EQ(lineFeeds(t.printer.jobs[0].bytes), 2 * 7);
  EXPECT_EQ(lines[7], "HEAD 1");
}

TEST(ReportTest, AReportWithoutBandsPrintsOneFilledOutPage) {
  TestPlatform t;
  { Report report(t.platform, estimatePage()); }  // closed as it goes out of scope
  const PrintedJob& job = t.printer.jobs[0];
  EXPECT_TRUE(job.closed);
  EXPECT_EQ(job.pageLength, 66);
  EXPECT_EQ(lineFeeds(job.bytes), 66);
  EXPECT_EQ(paper(job.bytes)[0], "HEADING             3/07/26");
  EXPECT_EQ(job.bytes.find('\f'), std::string::npos);
}

TEST(ReportTest, ABandLongerThanTheBodyGoesOnAPageOfItsOwn) {
  TestPlatform t;
  Report report(t.platform, {"TEST", rows(1, "HEAD"), 3, Band{blank()}});
  report.print(rows(1));
  report.print(rows(5, "LONG"));
  report.print(rows(1, "AFTER"));
  report.close();
  std::vector<std::string> lines = paper(t.printer.jobs[0].bytes);
  EXPECT_EQ(lines[5], "HEAD 1");
  EXPECT_EQ(lines[6], "LONG 1");
  EXPECT_EQ(lines[13], "AFTER 1");
}

// --- Stop key and date ---------------------------------------------------------

TEST(ReportTest, CtrlEscStopsAndFillsOutThePage) {
  TestPlatform t;
  t.keyboard.push({'x', key::Enter, key::CtrlEsc, 'y'});
  Report report(t.platform, estimatePage());
  report.open();
  EXPECT_FALSE(report.print(rows(3)));
  EXPECT_TRUE(report.stopped());
  EXPECT_TRUE(report.closed());
  EXPECT_FALSE(report.print(rows(1, "TOTALS")));  // a stopped report prints no more

  const PrintedJob& job = t.printer.jobs[0];
  EXPECT_TRUE(job.closed);
  EXPECT_EQ(lineFeeds(job.bytes), 66);
  EXPECT_EQ(job.bytes.find("TOTALS"), std::string::npos);
  EXPECT_EQ(t.keyboard.left(), 1u) << "the key typed after Ctrl+Esc stays for the screens";
  EXPECT_EQ(t.keyboard.peek(), 'y');
}

// However a condensed report ends, the printer is left in normal print: DC2
// follows the last SI unless a band sent it already.
TEST(ReportTest, ACondensedReportAlwaysEndsInNormalPrint) {
  struct Case {
    const char* name;
    bool condensed;        // the heading turns condensed print on
    bool closingDc2;       // the last band turns it off
    bool stopped;
    bool endsWithDc2;
  };
  const Case cases[] = {
      {"closed after its closing band", true, true, false, false},
      {"stopped before its closing band", true, true, true, true},
      {"left by its procedure", true, false, false, true},
      {"normal print, stopped", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform t;
    Band heading = c.condensed ? Band{Line{text(1, SI)}, blank()} : Band{blank(2)};
    {
      Report report(t.platform, {"TEST", heading, 10});
      report.print(rows(2));
      if (c.stopped) {
        t.keyboard.push(key::CtrlEsc);
        report.checkStopKey();
      }
      report.print(c.closingDc2 ? Band{Line{text(1, "TOTALS")}, Line{text(1, DC2)}} : rows(1, "LAST"));
    }  // the report closes when it goes
    const std::string& bytes = t.printer.jobs.at(0).bytes;
    EXPECT_EQ(lineFeeds(bytes), 16);
    EXPECT_EQ(!bytes.empty() && bytes.back() == '\x12', c.endsWithDc2);
    EXPECT_LE(std::count(bytes.begin(), bytes.end(), '\x12'), 1);
  }
}

TEST(ReportTest, OtherWaitingKeysAreDiscarded) {
  TestPlatform t;
  t.keyboard.push({'a', key::Esc, key::Enter});
  Report report(t.platform, estimatePage());
  EXPECT_TRUE(report.print(rows(1)));
  EXPECT_FALSE(report.stopped());
  EXPECT_EQ(t.keyboard.left(), 0u);

  t.keyboard.push(key::CtrlEsc);  // a check without a band stops too
  EXPECT_FALSE(report.checkStopKey());
  EXPECT_TRUE(report.stopped());
  EXPECT_EQ(lineFeeds(t.printer.jobs[0].bytes), 66);
}

TEST(ReportTest, TheDateIsTakenAtTheStartAndRefreshedOnRequest) {
  TestPlatform t;
  Report report(t.platform, {"TEST", Band{Line{today(1, 8)}}, 1, Band{blank()}});
  EXPECT_EQ(report.date(), " 3/07/26");
  t.clock.time = {2026, 12, 25, 0, 0, 1};
  report.print(rows(1));
  report.print(rows(1));  // page 2: the date was not refreshed
  report.refreshDate();
  report.print(rows(1));  // page 3
  report.close();
  std::vector<std::string> lines = paper(t.printer.jobs[0].bytes);
  EXPECT_EQ(lines[0], " 3/07/26");
  EXPECT_EQ(lines[3], " 3/07/26");
  EXPECT_EQ(lines[6], "12/25/26");
}

}  // namespace
}  // namespace kostra
