// The cost of printing the main estimate of one estimate: the same estimate
// of 1,000 lines inside an estimate item file of 2,000 lines and inside one
// of 1,000,000. The report reads the estimate through its key, so its time
// must follow the estimate, not the file: goal large/small at most 1.5. The
// rounds on the two files alternate; each figure is the median with its
// range, and with valgrind at hand the instructions of a print on each (median
// of 3 under callgrind), whose ratio the goal is judged on. Then an estimate
// of 10,000 lines printed to a file: goal well under a second. With SQLite at
// hand, the same lines read from an indexed SQLite table and printed with
// snprintf, as a reference.
//
//   report_bench [estimate-lines [small-file [large-file [rounds]]]]   (1000, 2000, 1000000, 20)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/printer/file_printer.h"
#include "reports/procedures/main_estimate.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

constexpr int LinesAnItem = 10;  // a bid record and nine cost lines
const char* const Chosen = "B0001";
const char* const Large = "B0002";  // the estimate printed to a file
const char* const Types = "ELMOS";

// The printer the run prints to: kept in memory, or sent to a file.
class SwitchedPrinter : public Printer {
 public:
  std::unique_ptr<PrintJob> open(std::string_view name, int pageLength) override {
    return to->open(name, pageLength);
  }
  Printer* to = nullptr;
};

// An estimate item file: the chosen estimate between other estimates of
// 1,000 lines each, half of them before it in key order and half after.
struct EstimateRun : RunOnDoubles<ScriptedKeyboard, SwitchedPrinter> {
  MemoryPrinter memory;

  EstimateRun(long fileLines, long estimateLines, long largeEstimateLines) : RunOnDoubles("report-bench") {
    printer.to = &memory;
    const auto t0 = Steady::now();
    EstimateFile& e = k->EST;
    e.setBulk(true);
    const long others = std::max(0L, fileLines - estimateLines - largeEstimateLines);
    const long otherEstimates = (others + 999) / 1000;
    long left = others;
    for (long n = 0; n < otherEstimates / 2; ++n) left -= addEstimate(numbered("A", n, 4), std::min(1000L, left));
    addEstimate(Chosen, estimateLines);
    if (largeEstimateLines > 0) addEstimate(Large, largeEstimateLines);
    for (long n = 0; left > 0; ++n) left -= addEstimate(numbered("C", n, 4), std::min(1000L, left));
    e.setBulk(false);
    std::printf("built an item file of %u lines in %.1f s\n", e.records(), seconds(t0));

    NamesFile& names = k->BNM;
    names.clear();
    names.NAMDSC = "BENCHMARK ESTIMATE";
    names.DE1 = 0.1, names.DL1 = 0.2, names.DM1 = 0.15, names.DS1 = 0.05;
    names.NAMABRDN = 0.05, names.NAMBBRDN = 0.02, names.NAMLBRDN = 0.2;
  }
  long addEstimate(const std::string& number, long lines) {
    EstimateFile& e = k->EST;
    for (long i = 0; i < lines; ++i) {
      const long item = i / LinesAnItem, order = i % LinesAnItem + 1;
      fillLine(e, number, numbered("", item, 4), static_cast<int>(order), numbered("M", (item * 7 + order) % 100000, 5),
               order == 1 ? std::string("B") : std::string(1, Types[order % 5]), "LINE " + std::to_string(i), "EA",
               1.0 + static_cast<double>(order) / 4, 10.0 + static_cast<double>(i % 97));
      e.add();
      mustBeOk(*k, "add");
    }
    return lines;
  }

  // Prints the main estimate of `number` once; its seconds.
  double print(const char* number) {
    k->SELESTNO = number;
    k->BNM.NAMNO = number;
    for (RealVar* total : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *total = 0;
    memory.jobs.clear();
    const auto t0 = Steady::now();
    ALESTR(*k);
    return seconds(t0);
  }

};

#ifdef KOSTRA_BENCH_SQLITE
// The same lines in an SQLite table keyed as the item file, read in key
// order and each printed with snprintf.
struct SqliteRun : SqliteDb {
  SqliteRun(long fileLines, long estimateLines) {
    exec("CREATE TABLE estimate(estno TEXT COLLATE NOCASE, item TEXT COLLATE NOCASE, ord INTEGER, type TEXT, "
         "descr TEXT, unit TEXT, qty REAL, amt REAL, PRIMARY KEY(estno, item, ord))");
    exec("BEGIN");
    sqlite3_stmt* s = prepare("INSERT INTO estimate VALUES(?, ?, ?, ?, ?, 'EA', ?, ?)");
    auto add = [&](const std::string& number, long lines) {
      for (long i = 0; i < lines; ++i) {
        const long item = i / LinesAnItem, order = i % LinesAnItem + 1;
        const std::string it = numbered("", item, 4), d = "LINE " + std::to_string(i);
        const std::string type = order == 1 ? std::string("B") : std::string(1, Types[order % 5]);
        sqlite3_bind_text(s, 1, number.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, it.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 3, static_cast<int>(order));
        sqlite3_bind_text(s, 4, type.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 5, d.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 6, 1.0 + static_cast<double>(order) / 4);
        sqlite3_bind_double(s, 7, 10.0 + static_cast<double>(i % 97));
        sqlite3_step(s);
        sqlite3_reset(s);
      }
      return lines;
    };
    long left = std::max(0L, fileLines - estimateLines);
    for (long n = 0; n < (left + 999) / 1000 / 2; ++n) left -= add(numbered("A", n, 4), std::min(1000L, left));
    add(Chosen, estimateLines);
    for (long n = 0; left > 0; ++n) left -= add(numbered("C", n, 4), std::min(1000L, left));
    sqlite3_finalize(s);
    exec("COMMIT");
  }
  double print() {
    const auto t0 = Steady::now();
    sqlite3_stmt* s = prepare(
        "SELECT item, ord, type, descr, unit, qty, amt FROM estimate WHERE estno = ? ORDER BY item, ord");
    sqlite3_bind_text(s, 1, Chosen, -1, SQLITE_STATIC);
    std::string out;
    char line[160];
    double total = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      const double qty = sqlite3_column_double(s, 5), amt = sqlite3_column_double(s, 6);
      total += qty * amt;
      std::snprintf(line, sizeof line, "%4d   %-1s     %-20s  %-4s   %11.4f %12.4f  %14.2f %14.2f\n",
                    sqlite3_column_int(s, 1), reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 3)),
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 4)), qty, amt, qty, qty * amt);
      out += line;
    }
    sqlite3_finalize(s);
    std::snprintf(line, sizeof line, "%14.2f\n", total);
    out += line;
    return seconds(t0);
  }
};
#endif

}  // namespace

int main(int argc, char** argv) {
  const long estimateLines = argc > 1 ? std::atol(argv[1]) : 1000;
  const long small = argc > 2 ? std::atol(argv[2]) : 2000;
  const long large = argc > 3 ? std::atol(argv[3]) : 1000000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 20;
  const long largeEstimate = 10000;

  std::vector<double> smallTimes, largeTimes;
  double fileTime = 0;
  size_t bytes = 0;
  {
    EstimateRun smallRun(small, estimateLines, 0);
    EstimateRun largeRun(large, estimateLines, largeEstimate);
    smallRun.print(Chosen);  // the first reads bring the estimate's blocks in
    largeRun.print(Chosen);
    startCounting();
    alternate(rounds, [&](bool isLarge, int) {
      mark("-");
      (isLarge ? largeTimes : smallTimes).push_back((isLarge ? largeRun : smallRun).print(Chosen));
      mark(isLarge ? "large/print" : "small/print");
    });
    if (counting()) return 0;
    bytes = smallRun.memory.jobs.back().bytes.size();

    // The estimate of 10,000 lines, printed to a file as a printer device would get it.
    const std::filesystem::path out = largeRun.folder / "ALESTR.prn";
    FilePrinter file(out, PrinterLog(largeRun.folder, largeRun.clock));
    largeRun.printer.to = &file;
    std::vector<double> times;
    for (int r = 0; r < std::max(3, rounds / 4); ++r) {
      std::filesystem::remove(out);
      times.push_back(largeRun.print(Large));
    }
    fileTime = median(times);
    std::printf("the %ld-line estimate printed %ju bytes to a file\n", largeEstimate,
                static_cast<uintmax_t>(std::filesystem::file_size(out)));
  }
  const auto counts = countedRun(argv[0], {std::to_string(estimateLines), std::to_string(small),
                                           std::to_string(large), "3"});

  const Spread s = spreadOf(smallTimes), l = spreadOf(largeTimes);
  std::printf("\nmain estimate of a %ld-line estimate (%zu bytes), %d rounds on each file in turn\n", estimateLines,
              bytes, rounds);
  auto row = [&](long lines, const Spread& t, const char* part) {
    std::printf("  item file of %8ld lines: %8.2f ms [%.2f-%.2f]", lines, t.median * 1e3, t.low * 1e3, t.high * 1e3);
    if (auto c = counts.find(part); c != counts.end()) std::printf("  %12.0f instructions", c->second);
    std::printf("\n");
  };
  row(small, s, "small/print");
  row(large, l, "large/print");
  std::printf("  ratio large/small: %.2f of the times", l.median / s.median);
  if (counts.count("large/print") && counts.count("small/print"))
    std::printf(", %.2f of the instructions", counts.at("large/print") / counts.at("small/print"));
  std::printf(" (goal: at most 1.5)\n");
  std::printf("main estimate of a %ld-line estimate to a file: %.1f ms (goal: well under 1000 ms)\n", largeEstimate,
              fileTime * 1e3);

#ifdef KOSTRA_BENCH_SQLITE
  std::vector<double> qs, ql;
  {
    SqliteRun smallRun(small, estimateLines), largeRun(large, estimateLines);
    smallRun.print();
    largeRun.print();
    alternate(rounds, [&](bool isLarge, int) { (isLarge ? ql : qs).push_back((isLarge ? largeRun : smallRun).print()); });
  }
  const Spread sq = spreadOf(qs), lq = spreadOf(ql);
  std::printf("\nthe same lines from SQLite (in memory, by its key, printed with snprintf), in turn\n");
  std::printf("  table of %8ld rows: %8.2f ms [%.2f-%.2f]\n", small, sq.median * 1e3, sq.low * 1e3, sq.high * 1e3);
  std::printf("  table of %8ld rows: %8.2f ms [%.2f-%.2f]\n", large, lq.median * 1e3, lq.low * 1e3, lq.high * 1e3);
  std::printf("  ratio large/small: %.2f\n", lq.median / sq.median);
#endif
  return 0;
}
