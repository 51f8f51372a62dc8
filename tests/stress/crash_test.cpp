// The built program killed 200 times at random moments while it adds,
// changes and deletes records in all five files through its screens, in ten
// data folders at once: after every kill it starts again, rebuilds its keys
// and shows every record whose form had closed; ended from its menu, its files
// pass `kostra check`.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "tmux_session.h"

extern char** environ;

namespace kostra::stress {
namespace {

// Runs the stress tool; its exit status, and all it printed.
int runTool(const std::vector<std::string>& args, std::string& printed) {
  testing::TempFolder scratch;
  const std::string out = (scratch.path() / "out").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> argv = {KOSTRA_STRESS_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, raw[0], &fa, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(out);
  std::ostringstream s;
  s << in.rdbuf();
  printed = s.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The figure after `name ` on the tool's total line.
long figureOf(const std::string& printed, const std::string& name) {
  const size_t total = printed.rfind("crash: ");
  if (total == std::string::npos) return -1;
  const size_t at = printed.find(name + " ", total);
  if (at == std::string::npos) return -1;
  return std::stol(printed.substr(at + name.size() + 1));
}

TEST(Crashes, TwoHundredKillsLoseNoRecordWhoseFormHadClosed) {
  KOSTRA_REQUIRE_TMUX();
  std::string printed;
  const int status = runTool({"crash", "--seed", "1", "--kills", "200", "--sessions", "10", "--program", KOSTRA_PROGRAM},
                             printed);
  std::cout << printed;
  EXPECT_EQ(status, 0) << printed;
  EXPECT_GE(figureOf(printed, "kills"), 200);
  EXPECT_EQ(figureOf(printed, "records lost"), 0);
  EXPECT_EQ(figureOf(printed, "faults"), 0);
  // The kills fell where they matter: on writes that then proved done and
  // proved not done, and on starts.
  EXPECT_GT(figureOf(printed, "right after the key that writes"), 0);
  EXPECT_GT(figureOf(printed, "found done"), 0);
  EXPECT_GT(figureOf(printed, "found not done"), 0);
  EXPECT_GT(figureOf(printed, "while starting"), 0);
  EXPECT_GT(figureOf(printed, "with the rebuilding message"), 0);
  EXPECT_GT(figureOf(printed, "clean ends checked"), 0);
}

}  // namespace
}  // namespace kostra::stress
