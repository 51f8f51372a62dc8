// The cost of the estimate item list on item files of 1,000 and of 1,000,000
// lines: opening an estimate of 40 lines (choosing it in the selection and
// building the first page), scrolling through it and past its ends, and
// paging it. The list reaches the estimate through its key, so each figure
// must be about the same on both files. The rounds on the two files
// alternate. Prints, for each operation, the median time and its range on the
// large file and on the small one, and the ratio of the medians; with
// valgrind at hand, the instructions of each (median of 3 rounds under
// callgrind) and their ratio, which the goal is judged on; with SQLite at
// hand, the same reads on an indexed SQLite table beside them.
//
//   estimate_list_bench [small-lines [large-lines [rounds]]]   (1000, 1000000, 200)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "estimates/estimate_items.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

constexpr long LinesPerEstimate = 40;

// The keys of one session after the selection has opened, and the operation
// each one times ("" for keys that only set up the next).
struct TimedKey {
  KeyCode key;
  const char* operation;
};
// Before the first key: the list's window, the selection and the names list
// opened on the estimate.
constexpr const char* kSelection = "selection";
const std::vector<TimedKey> kSession = {
    {key::Enter, "open"},              // the estimate chosen: its first page
    {key::End, ""},                    // the bar to the last row, no read
    {key::Down, "Down"},               // one record read and a scroll
    {key::PgDn, "PgDn"},
    {key::PgDn, ""},
    {key::PgDn, "PgDn at end"},        // nothing after the estimate's last line
    {key::CtrlPgDn, "Ctrl+PgDn"},
    {key::Down, "Down at end"},
    {key::PgUp, "PgUp"},
    {key::CtrlPgUp, "Ctrl+PgUp"},
    {key::Up, "Up at start"},          // nothing before the estimate's first line
    {key::CtrlEsc, ""},
};

std::vector<std::string> operations() {
  std::vector<std::string> ops = {kSelection};
  for (const TimedKey& t : kSession)
    if (*t.operation) ops.push_back(t.operation);
  return ops;
}

std::string estimateNumber(long n) { return numbered("", n, 5); }
std::string itemNumber(long n) { return numbered("", n, 3); }

// An item file of `lines` lines: estimates of 40 lines each, every one with
// its name. The list opens the estimate in the middle, between neighbours.
struct EstimateRun : RunOnDoubles<TimingKeyboard, MemoryPrinter> {
  std::string chosen;

  explicit EstimateRun(long lines) : RunOnDoubles("estimate-list-bench") {
    const long estimates = std::max(lines / LinesPerEstimate, 1L);
    chosen = estimateNumber(estimates / 2);
    const auto t0 = Steady::now();
    EstimateFile& e = k->EST;
    NamesFile& n = k->BNM;
    e.setBulk(true);
    n.setBulk(true);
    for (long est = 0; est < estimates; ++est) {
      n.clear();
      n.NAMNO = estimateNumber(est);
      n.NAMDSC = "Estimate " + estimateNumber(est);
      n.add();
      mustBeOk(*k, "adding a name");
      for (long i = 1; i <= LinesPerEstimate; ++i) {
        fillLine(e, estimateNumber(est), itemNumber(i), 1, "M" + std::to_string(i % 50), i % 5 == 1 ? "B" : "M",
                 "Line " + std::to_string(i), "EA", static_cast<double>(i), 2.5 * static_cast<double>(i));
        e.add();
        mustBeOk(*k, "adding a line");
      }
    }
    e.setBulk(false);
    n.setBulk(false);
    mustBeOk(*k, "writing the files");
    std::printf("built %ld item lines in %.1f s\n", estimates * LinesPerEstimate,
                seconds(t0));
  }
  // One session of the list: each operation's seconds added to `times`;
  // under callgrind, interval n counted as the part "<part>n".
  void round(std::vector<std::vector<double>>& times, const std::string& part) {
    std::vector<KeyCode> keys;
    for (const TimedKey& t : kSession) keys.push_back(t.key);
    keyboard.start(keys, part);
    k->SELESTNO = chosen;
    k->REQUEST = 0;
    SHOWEST(*k);
    if (keyboard.left() != 0) {
      std::fprintf(stderr, "the list closed before the session's end\n");
      std::exit(1);
    }
    size_t op = 0;
    times[op++].push_back(keyboard.interval(0));
    for (size_t i = 0; i < kSession.size(); ++i)
      if (*kSession[i].operation) times[op++].push_back(keyboard.interval(i + 1));
  }
};

// Intervals are counted by their number: the operations' names for them.
std::map<std::string, double> byOperation(const std::map<std::string, double>& counts) {
  std::vector<size_t> interval = {0};
  for (size_t i = 0; i < kSession.size(); ++i)
    if (*kSession[i].operation) interval.push_back(i + 1);
  const auto ops = operations();
  std::map<std::string, double> out;
  for (const char* size : {"large/", "small/"})
    for (size_t op = 0; op < ops.size(); ++op)
      if (auto c = counts.find(size + std::to_string(interval[op])); c != counts.end()) out[size + ops[op]] = c->second;
  return out;
}

#ifdef KOSTRA_BENCH_SQLITE
// The same reads on an SQLite table keyed by estimate, item and order.
struct SqliteRun : SqliteDb {
  std::string chosen;
  explicit SqliteRun(long lines) {
    exec("CREATE TABLE est(estno TEXT COLLATE NOCASE, item TEXT COLLATE NOCASE, ord INTEGER, mast TEXT, type TEXT,"
         " descr TEXT, unit TEXT, qty REAL, amt REAL, PRIMARY KEY(estno, item, ord))");
    exec("CREATE TABLE names(no TEXT PRIMARY KEY COLLATE NOCASE, dsc TEXT)");
    exec("BEGIN");
    sqlite3_stmt* s = prepare("INSERT INTO est VALUES(?, ?, 1, 'M1', 'M', 'Line', 'EA', 1.0, 2.5)");
    sqlite3_stmt* name = prepare("INSERT INTO names VALUES(?, 'Estimate')");
    const long estimates = std::max(lines / LinesPerEstimate, 1L);
    chosen = estimateNumber(estimates / 2);
    for (long est = 0; est < estimates; ++est) {
      const std::string no = estimateNumber(est);
      sqlite3_bind_text(name, 1, no.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(name);
      sqlite3_reset(name);
      for (long i = 1; i <= LinesPerEstimate; ++i) {
        const std::string item = itemNumber(i);
        sqlite3_bind_text(s, 1, no.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, item.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
      }
    }
    sqlite3_finalize(s);
    sqlite3_finalize(name);
    exec("COMMIT");
  }
  // Up to `limit` rows of the estimate after (or before) an item; returns the
  // last item read ("" when none).
  std::string rows(bool after, const std::string& item, int limit) {
    sqlite3_stmt* s = prepare(after ? "SELECT item, ord, mast, type, descr, unit, qty, amt FROM est WHERE estno = ?1 "
                                      "AND item > ?2 ORDER BY item, ord LIMIT ?3"
                                    : "SELECT item, ord, mast, type, descr, unit, qty, amt FROM est WHERE estno = ?1 "
                                      "AND item < ?2 ORDER BY item DESC, ord DESC LIMIT ?3");
    sqlite3_bind_text(s, 1, chosen.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, item.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 3, limit);
    std::string last;
    while (sqlite3_step(s) == SQLITE_ROW) last = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return last;
  }
  // The names list's page on the chosen estimate.
  void names() {
    sqlite3_stmt* s = prepare("SELECT no, dsc FROM names WHERE no >= ?1 ORDER BY no LIMIT 18");
    sqlite3_bind_text(s, 1, chosen.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_finalize(s);
  }
  void round(std::vector<std::vector<double>>& times, const std::string&) {
    const std::string first = itemNumber(1), lastItem = itemNumber(LinesPerEstimate);
    {
      size_t op = 0;
      auto timed = [&](auto f) {
        const auto t0 = Steady::now();
        f();
        times[op++].push_back(seconds(t0));
      };
      timed([&] { names(); });                                     // selection
      timed([&] { rows(true, "", 16); });                          // open
      timed([&] { rows(true, itemNumber(16), 1); });               // Down
      timed([&] { rows(true, itemNumber(17), 16); });              // PgDn
      timed([&] { rows(true, lastItem, 16); });                    // PgDn at end
      timed([&] { rows(false, "\xFF", 16); });                     // Ctrl+PgDn
      timed([&] { rows(true, lastItem, 1); });                     // Down at end
      timed([&] { rows(false, itemNumber(25), 16); });             // PgUp
      timed([&] { rows(true, "", 16); });                          // Ctrl+PgUp
      timed([&] { rows(false, first, 1); });                       // Up at start
    }
  }
};
#endif

// Both files built, then their rounds in turn; the times of each operation
// on the large file and on the small one.
template <class Run>
std::pair<std::vector<Spread>, std::vector<Spread>> measure(long small, long large, int rounds) {
  const size_t ops = operations().size();
  std::vector<std::vector<double>> ts(ops), tl(ops);
  Run smallRun(small), largeRun(large);
  startCounting();
  alternate(rounds, [&](bool isLarge, int) {
    if (isLarge)
      largeRun.round(tl, "large/");
    else
      smallRun.round(ts, "small/");
  });
  return {spreads(tl), spreads(ts)};
}

}  // namespace

int main(int argc, char** argv) {
  const long small = argc > 1 ? std::atol(argv[1]) : 1000;
  const long large = argc > 2 ? std::atol(argv[2]) : 1000000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 200;
  auto [l, s] = measure<EstimateRun>(small, large, rounds);
  if (counting()) return 0;
  const auto counts = byOperation(countedRun(argv[0], {std::to_string(small), std::to_string(large), "3"}));
  std::printf("\nestimate list of 40 lines, %d rounds on each file in turn\n", rounds);
  const double worst = printRatios(operations(), l, s, 12, counts);
  std::printf("largest ratio %.2f%s (goal: no ratio above 2)\n", worst,
              counts.empty() ? " of the times" : " of the instructions");
#ifdef KOSTRA_BENCH_SQLITE
  auto [ql, qs] = measure<SqliteRun>(small, large, rounds);
  std::printf("\nthe same reads in SQLite (in memory, indexed), in turn\n");
  printRatios(operations(), ql, qs, 12);
#endif
  return 0;
}
