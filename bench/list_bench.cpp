// The cost of the master list on a small and a large master file: opening
// the list, one Down on the last row (a scroll and one record read), one
// PgDn, one Ctrl+PgDn and one locator search. The list must cost about the
// same on both: the time may grow with the logarithm of the file size, not
// with the size. The rounds on the two files alternate. Prints, for each, the
// median time and its range on the large file and on the small one, and the
// ratio of the medians; with valgrind at hand, the instructions of each
// (median of 3 rounds under callgrind) and their ratio, which the goal is
// judged on; with SQLite at hand, the same reads on an indexed SQLite table
// beside them.
//
//   list_bench [small-count [large-count [rounds]]]   (1000, 1000000, 200)

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "master/master.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

const std::vector<std::string> kOperations = {"open", "Down", "PgDn", "Ctrl+PgDn", "locator"};

std::string masterNumber(long n) { return numbered("", n, 6); }

// One master file of `count` items, numbered so that the numbers spread over
// the same range whatever the count ("5" lands in the middle).
struct MasterRun : RunOnDoubles<TimingKeyboard, MemoryPrinter> {
  explicit MasterRun(long count) : RunOnDoubles("list-bench") {
    const auto t0 = Steady::now();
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
    std::printf("built %ld master items in %.1f s\n", count, seconds(t0));
  }
  // One session of the list: each operation's seconds added to `times`;
  // under callgrind, counted as the parts "<part><operation>".
  void round(std::vector<std::vector<double>>& times, const std::string& part) {
    // End puts the bar on the last row without reading, so Down scrolls.
    keyboard.start({key::End, key::Down, key::PgDn, key::CtrlPgDn, '5', key::CtrlEsc}, part);
    k->REQUEST = 0;
    SHOWMAST(*k);
    const size_t interval[] = {0, 2, 3, 4, 5};  // of each operation
    for (size_t op = 0; op < kOperations.size(); ++op) times[op].push_back(keyboard.interval(interval[op]));
  }
};

// Intervals are counted by their number: the operations' names for them.
std::map<std::string, double> byOperation(const std::map<std::string, double>& counts) {
  const char* interval[] = {"0", "2", "3", "4", "5"};
  std::map<std::string, double> out;
  for (const char* size : {"large/", "small/"})
    for (size_t op = 0; op < kOperations.size(); ++op)
      if (auto c = counts.find(size + std::string(interval[op])); c != counts.end())
        out[size + kOperations[op]] = c->second;
  return out;
}

#ifdef KOSTRA_BENCH_SQLITE
// The same reads on an SQLite table with the master number as its key.
struct SqliteRun : SqliteDb {
  explicit SqliteRun(long count) {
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
  // Runs a query to the end with `arg` bound; returns the last number read.
  std::string rows(const char* sql, const std::string& arg = {}) {
    sqlite3_stmt* s = prepare(sql);
    if (!arg.empty()) sqlite3_bind_text(s, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    std::string last;
    while (sqlite3_step(s) == SQLITE_ROW) last = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return last;
  }
  void round(std::vector<std::vector<double>>& times) {
    const char* page = "SELECT number, type, descr, unit, qty, amt FROM master ORDER BY number LIMIT 16";
    const char* after = "SELECT number, type, descr, unit, qty, amt FROM master WHERE number > ? ORDER BY number LIMIT ";
    {
      auto timed = [&](size_t op, auto f) {
        const auto t0 = Steady::now();
        std::string v = f();
        times[op].push_back(seconds(t0));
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
  }
};
#endif

}  // namespace

int main(int argc, char** argv) {
  const long small = argc > 1 ? std::atol(argv[1]) : 1000;
  const long large = argc > 2 ? std::atol(argv[2]) : 1000000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 200;

  std::vector<std::vector<double>> ts(kOperations.size()), tl(kOperations.size());
  {
    MasterRun smallRun(small), largeRun(large);
    startCounting();
    alternate(rounds, [&](bool isLarge, int) {
      if (isLarge)
        largeRun.round(tl, "large/");
      else
        smallRun.round(ts, "small/");
    });
  }
  if (counting()) return 0;
  const auto counts = byOperation(
      countedRun(argv[0], {std::to_string(small), std::to_string(large), "3"}));

  std::printf("\nmaster list, %d rounds on each file in turn\n", rounds);
  const double worst = printRatios(kOperations, spreads(tl), spreads(ts), 10, counts);
  std::printf("largest ratio %.2f%s (goal: no ratio above 2)\n", worst,
              counts.empty() ? " of the times" : " of the instructions");

#ifdef KOSTRA_BENCH_SQLITE
  std::vector<std::vector<double>> qs(kOperations.size()), ql(kOperations.size());
  {
    SqliteRun smallRun(small), largeRun(large);
    alternate(rounds, [&](bool isLarge, int) { (isLarge ? largeRun : smallRun).round(isLarge ? ql : qs); });
  }
  std::printf("\nthe same reads in SQLite (in memory, indexed), in turn\n");
  printRatios(kOperations, spreads(ql), spreads(qs), 10);
#endif
  return 0;
}
