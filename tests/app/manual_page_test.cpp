// The manual page renders without a warning from man, and the bash
// completion offers every tool of the program it completes for.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/manual_page.h"
#include "app/tools/tools.h"
#include "support/app_fixture.h"

namespace kostra::testing {
namespace {

// What a shell command writes on standard output and standard error together.
std::string outputOf(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  // This text has no slash, so have() takes a failed popen as a program that is missing.
  if (!p) return "popen failed";
  char buf[4096];
  // Reads until fread returns 0; appending by count needs no terminating zero in buf.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A program found on the PATH is printed as a path, such as /usr/bin/man, hence the search for a
// slash.
bool have(const char* program) { return outputOf(std::string("command -v ") + program).find('/') != std::string::npos; }

TEST(ManualPage, RendersWithoutAWarningAndNamesEveryTool) {
  if (!have("man")) GTEST_SKIP() << "man is not installed";
  TempFolder folder;
  const std::filesystem::path page = folder.path() / "kostra.1";
  // The temporary stream closes at the end of this statement, so the page is complete on disk
  // before man opens it.
  std::ofstream(page) << manualPage(ProgramVersion);
  const std::string warnings =
      outputOf("MANWIDTH=80 man --warnings -E UTF-8 -l '" + page.string() + "' 2>&1 >/dev/null");
  EXPECT_EQ(warnings, "");
  // The wide page makes it less likely that a line break splits "kostra " from the tool's name,
  // which the search below would miss.
  const std::string text = outputOf("MANWIDTH=200 man -E UTF-8 -l '" + page.string() + "' 2>/dev/null");
  for (const tools::ToolPage& tool : tools::toolPages())
    EXPECT_NE(text.find("kostra " + tool.command), std::string::npos) << tool.command;
  for (const char* part : {"ENVIRONMENT", "KOSTRA_DATABASE", "FILES", "ESTIMATE.DAT", "EXIT STATUS"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(BashCompletion, OffersEveryToolAndATool_sOptions) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  const std::string bin = std::filesystem::path(KOSTRA_PROGRAM).parent_path().string();
  const auto complete = [&](const std::string& words, int at) {
    // The script stands in single quotes, so words may hold double quotes but no single ones.
    // COMP_WORDS and COMP_CWORD are set by hand as bash would set them on Tab.
    return outputOf("PATH='" + bin + "':\"$PATH\" bash -c 'source " KOSTRA_COMPLETION
                    "; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(at) +
                    "; _kostra; echo \"${COMPREPLY[*]}\"'");
  };
  const std::string first = complete("kostra \"\"", 1);
  for (const tools::ToolPage& tool : tools::toolPages()) {
    // "import master" gives "import"; a command without a space is kept whole.
    const std::string word = tool.command.substr(0, tool.command.find(' '));
    // The space put before both lets the first offer match too, and only at a word's start.
    EXPECT_NE((" " + first).find(" " + word), std::string::npos) << word << " in: " << first;
  }
  // The newline is echo's.
  EXPECT_EQ(complete("kostra import \"\"", 2), "estimate master schedule\n");
  EXPECT_NE(complete("kostra totals --j", 2).find("--json"), std::string::npos);
}

}  // namespace
}  // namespace kostra::testing
