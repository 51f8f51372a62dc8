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
// With --database, the run's files are kept in a shared database instead
// (DataFiles::useDatabase): two databases, on a private server started as
// the engine's tests start theirs unless KOSTRA_DATABASE names one, each
// with its master table loaded by COPY. The server is another process, so
// the times, not the instructions of this one, are what the goal is judged
// on there.
//
//   list_bench [--database] [small-count [large-count [rounds]]]   (1000, 1000000, 200)

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "master/master.h"
#include "pg_load.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

const std::vector<std::string> kOperations = {"open", "Down", "PgDn", "Ctrl+PgDn", "locator"};

std::string masterNumber(long n) { return numbered("", n, 6); }

// Item i of a master file of `count` items in the buffer, numbered so that
// the numbers spread over the same range whatever the count ("5" lands in
// the middle).
void fillItem(MasterFile& m, long i, long count) {
  m.clear();
  m.MASTER = masterNumber(i * (1000000 / count));
  m.MTYPE = "M";
  m.MDESCR = "Item " + std::to_string(i);
  m.MUNIT = "EA";
  m.MQTY = 1.0;
  m.MAMT = static_cast<double>(i);
}

// One master file of `count` items.
struct MasterRun : RunOnDoubles<TimingKeyboard, MemoryPrinter> {
  // In the folder's files.
  explicit MasterRun(long count) : RunOnDoubles("list-bench") {
    const auto t0 = Steady::now();
    MasterFile& m = k->BDM;
    m.setBulk(true);
    for (long i = 0; i < count; ++i) {
      fillItem(m, i, count);
      m.add();
    }
    m.setBulk(false);
    std::printf("built %ld master items in %.1f s\n", count, seconds(t0));
  }
  // In the database of `conninfo`, which the run's files are kept in.
  MasterRun(long count, const std::string& conninfo)
      : RunOnDoubles("list-bench",
                     std::make_unique<Database>(engine::connectPostgres(conninfo), engine::placeOf(conninfo))) {
    const auto t0 = Steady::now();
    MasterFile& m = k->BDM;
    PgCopy copy(conninfo, m);
    for (long i = 0; i < count; ++i) {
      fillItem(m, i, count);
      copy.add(m.record());
    }
    copy.finish();
    m.clear();
    std::printf("loaded %ld master items into the database in %.1f s\n", count, seconds(t0));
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

// The sessions of the list on the two files in turn: each operation's times.
struct Times {
  std::vector<std::vector<double>> small = std::vector<std::vector<double>>(kOperations.size());
  std::vector<std::vector<double>> large = std::vector<std::vector<double>>(kOperations.size());
};

Times inTurn(MasterRun& smallRun, MasterRun& largeRun, int rounds) {
  Times t;
  alternate(rounds, [&](bool isLarge, int) {
    if (isLarge)
      largeRun.round(t.large, "large/");
    else
      smallRun.round(t.small, "small/");
  });
  return t;
}

int onDatabase(long small, long large, int rounds) {
  // The large table and its index held in the server's cache.
  BenchDatabases databases({"shared_buffers=512MB"});
  Times t;
  {
    MasterRun smallRun(small, databases.fresh()), largeRun(large, databases.fresh());
    t = inTurn(smallRun, largeRun, rounds);
  }
  std::printf("\nmaster list on the database (%s), %d rounds on each file in turn\n", databases.where().c_str(),
              rounds);
  const double worst = printRatios(kOperations, spreads(t.large), spreads(t.small), 10);
  std::printf("largest ratio %.2f of the times (goal: no ratio above 2)\n", worst);
  return 0;
}

int onFolder(const char* self, long small, long large, int rounds) {
  Times t;
  {
    MasterRun smallRun(small), largeRun(large);
    startCounting();
    t = inTurn(smallRun, largeRun, rounds);
  }
  if (counting()) return 0;
  const auto counts = byOperation(countedRun(self, {std::to_string(small), std::to_string(large), "3"}));

  std::printf("\nmaster list, %d rounds on each file in turn\n", rounds);
  const double worst = printRatios(kOperations, spreads(t.large), spreads(t.small), 10, counts);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool database = !args.empty() && args.front() == "--database";
  if (database) args.erase(args.begin());
  const long small = args.size() > 0 ? std::atol(args[0].c_str()) : 1000;
  const long large = args.size() > 1 ? std::atol(args[1].c_str()) : 1000000;
  const int rounds = args.size() > 2 ? std::atoi(args[2].c_str()) : 200;
  if (small <= 0 || large <= 0 || rounds <= 0 || small > 1000000 || large > 1000000) {
    std::fprintf(stderr, "usage: list_bench [--database] [small-count [large-count [rounds]]]  (counts 1 to 1000000)\n");
    return 2;
  }
  if (!database) return onFolder(argv[0], small, large, rounds);
  try {
    return onDatabase(small, large, rounds);
  } catch (const std::exception& e) {
    // The server is stopped and its folder removed on the way here.
    std::fprintf(stderr, "list_bench: %s\n", e.what());
    return 1;
  }
}
