// The cost of the master list on a small and a large master file: opening
// the list, one Down on the last row (a scroll and one record read), one
// PgDn, one Ctrl+PgDn and one locator search. The list must cost about the
// same on both: the time may grow with the logarithm of the file size, not
// with the size. Prints, for each, the median time on the large file, on the
// small one, and their ratio; with SQLite at hand, the same reads on an
// indexed SQLite table beside them.
//
//   list_bench [small-count [large-count [rounds]]]   (1000, 1000000, 200)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/kostra.h"
#include "master/master.h"
#include "platform/doubles.h"

#ifdef KOSTRA_BENCH_SQLITE
#include <sqlite3.h>
#endif

namespace {

using namespace kostra;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kOperations = {"open", "Down", "PgDn", "Ctrl+PgDn", "locator"};

// Plays one list session and notes when each key is asked for: the time
// between two reads is what the list spent on the key before.
class TimingKeyboard : public Keyboard {
 public:
  void start(std::vector<KeyCode> keys) {
    keys_ = std::move(keys);
    next_ = 0;
    stamps_.clear();
    stamps_.push_back(Clock::now());
  }
  KeyCode read() override {
    stamps_.push_back(Clock::now());
    if (next_ >= keys_.size()) throw KeyScriptExhausted();
    return keys_[next_++];
  }
  std::optional<KeyCode> peek() override {
    if (next_ >= keys_.size()) return std::nullopt;
    return keys_[next_];
  }
  // Seconds between read n and read n + 1 (0: from the start to the first read).
  double interval(size_t n) const { return std::chrono::duration<double>(stamps_[n + 1] - stamps_[n]).count(); }

 private:
  std::vector<KeyCode> keys_;
  size_t next_ = 0;
  std::vector<Clock::time_point> stamps_;
};

std::string masterNumber(long n) {
  char b[24];
  std::snprintf(b, sizeof b, "%06ld", n);
  return b;
}

std::filesystem::path makeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kostra-list-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One master file of `count` items, numbered so that the numbers spread over
// the same range whatever the count ("5" lands in the middle).
struct MasterRun {
  std::filesystem::path folder = makeFolder();
  ScreenBuffer screen;
  TimingKeyboard keyboard;
  CountingSpeaker speaker;
  FixedClock clock;
  MemoryPrinter printer;
  Platform platform{screen, keyboard, speaker, clock, printer};
  std::unique_ptr<Kostra> k;

  explicit MasterRun(long count) {
    k = std::make_unique<Kostra>(platform, folder);
    for (DataFile* f : k->inOpeningOrder()) {
      f->open();
      if (k->errors.code == err::FileNotFound) f->create();
      if (!k->errors.ok()) {
        std::fprintf(stderr, "%s: %s\n", f->fileName().c_str(), k->errors.text.c_str());
        std::exit(1);
      }
    }
    const auto t0 = Clock::now();
    MasterFile& m = k->BDM;
    m.setBulk(true);
    const long step = 1000000 / count;
    for (long i = 0; i < count; ++i) {
      m.clear();
      m.MASTER = masterNumber(i * step);
      m.MTYPE = "M";
      m.MDESCR = "Item " + std::to_string(i);
      m.MUNIT = "EA";
      m.MQTY = 1.0;
      m.MAMT = static_cast<double>(i);
      m.add();
    }
    m.setBulk(false);
    std::printf("built %ld master items in %.1f s\n", count, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  ~MasterRun() {
    k.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Median seconds of each operation over `rounds` sessions of the list.
  std::vector<double> measure(int rounds) {
    std::vector<std::vector<double>> times(kOperations.size());
    for (int r = 0; r < rounds; ++r) {
      // End puts the bar on the last row without reading, so Down scrolls.
      keyboard.start({key::End, key::Down, key::PgDn, key::CtrlPgDn, '5', key::CtrlEsc});
      k->REQUEST = 0;
      SHOWMAST(*k);
      times[0].push_back(keyboard.interval(0));
      times[1].push_back(keyboard.interval(2));
      times[2].push_back(keyboard.interval(3));
      times[3].push_back(keyboard.interval(4));
      times[4].push_back(keyboard.interval(5));
    }
    std::vector<double> medians;
    for (auto& t : times) medians.push_back(median(t));
    return medians;
  }
};

#ifdef KOSTRA_BENCH_SQLITE
// The same reads on an SQLite table with the master number as its key.
struct SqliteRun {
  sqlite3* db = nullptr;
  explicit SqliteRun(long count) {
    sqlite3_open(":memory:", &db);
    exec("CREATE TABLE master(number TEXT PRIMARY KEY COLLATE NOCASE, type TEXT, descr TEXT, unit TEXT, qty REAL, amt REAL)");
    exec("BEGIN");
    sqlite3_stmt* s = prepare("INSERT INTO master VALUES(?, 'M', ?, 'EA', 1.0, ?)");
    const long step = 1000000 / count;
    for (long i = 0; i < count; ++i) {
      const std::string n = masterNumber(i * step), d = "Item " + std::to_string(i);
      sqlite3_bind_text(s, 1, n.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, d.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(s, 3, static_cast<double>(i));
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    exec("COMMIT");
  }
  ~SqliteRun() { sqlite3_close(db); }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }
  // Runs a query to the end with `arg` bound; returns the last number read.
  std::string rows(const char* sql, const std::string& arg = {}) {
    sqlite3_stmt* s = prepare(sql);
    if (!arg.empty()) sqlite3_bind_text(s, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    std::string last;
    while (sqlite3_step(s) == SQLITE_ROW) last = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return last;
  }
  std::vector<double> measure(int rounds) {
    const char* page = "SELECT number, type, descr, unit, qty, amt FROM master ORDER BY number LIMIT 16";
    const char* after = "SELECT number, type, descr, unit, qty, amt FROM master WHERE number > ? ORDER BY number LIMIT ";
    std::vector<std::vector<double>> times(kOperations.size());
    for (int r = 0; r < rounds; ++r) {
      auto timed = [&](size_t op, auto f) {
        const auto t0 = Clock::now();
        std::string v = f();
        times[op].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        return v;
      };
      const std::string last = timed(0, [&] { return rows(page); });
      const std::string next = timed(1, [&] { return rows((std::string(after) + "1").c_str(), last); });
      timed(2, [&] { return rows((std::string(after) + "16").c_str(), next); });
      timed(3, [&] {
        return rows("SELECT * FROM (SELECT number, type, descr, unit, qty, amt FROM master ORDER BY number DESC "
                    "LIMIT 16) ORDER BY number");
      });
      timed(4, [&] {
        return rows("SELECT number, type, descr, unit, qty, amt FROM master WHERE number >= ? ORDER BY number LIMIT 16",
                    "5");
      });
    }
    std::vector<double> medians;
    for (auto& t : times) medians.push_back(median(t));
    return medians;
  }
};
#endif

}  // namespace

int main(int argc, char** argv) {
  const long small = argc > 1 ? std::atol(argv[1]) : 1000;
  const long large = argc > 2 ? std::atol(argv[2]) : 1000000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 200;

  std::vector<double> s, l;
  {
    MasterRun run(small);
    s = run.measure(rounds);
  }
  {
    MasterRun run(large);
    l = run.measure(rounds);
  }
  std::printf("\nmaster list, median of %d rounds (microseconds)\n", rounds);
  std::printf("%-10s %12s %12s %8s\n", "operation", "large", "small", "ratio");
  double worst = 0;
  for (size_t i = 0; i < kOperations.size(); ++i) {
    const double ratio = l[i] / s[i];
    worst = std::max(worst, ratio);
    std::printf("%-10s %12.1f %12.1f %8.2f\n", kOperations[i].c_str(), l[i] * 1e6, s[i] * 1e6, ratio);
  }
  std::printf("largest ratio %.2f (goal: no ratio above 2)\n", worst);

#ifdef KOSTRA_BENCH_SQLITE
  std::vector<double> qs, ql;
  {
    SqliteRun run(small);
    qs = run.measure(rounds);
  }
  {
    SqliteRun run(large);
    ql = run.measure(rounds);
  }
  std::printf("\nthe same reads in SQLite (in memory, indexed), median (microseconds)\n");
  std::printf("%-10s %12s %12s %8s\n", "operation", "large", "small", "ratio");
  for (size_t i = 0; i < kOperations.size(); ++i)
    std::printf("%-10s %12.1f %12.1f %8.2f\n", kOperations[i].c_str(), ql[i] * 1e6, qs[i] * 1e6, ql[i] / qs[i]);
#endif
  return 0;
}
