// The tools' table: each entry's help and summary are its own tool's, and a
// verb with a tool for an object finds that tool only with the object.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/tools.h"

namespace kostra::tools {
namespace {

std::string calledAs(const Tool& t) {
  return std::string("kostra ") + t.name + (t.object ? std::string(" ") + t.object : "");
}

TEST(ToolTable, EachEntrysHelpAndSummaryAreItsOwnTools) {
  const std::string summary = ToolsSummary;
  for (const Tool& t : toolTable()) {
    SCOPED_TRACE(calledAs(t));
    EXPECT_TRUE(isToolCommand(t.name));
    EXPECT_EQ(std::string(*t.usage).rfind("Usage: " + calledAs(t) + " ", 0), 0u);
    EXPECT_EQ(("kostra " + std::string(t.synopsis) + " ").rfind(calledAs(t) + " ", 0), 0u);
    EXPECT_NE(summary.find("  kostra " + std::string(t.synopsis)), std::string::npos);
    EXPECT_NE(summary.find(std::string(t.summary).substr(0, std::string(t.summary).find('\n'))), std::string::npos);
  }
  EXPECT_FALSE(isToolCommand("estimate"));
}

struct Dispatch {
  std::vector<std::string_view> words;
  const char* const* usage;
};

TEST(ToolTable, AVerbsObjectChoosesItsTool) {
  const Dispatch cases[] = {
      {{"import", "--help"}, &ImportUsage},
      {{"import", "master", "--help"}, &ImportUsage},
      {{"import", "estimate", "--help"}, &ImportEstimateUsage},
      {{"reprice", "--help"}, &RepriceUsage},
  };
  for (const Dispatch& c : cases) {
    SCOPED_TRACE(std::string(c.words[0]) + " " + std::string(c.words[1]));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runTool(c.words), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind(*c.usage, 0), 0u);
  }
}

}  // namespace
}  // namespace kostra::tools
