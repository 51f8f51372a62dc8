// The tools that only read work beside a run that has the data files open;
// the tools that write take the writer's locks as the program does and are
// refused, changing nothing; two first runs at once never make a file the
// other loses.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/raw_records.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

class ToolLocks : public ToolTest {};

TEST_F(ToolLocks, ReadersWorkAndWritersAreRefusedWhileTheProgramHasTheFilesOpen) {
  addMaster("A1", "B", "BID", "EA", 1, 1);
  addName("00100", "SCHOOL GYM");
  addLine("00100", "1", 1, "A1", "B", "BID", 2, 1);
  writeFile(at("in.csv"), "number,type,description,unit,quantity,amount\r\nA2,B,NEW,EA,1,1\r\n");
  writeFile(at("est.csv"), "item,description\r\n2,WALL\r\n");
  // With this run's files open (and its key files changed since it opened them).
  const std::vector<std::vector<std::string>> readers{
      {"print", "names", "--to", "file:names.prn"},
      {"print", "main-estimate", "--estimate", "00100", "--to", "file:estimate.prn"},
      {"export", "master", "--csv"},
      {"totals", "--estimate", "00100", "--csv"},
      {"check"},
  };
  for (const auto& args : readers) {
    const ToolResult r = runKostra(folder(), args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << "\n" << r.err << r.out;
    EXPECT_EQ(withoutHistoryNote(r.err), "") << ::testing::PrintToString(args);
  }
  EXPECT_NE(readFile(at("names.prn")).find("SCHOOL GYM"), std::string::npos);
  EXPECT_NE(readFile(at("estimate.prn")).find("SCHOOL GYM"), std::string::npos);
  EXPECT_NE(runKostra(folder(), {"export", "master", "--csv"}).out.find("A1,B,BID"), std::string::npos);

  const std::vector<std::vector<std::string>> writers{
      {"import", "master", "--csv", "in.csv"},
      {"import", "estimate", "--estimate", "00100", "--csv", "est.csv"},
      {"copy", "estimate", "--from", "00100", "--to", "00200"},
      {"reprice", "--estimate", "00100"},
      {"check", "--repair"},
  };
  const auto before = test::rawRecords(folder() / "BDMASTER.DAT").live;
  for (const auto& args : writers) {
    const ToolResult r = runKostra(folder(), args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("BDMASTER: FILE IS ALREADY LOCKED by process " + std::to_string(::getpid()) + " ("),
              std::string::npos)
        << ::testing::PrintToString(args) << "\n" << r.err;
    EXPECT_NE(r.err.find("quit it, or use a reader: print, export, totals, check"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
  }
  EXPECT_EQ(test::rawRecords(folder() / "BDMASTER.DAT").live, before);
  k->BDM.MASTER = "A2";
  k->BDM.get(k->BDM.MASKY);
  EXPECT_EQ(k->errors.code, err::RecordNotFound);
}

// The lock file's line is believed only for a process that still runs with
// the start time it recorded: a line left by a crash, or by a pid since
// taken by another program, names nobody.
TEST_F(ToolLocks, ARefusalNamesOnlyAWriterThatStillRuns) {
  const std::string own = readFile(at("KOSTRA.LCK"));
  EXPECT_EQ(own.rfind("writer " + std::to_string(::getpid()) + " ", 0), 0u) << own;
  const struct {
    std::string line;
    bool named;
  } cases[] = {
      {own, true},
      {"writer 999999999 1 1700000000\n", false},                                // a process that ended
      {"writer " + std::to_string(::getpid()) + " 1 1700000000\n", false},      // the pid, since reused
      {"writer 1 0\n", false},                                                   // cut short
      {"rubbish", false},
      {"", false},
  };
  writeFile(at("in.csv"), "number,type,description,unit,quantity,amount\r\nA2,B,NEW,EA,1,1\r\n");
  for (const auto& c : cases) {
    writeFile(at("KOSTRA.LCK"), c.line);
    const ToolResult r = runKostra(folder(), {"import", "master", "--csv", "in.csv"});
    EXPECT_EQ(r.status, 1);
    const std::string says = c.named ? "LOCKED by process " + std::to_string(::getpid()) : "LOCKED by another program";
    EXPECT_NE(r.err.find(says), std::string::npos) << c.line << "\n" << r.err;
  }
  k->closeAll();
  EXPECT_EQ(readFile(at("KOSTRA.LCK")), "") << "the writer's line goes with its lock";
}

// A writer in a pid namespace that kept the outer /proc (unshare -p without
// a mount of its own) is pid 1 to itself, which is another program outside:
// a refusal names it by the pid the system knows it by.
TEST_F(ToolLocks, AWriterInAPidNamespaceIsNamedByItsPidOutside) {
  closeFiles();
  // The child says the holder's pid outside (0 when no namespace may be
  // made here); the holder its pid inside once it holds the folder (0 when
  // it could not), and lets go when `release` closes.
  int outsidePid[2], held[2], release[2];
  ASSERT_EQ(::pipe(outsidePid), 0);
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    ::close(release[1]);
    long pid = 0;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) _exit(::write(outsidePid[1], &pid, sizeof pid) < 0);
    const pid_t holder = fork();
    if (holder == 0) {
      DataFiles files(folder());
      files.BDM.open();
      const long inside = files.errors.ok() ? static_cast<long>(::getpid()) : 0;
      char go;
      if (::write(held[1], &inside, sizeof inside) < 0 || ::read(release[0], &go, 1) < 0) _exit(1);
      _exit(0);
    }
    pid = holder;
    if (::write(outsidePid[1], &pid, sizeof pid) < 0) _exit(1);
    ::waitpid(holder, nullptr, 0);
    _exit(0);
  }
  ::close(release[0]);
  long outside = 0, inside = 0;
  ASSERT_EQ(::read(outsidePid[0], &outside, sizeof outside), static_cast<ssize_t>(sizeof outside));
  if (outside == 0) {
    ::waitpid(child, nullptr, 0);
    GTEST_SKIP() << "no user and pid namespace may be made here";
  }
  ASSERT_EQ(::read(held[0], &inside, sizeof inside), static_cast<ssize_t>(sizeof inside));
  writeFile(at("in.csv"), "number,type,description,unit,quantity,amount\r\nA2,B,NEW,EA,1,1\r\n");
  const ToolResult r = runKostra(folder(), {"import", "master", "--csv", "in.csv"});
  ::close(release[1]);  // the holder lets go
  ::waitpid(child, nullptr, 0);
  for (int fd : {outsidePid[0], outsidePid[1], held[0], held[1]}) ::close(fd);
  ASSERT_EQ(inside, 1) << "the holder, pid 1 of its namespace, could not open the folder";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("LOCKED by process " + std::to_string(outside) + " ("), std::string::npos) << r.err;
  reopen();
}

TEST_F(ToolLocks, TheProgramsHelpNamesTheTools) {
  const ToolResult r = runKostra(folder(), {"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* tool : {"kostra print REPORT", "kostra export FILE --csv", "kostra import master --csv PATH",
                           "kostra check [--repair]"})
    EXPECT_NE(r.out.find(tool), std::string::npos) << tool << "\n" << r.out;
  for (const char* tool : {"print", "export", "import", "check"}) {
    const ToolResult help = runKostra(folder(), {tool, "--help"});
    EXPECT_EQ(help.status, 0) << tool;
    EXPECT_NE(help.out.find(std::string("Usage: kostra ") + tool), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace kostra::testing

namespace kostra::testing {
namespace {

// Starts `kostra import master --csv FILE` in the folder once `go` is closed;
// its exit status comes back through wait().
pid_t importOnSignal(const std::filesystem::path& folder, const char* csv, const int go[2]) {
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(go[1]);
    char c;
    if (::read(go[0], &c, 1) < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(KOSTRA_EXECUTABLE, KOSTRA_EXECUTABLE, "import", "master", "--csv", csv, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// A fresh folder in memory where the system has one: the races are about
// the order of the calls, and syncs to a busy disk would only slow them.
struct RaceFolder {
  RaceFolder() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    std::string pattern = ((std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path()) /
                           "kostra-race-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
  }
  ~RaceFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  const std::filesystem::path& path() const { return dir; }
  std::filesystem::path dir;
};

// Two first runs at the same moment in an empty folder: each either does
// all it says or is refused, and the folder is sound whatever the order.
TEST(FirstRuns, TwoAtOnceInAnEmptyFolderLoseNothing) {
  constexpr int Races = 200;
  int bothDone = 0, oneRefused = 0;
  for (int race = 0; race < Races; ++race) {
    SCOPED_TRACE("race " + std::to_string(race));
    RaceFolder dir;
    writeFile(dir.path() / "a.csv", "number,type,description,unit,quantity,amount\r\nA1,B,FIRST,EA,1,1\r\n");
    writeFile(dir.path() / "b.csv", "number,type,description,unit,quantity,amount\r\nB1,B,SECOND,EA,1,1\r\n");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t a = importOnSignal(dir.path(), "a.csv", go), b = importOnSignal(dir.path(), "b.csv", go);
    ::close(go[0]);
    ::close(go[1]);  // both start now
    int sa = 0, sb = 0;
    ::waitpid(a, &sa, 0);
    ::waitpid(b, &sb, 0);
    ASSERT_TRUE(WIFEXITED(sa) && WIFEXITED(sb));
    const int ea = WEXITSTATUS(sa), eb = WEXITSTATUS(sb);
    ASSERT_TRUE((ea == 0 || ea == 1) && (eb == 0 || eb == 1) && ea + eb < 2) << ea << " " << eb;
    ++(ea + eb == 0 ? bothDone : oneRefused);
    // What each import said it did is in the master file, read from its bytes.
    const test::RawRecords r = test::rawRecords(dir.path() / "BDMASTER.DAT");
    ASSERT_TRUE(r.sound) << r.problem;
    std::vector<std::string> numbers;
    for (const auto& [n, record] : r.live) numbers.push_back(record.substr(0, 2));
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> want;
    if (ea == 0) want.push_back("A1");
    if (eb == 0) want.push_back("B1");
    EXPECT_EQ(numbers, want);
    for (const char* name : {"ESTIMATE.DAT", "CODATA.DAT", "BIDNAMES.DAT", "CUSTMRS.DAT"})
      EXPECT_TRUE(test::rawRecords(dir.path() / name).sound) << name;
    if (race % 20 == 0) {
      const ToolResult check = runKostra(dir.path(), {"check"});
      EXPECT_EQ(check.status, 0) << check.out;
    }
    if (HasFailure()) return;
  }
  std::cout << "[ figures  ] " << Races << " races of two first imports: " << bothDone << " both done, " << oneRefused
            << " one refused as locked; files left empty or records lost: none\n";
}

}  // namespace
}  // namespace kostra::testing
