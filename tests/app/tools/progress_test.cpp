// The progress line of the long tools: on a terminal only, only once a run
// has taken a second, rewritten in place no more than a few times a second,
// with the time left, and cleared at the end.

#include <sstream>

#include <gtest/gtest.h>

#include "app/tools/progress.h"

namespace kostra::tools {
namespace {

using namespace std::chrono_literals;

struct FakeTime {
  Progress::Clock::time_point now{};
  std::function<Progress::Clock::time_point()> clock() {
    return [this] { return now; };
  }
};

TEST(Progress, OnATerminalALongRunShowsOneLineRewrittenInPlaceAndClearedAtTheEnd) {
  FakeTime t;
  std::ostringstream out;
  {
    Progress p("importing", "rows", 300000, out, true, t.clock());
    p.at(1000);
    EXPECT_EQ(out.str(), "") << "nothing in the first second";
    t.now += 2s;
    p.at(100000);
    EXPECT_EQ(out.str(), "\rkostra: importing 100,000 of 300,000 rows, about 0:04 left");
    t.now += 50ms;
    p.at(100001);
    EXPECT_EQ(out.str().find("100,001"), std::string::npos) << "not rewritten more often than it can be read";
    t.now += 2min;
    p.at(200000);
    const std::string second = "\rkostra: importing 200,000 of 300,000 rows, about 1:01 left";
    EXPECT_NE(out.str().find(second), std::string::npos) << out.str();
    t.now += 1h;
    p.at(300000);
  }
  const std::string all = out.str();
  const std::string last = "\rkostra: importing 300,000 of 300,000 rows                 ";  // over the longer line before
  EXPECT_NE(all.find(last), std::string::npos) << all;
  const std::string cleared = "\r" + std::string(last.size() - 1, ' ') + "\r";
  ASSERT_GE(all.size(), cleared.size());
  EXPECT_EQ(all.substr(all.size() - cleared.size()), cleared) << "the line goes when the run ends";
}

// A message the tool writes on its way (an import's bad rows) starts on a
// clean line: the line shown is taken away first, then comes back.
TEST(Progress, TheLineShownIsTakenAwayBeforeAMessageOfTheTool) {
  FakeTime t;
  std::ostringstream out;
  Progress p("checking", "rows", 100000, out, true, t.clock());
  t.now += 2s;
  p.at(50000);
  const std::string shown = out.str();
  ASSERT_NE(shown.find("50,000"), std::string::npos);
  clearProgressLine();
  EXPECT_EQ(out.str(), shown + "\r" + std::string(shown.size() - 1, ' ') + "\r");
  clearProgressLine();  // nothing shown: nothing written
  EXPECT_EQ(out.str(), shown + "\r" + std::string(shown.size() - 1, ' ') + "\r");
}

TEST(Progress, SaysNothingWhereStandardErrorIsNoTerminalOrTheRunIsShort) {
  FakeTime t;
  std::ostringstream pipe, shortRun;
  {
    Progress p("exporting", "records", 10, pipe, false, t.clock());
    t.now += 10s;
    p.at(5);
  }
  {
    Progress p("exporting", "records", 10, shortRun, true, t.clock());
    t.now += 900ms;
    p.at(10);
  }
  EXPECT_EQ(pipe.str(), "");
  EXPECT_EQ(shortRun.str(), "");
}

TEST(Progress, AnUnknownTotalCountsWithoutATimeLeft) {
  FakeTime t;
  std::ostringstream out;
  Progress p("dumping", "records", 0, out, true, t.clock());
  t.now += 3s;
  p.at(1234567);
  EXPECT_EQ(out.str(), "\rkostra: dumping 1,234,567 records");
}

// On a terminal narrower than the line, a '\r' would go back only to the
// start of its last wrapped row, and every rewrite would leave rows behind:
// the line stops short of the last column, and so do the blanks over it,
// also once the terminal is made narrower during the run.
TEST(Progress, ALineWiderThanTheTerminalIsCutShortOfItsLastColumn) {
  FakeTime t;
  std::ostringstream out;
  size_t cols = 40;
  {
    Progress p("importing", "rows", 300000, out, true, t.clock(), [&cols] { return cols; });
    t.now += 2s;
    p.at(100000);
    EXPECT_EQ(out.str(), "\r" + std::string("kostra: importing 100,000 of 300,000 rows, about 0:04 left").substr(0, 39));
    out.str("");
    cols = 20;
    t.now += 1s;
    p.at(200000);
    EXPECT_EQ(out.str(), "\rkostra: importing 2");
    out.str("");
  }
  EXPECT_EQ(out.str(), "\r" + std::string(19, ' ') + "\r") << "the blanks fit the terminal as it is now";
}

}  // namespace
}  // namespace kostra::tools
