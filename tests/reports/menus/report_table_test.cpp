// The report table: entries that cannot be told apart would send a menu
// choice or a printout's title to the wrong place without any other test
// noticing at once.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "reports/menus/report_table.h"
#include "support/app_fixture.h"

namespace kostra {
namespace {

using testing::AppFixture;

class Tables : public AppFixture {
 protected:
  Tables() { openFiles(); }
};

// Each report names its printer job as its entry says, so its files take the
// entry's title; tool names and titles are each one report's.
TEST_F(Tables, EachReportPrintsUnderItsEntrysJobName) {
  k->BNM.clear();
  k->BNM.NAMNO = "00100";
  k->BNM.add();
  k->SELESTNO = "00100";
  ASSERT_TRUE(k->errors.ok());
  std::set<std::string> tools, jobs, titles;
  for (const ReportEntry& r : reportTable()) {
    SCOPED_TRACE(r.toolName);
    EXPECT_TRUE(tools.insert(r.toolName).second);
    EXPECT_TRUE(jobs.insert(r.jobName).second);
    EXPECT_TRUE(titles.insert(r.fileTitle).second);
    EXPECT_EQ(reportByToolName(r.toolName), &r);
    EXPECT_EQ(reportByJobName(r.jobName), &r);
    if (r.type == TypeAsked::CostType) k->SELTYPE = "E";
    if (r.type == TypeAsked::LineType) k->LSTTYPE = "M";
    const size_t before = tp.printer.jobs.size();
    r.procedure(*k);
    ASSERT_EQ(tp.printer.jobs.size(), before + 1);
    EXPECT_EQ(tp.printer.jobs.back().reportName, r.jobName);
  }
  EXPECT_EQ(reportByToolName("no-such-report"), nullptr);
}

}  // namespace
}  // namespace kostra
