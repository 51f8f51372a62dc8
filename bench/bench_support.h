#pragma once
// What the benchmarks share: timing, medians and ranges, rounds of two
// sizes taken in turn, instruction counts from a run of the bench under
// callgrind, a scratch folder, numbered keys, estimate lines put into the
// item file, a run of the program on the platform doubles with its five files
// open, a keyboard that notes when each key is asked for, and an SQLite
// database in memory for the yardsticks.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/kostra.h"
#include "data/database.h"
#include "data/records.h"
#include "platform/doubles.h"

#ifdef KOSTRA_BENCH_SQLITE
#include <sqlite3.h>
#endif

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#define CALLGRIND_START_INSTRUMENTATION
#endif

namespace kostra::bench {

using Steady = std::chrono::steady_clock;

inline double seconds(Steady::time_point from) { return std::chrono::duration<double>(Steady::now() - from).count(); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median of a figure's rounds, with the lowest and the highest.
struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread spreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// The spread of each operation's times.
inline std::vector<Spread> spreads(const std::vector<std::vector<double>>& times) {
  std::vector<Spread> out;
  for (const auto& t : times) out.push_back(spreadOf(t));
  return out;
}

// Rounds of the small and the large set-up in turn (small, large, small,
// large ...), so that neither has the machine's quiet or busy moments to
// itself: round(false, r) runs round r on the small one, round(true, r) on
// the large one.
template <class Round>
void alternate(int rounds, Round round) {
  for (int r = 0; r < rounds; ++r) {
    round(false, r);
    round(true, r);
  }
}

inline std::filesystem::path makeFolder(const std::string& name);

// ---- instruction counts
//
// A ratio of two times in the microseconds is noisy; a ratio of instructions
// is not. A bench runs itself again under callgrind (countedRun), with the
// environment variable KOSTRA_BENCH_COUNTING set and few rounds; in that run,
// startCounting() begins the count once the files are built, and each
// mark(name) ends a part of the count named for the work it covered.

inline bool counting() { return std::getenv("KOSTRA_BENCH_COUNTING") != nullptr; }

inline void startCounting() {
  if (RUNNING_ON_VALGRIND) CALLGRIND_START_INSTRUMENTATION;
}

// Ends the part of the count since the last mark; "-" for work not measured.
inline void mark(const std::string& name) {
  if (RUNNING_ON_VALGRIND) CALLGRIND_DUMP_STATS_AT(name.c_str());
}

// In a child just forked: runs `argv` with its output thrown away.
[[noreturn]] inline void execQuietly(std::vector<std::string> argv) {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<char*> a;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  execvp(a[0], a.data());
  _exit(127);
}

// Runs the bench `self` again under callgrind with `args`; the median
// instructions of each part name over its rounds. Empty, with a note, where
// valgrind cannot be run.
inline std::map<std::string, double> countedRun(const char* self, const std::vector<std::string>& args) {
  if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
    std::printf("(instruction counts: valgrind is not installed)\n");
    return {};
  }
  const std::filesystem::path folder = makeFolder("counts");
  std::vector<std::string> argv = {"valgrind", "--tool=callgrind", "--instr-atstart=no",
                                   "--callgrind-out-file=" + (folder / "part").string(), self};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    setenv("KOSTRA_BENCH_COUNTING", "1", 1);
    execQuietly(argv);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::map<std::string, std::vector<double>> parts;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    std::string line, name;
    double total = -1;
    const std::string trigger = "desc: Trigger: Client Request: ";
    while (std::getline(in, line)) {
      if (line.starts_with(trigger)) name = line.substr(trigger.size());
      if (line.starts_with("summary:")) total = std::atof(line.c_str() + 8);
    }
    if (!name.empty() && name != "-" && total >= 0) parts[name].push_back(total);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || parts.empty()) {
    std::printf("(instruction counts: the run under callgrind failed)\n");
    return {};
  }
  std::map<std::string, double> counts;
  for (auto& [name, v] : parts) counts[name] = spreadOf(v).median;
  return counts;
}

// A new folder under the temporary one, "kostra-<name>-XXXXXX".
inline std::filesystem::path makeFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("kostra-" + name + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

// `n` after `prefix`, zero-padded to `width` digits.
inline std::string numbered(const char* prefix, long n, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%0*ld", prefix, width, n);
  return b;
}

// Stops the benchmark when the last file operation failed.
inline void mustBeOk(const DataFiles& files, const std::string& what) {
  if (files.errors.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what.c_str(), files.errors.text.c_str());
  std::exit(1);
}

// An estimate item record in the file's buffer, ready to add.
inline void fillLine(EstimateFile& e, std::string_view estno, std::string_view item, int ord, std::string_view master,
                     std::string_view type, std::string_view descr, std::string_view unit, double qty, double amt) {
  e.clear();
  e.ESTNO = estno;
  e.ESTITM = item;
  e.ESTORD = ord;
  e.ESTMAST = master;
  e.ESTYPE = type;
  e.ESTDESCR = descr;
  e.ESTUNIT = unit;
  e.ESTQTY = qty;
  e.ESTAMT = amt;
}

// Plays one session and notes when each key is asked for: the time between
// two reads is what the program spent on the key before. Under callgrind,
// interval n is counted as the part "<part>n".
class TimingKeyboard : public Keyboard {
 public:
  void start(std::vector<KeyCode> keys, std::string part = "") {
    mark("-");
    keys_ = std::move(keys);
    next_ = 0;
    part_ = std::move(part);
    stamps_.clear();
    stamps_.push_back(Steady::now());
  }
  KeyCode read() override {
    stamps_.push_back(Steady::now());
    mark(part_ + std::to_string(stamps_.size() - 2));
    if (next_ >= keys_.size()) throw KeyScriptExhausted();
    return keys_[next_++];
  }
  std::optional<KeyCode> peek() override {
    if (next_ >= keys_.size()) return std::nullopt;
    return keys_[next_];
  }
  // Seconds between read n and read n + 1 (0: from the start to the first read).
  double interval(size_t n) const { return std::chrono::duration<double>(stamps_[n + 1] - stamps_[n]).count(); }
  // Keys not read yet.
  size_t left() const { return keys_.size() - next_; }

 private:
  std::vector<KeyCode> keys_;
  size_t next_ = 0;
  std::string part_;
  std::vector<Steady::time_point> stamps_;
};

// The program on the platform doubles in a scratch folder, its five files
// open (created where missing); the folder goes when the run does. Given a
// database, the files are kept there instead of the folder.
template <class Keys, class Paper>
struct RunOnDoubles {
  std::filesystem::path folder;
  ScreenBuffer screen;
  Keys keyboard;
  CountingSpeaker speaker;
  FixedClock clock;
  Paper printer;
  Platform platform{screen, keyboard, speaker, clock, printer};
  std::unique_ptr<Kostra> k;

  explicit RunOnDoubles(const std::string& name, std::unique_ptr<Database> database = nullptr)
      : folder(makeFolder(name)) {
    k = std::make_unique<Kostra>(platform, folder);
    if (database) k->useDatabase(std::move(database));
    for (DataFile* f : k->inOpeningOrder()) {
      f->open();
      if (k->errors.code == err::FileNotFound) f->create();
      mustBeOk(*k, f->fileName());
    }
  }
  ~RunOnDoubles() {
    k.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  RunOnDoubles(const RunOnDoubles&) = delete;
};

// Each operation's times on the large file and the small one (microseconds,
// median [lowest-highest]) and the ratio of the medians; with instruction
// counts (parts "large/<op>" and "small/<op>"), those and their ratio too.
// Returns the largest ratio: of the instructions where they were counted,
// else of the times.
inline double printRatios(const std::vector<std::string>& operations, const std::vector<Spread>& large,
                          const std::vector<Spread>& small, int width,
                          const std::map<std::string, double>& counts = {}) {
  std::printf("%-*s %24s %24s %6s", width, "operation", "large us [range]", "small us [range]", "ratio");
  if (!counts.empty()) std::printf(" %11s %11s %6s", "large Ir", "small Ir", "ratio");
  std::printf("\n");
  double worstTime = 0, worstCount = 0;
  for (size_t i = 0; i < operations.size(); ++i) {
    auto cell = [](const Spread& s) {
      char b[64];
      std::snprintf(b, sizeof b, "%.1f [%.1f-%.1f]", s.median * 1e6, s.low * 1e6, s.high * 1e6);
      return std::string(b);
    };
    const double ratio = large[i].median / small[i].median;
    worstTime = std::max(worstTime, ratio);
    std::printf("%-*s %24s %24s %6.2f", width, operations[i].c_str(), cell(large[i]).c_str(),
                cell(small[i]).c_str(), ratio);
    auto l = counts.find("large/" + operations[i]), s = counts.find("small/" + operations[i]);
    if (l != counts.end() && s != counts.end()) {
      worstCount = std::max(worstCount, l->second / s->second);
      std::printf(" %11.0f %11.0f %6.2f", l->second, s->second, l->second / s->second);
    }
    std::printf("\n");
  }
  return worstCount > 0 ? worstCount : worstTime;
}

#ifdef KOSTRA_BENCH_SQLITE
// An SQLite database in memory, without the per-call mutex (one thread uses it).
struct SqliteDb {
  sqlite3* db = nullptr;
  SqliteDb() {
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  }
  ~SqliteDb() { sqlite3_close(db); }
  SqliteDb(const SqliteDb&) = delete;
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }
};
#endif

}  // namespace kostra::bench
