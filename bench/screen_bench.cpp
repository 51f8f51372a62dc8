// What one keystroke of the master list costs on a real terminal: the program
// runs in a pseudo-terminal of 80 x 25 on a master file of `records` items,
// and each key is sent once the screen has settled from the one before. For
// Down on the last row (a scroll and one record read), PgDn, Up on the first
// row and PgUp it prints the write calls and the bytes the program sent to the
// terminal for the key (median and range over the keys, from strace's record
// of the program's writes to the terminal), and, with valgrind at hand, the
// instructions the program spent on one key (callgrind: a session with the
// keys against the same session without them, divided by the keys).
//
//   screen_bench [records [keys]]   (1000, 20; TERM as set, else xterm-256color;
//                                    KOSTRA_BENCH_PROGRAM: the program to run)
//
// Goals: one write a key; a Down at most 200,000 instructions.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/records.h"

namespace {

using namespace kostra;
using namespace kostra::bench;
namespace fs = std::filesystem;

constexpr std::string_view Down = "\x1b[B", Up = "\x1b[A", PgDn = "\x1b[6~", PgUp = "\x1b[5~";
constexpr std::string_view End = "\x1b[F", Home = "\x1b[H", CtrlEsc = "\x1b[27;5u", Esc = "\x1b";

// The five files, with `count` master items numbered as the list bench numbers them.
void makeFiles(const fs::path& folder, long count) {
  DataFiles files(folder);
  for (DataFile* f : files.inOpeningOrder()) {
    f->create();
    mustBeOk(files, f->fileName());
  }
  MasterFile& m = files.BDM;
  m.setBulk(true);
  const long step = std::max(1L, 1000000 / count);
  for (long i = 0; i < count; ++i) {
    m.clear();
    m.MASTER = numbered("", i * step, 6);
    m.MTYPE = "M";
    m.MDESCR = "Item " + std::to_string(i);
    m.MUNIT = "EA";
    m.MQTY = 1.0;
    m.MAMT = static_cast<double>(i);
    m.add();
  }
  m.setBulk(false);
  mustBeOk(files, "adding master items");
  files.closeAll();
}

// Writes and bytes written so far to the terminal (standard output), as
// strace logged them.
struct WriteCount {
  long calls = 0, bytes = 0;
};

WriteCount writesIn(const fs::path& log) {
  std::ifstream in(log);
  WriteCount w;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("write(1,") == std::string::npos && line.find("writev(1,") == std::string::npos) continue;
    const size_t result = line.rfind("= ");
    if (result == std::string::npos) continue;
    ++w.calls;
    w.bytes += std::atol(line.c_str() + result + 2);
  }
  return w;
}

// The program in a pseudo-terminal of its own, started in `folder`.
class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& argv, const fs::path& folder, int quietMs)
      : quietMs_(quietMs) {
    winsize ws{};
    ws.ws_row = ScreenBuffer::Rows;
    ws.ws_col = ScreenBuffer::Cols;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) {
      std::perror("forkpty");
      std::exit(1);
    }
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (!std::getenv("TERM")) setenv("TERM", "xterm-256color", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }
  PtyRun(const PtyRun&) = delete;

  pid_t pid() const { return pid_; }

  // Sends a key and waits until the screen has settled.
  void key(std::string_view bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::perror("write to the terminal");
      std::exit(1);
    }
    settle();
  }

  // Reads what the program shows until it has been quiet for a while (or
  // for a long while when it shows nothing).
  void settle() {
    const auto start = Steady::now();
    bool heard = false;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      const int wait = heard ? quietMs_ : quietMs_ * 10;
      if (poll(&p, 1, wait) <= 0) return;
      char buf[4096];
      ssize_t got = ::read(master_, buf, sizeof buf);
      if (got <= 0) return;
      shown_.append(buf, static_cast<size_t>(got));
      if (shown_.size() > 65536) shown_.erase(0, shown_.size() - 32768);
      heard = true;
      if (seconds(start) > 60) return;
    }
  }

  bool showed(std::string_view text) const { return shown_.find(text) != std::string::npos; }

  // Waits for the program to end; its exit status (-1 when it ended by a
  // signal or did not end within a minute).
  int waitForExit() {
    const auto start = Steady::now();
    while (seconds(start) < 60) {
      settle();
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);
    }
    return -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int quietMs_;
  bool exited_ = false;
  std::string shown_;
};

// Into the master list from the title screen, with the bar on the page's last row.
void openList(PtyRun& run) {
  run.settle();
  run.key("\r");    // past the title
  run.key("3\r");   // Master File
  run.key(End);
  if (!run.showed("BID MASTER FILE")) {
    std::fprintf(stderr, "the master list did not open\n");
    std::exit(1);
  }
}

void leave(PtyRun& run) {
  run.key(CtrlEsc);
  run.key(Esc);
  if (run.waitForExit() != 0) {
    std::fprintf(stderr, "the program did not end cleanly\n");
    std::exit(1);
  }
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

struct KeyFigures {
  Spread writes, bytes;
};

// Each key `keys` times in a row, the writes and bytes of each.
KeyFigures measureKey(PtyRun& run, const fs::path& log, std::string_view key, int keys) {
  std::vector<double> calls, bytes;
  for (int i = 0; i < keys; ++i) {
    const WriteCount before = writesIn(log);
    run.key(key);
    const WriteCount after = writesIn(log);
    calls.push_back(static_cast<double>(after.calls - before.calls));
    bytes.push_back(static_cast<double>(after.bytes - before.bytes));
  }
  return {spread(calls), spread(bytes)};
}

bool haveValgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// The instructions of one session under callgrind: the list opened, `key`
// sent `keys` times, the program left.
long sessionInstructions(const std::string& program, const fs::path& folder, std::string_view key, int keys) {
  const fs::path out = folder / "callgrind.out";
  fs::remove(out);
  {
    PtyRun run({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(), program}, folder, 400);
    openList(run);
    for (int i = 0; i < keys; ++i) run.key(key);
    leave(run);
  }
  std::ifstream in(out);
  std::string line;
  long total = -1;
  while (std::getline(in, line)) {
    if (line.starts_with("summary:") || line.starts_with("totals:")) total = std::atol(line.c_str() + line.find(':') + 1);
  }
  if (total < 0) {
    std::fprintf(stderr, "callgrind left no count in %s\n", out.c_str());
    std::exit(1);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 1000;
  const int keys = argc > 2 ? std::atoi(argv[2]) : 20;
  // KOSTRA_BENCH_PROGRAM measures another build of the program (before and after a change).
  const char* other = std::getenv("KOSTRA_BENCH_PROGRAM");
  const std::string program = other && *other ? other : KOSTRA_PROGRAM;
  const fs::path folder = makeFolder("screen-bench");
  makeFiles(folder, records);

  struct Row {
    const char* name;
    std::string_view key;
    KeyFigures figures;
  };
  std::vector<Row> rows = {{"Down", Down, {}}, {"PgDn", PgDn, {}}, {"Up", Up, {}}, {"PgUp", PgUp, {}}};
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "screen_bench needs strace to count the writes\n");
    return 1;
  }
  const fs::path log = folder / "writes.log";
  {
    PtyRun run({"strace", "-qq", "-e", "trace=write,writev", "-e", "signal=none", "-o", log.string(), program}, folder,
               60);
    openList(run);
    // Down on the last row scrolls; the Ups come back over the same records
    // from the first row, where the PgDns have left the bar.
    for (Row& r : rows) {
      if (r.key == Up) run.key(Home);
      r.figures = measureKey(run, log, r.key, keys);
    }
    leave(run);
  }

  std::printf("master list of %ld items on a %dx%d terminal (TERM=%s), %d keys each\n", records, ScreenBuffer::Cols,
              ScreenBuffer::Rows, std::getenv("TERM") ? std::getenv("TERM") : "xterm-256color", keys);
  std::printf("%-6s %26s %26s\n", "key", "write calls med [min-max]", "bytes med [min-max]");
  for (const Row& r : rows)
    std::printf("%-6s %14.0f [%3.0f-%3.0f]     %14.0f [%4.0f-%4.0f]\n", r.name, r.figures.writes.median,
                r.figures.writes.low, r.figures.writes.high, r.figures.bytes.median, r.figures.bytes.low,
                r.figures.bytes.high);
  std::printf("goal: one write a key (Down and PgDn bytes at most 180 and 550)\n");

  if (haveValgrind()) {
    const int counted = std::min(keys, 20);
    const long base = sessionInstructions(program, folder, Down, 0);
    std::printf("\ninstructions a key (callgrind, %d keys against none; the session alone %ld)\n", counted, base);
    for (const Row& r : {rows[0], rows[1]}) {
      const long with = sessionInstructions(program, folder, r.key, counted);
      std::printf("%-6s %10ld%s\n", r.name, (with - base) / counted,
                  r.key == Down ? "   (goal: at most 200000)" : "");
    }
  } else {
    std::printf("\ninstructions: valgrind is not installed\n");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
