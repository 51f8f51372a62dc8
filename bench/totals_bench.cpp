// The cost of the estimate's totals (the figures of the F2 window and of
// `kostra totals`): the same estimate of 1,000 lines inside an estimate item
// file of 2,000 lines and inside one of 1,000,000. The totals read the
// estimate through its key, so their time must follow the estimate, not the
// file: goal large/small at most 1.5. They read what the main estimate reads
// and print nothing: goal totals/report at most 1. Then an estimate of
// 10,000 lines in the large file: goal well under a second.
//
//   totals_bench [estimate-lines [small-file [large-file [rounds]]]]   (1000, 2000, 1000000, 20)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "reports/procedures/estimate_totals.h"
#include "reports/procedures/main_estimate.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

constexpr int LinesAnItem = 10;  // a bid record and nine cost lines
const char* const Chosen = "B0001";
const char* const Large = "B0002";
const char* const Types = "ELMOS";

// An estimate item file: the chosen estimates between other estimates of
// 1,000 lines each, half of them before them in key order and half after.
struct TotalsRun : RunOnDoubles<ScriptedKeyboard, MemoryPrinter> {
  TotalsRun(long fileLines, long estimateLines, long largeEstimateLines) : RunOnDoubles("totals-bench") {
    const auto t0 = Steady::now();
    EstimateFile& e = k->EST;
    e.setBulk(true);
    long left = std::max(0L, fileLines - estimateLines - largeEstimateLines);
    const long before = (left + 999) / 1000 / 2;
    for (long n = 0; n < before; ++n) left -= addEstimate(numbered("A", n, 4), std::min(1000L, left));
    addEstimate(Chosen, estimateLines);
    addEstimate(Large, largeEstimateLines);
    for (long n = 0; left > 0; ++n) left -= addEstimate(numbered("C", n, 4), std::min(1000L, left));
    e.setBulk(false);
    std::printf("built an item file of %u lines in %.1f s\n", e.records(), seconds(t0));
    for (const char* number : {Chosen, Large}) addName(number);
  }

  long addEstimate(const std::string& number, long lines) {
    EstimateFile& e = k->EST;
    for (long i = 0; i < lines; ++i) {
      const long item = i / LinesAnItem, order = i % LinesAnItem + 1;
      fillLine(e, number, numbered("", item, 4), static_cast<int>(order), "M1",
               order == 1 ? std::string("B") : std::string(1, Types[order % 5]), "LINE " + std::to_string(i), "EA",
               1.0 + static_cast<double>(order) / 4, 10.0 + static_cast<double>(i % 97));
      e.add();
      mustBeOk(*k, "add");
    }
    return lines;
  }

  void addName(const char* number) {
    NamesFile& names = k->BNM;
    names.clear();
    names.NAMNO = number;
    names.NAMDSC = "BENCHMARK ESTIMATE";
    names.DE1 = 0.1, names.DL1 = 0.2, names.DM1 = 0.15, names.DS1 = 0.05;
    names.NAMABRDN = 0.05, names.NAMBBRDN = 0.02, names.NAMLBRDN = 0.2;
    names.add();
    mustBeOk(*k, "add name");
  }

  // The window's figures of `number`, once; its seconds.
  double totals(const char* number) {
    const auto t0 = Steady::now();
    const std::optional<EstimateTotals> t = estimateTotals(*k, number);
    const double s = seconds(t0);
    if (!t) std::exit(1);
    return s;
  }

  // The main estimate of `number` into memory, once, as its prompt leaves
  // the files (the names record read); its seconds.
  double report(const char* number) {
    k->SELESTNO = number;
    k->BNM.NAMNO = number;
    k->BNM.get(k->BNM.ESTNAMKY);
    for (RealVar* total : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *total = 0;
    printer.jobs.clear();
    const auto t0 = Steady::now();
    ALESTR(*k);
    return seconds(t0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long estimateLines = argc > 1 ? std::atol(argv[1]) : 1000;
  const long small = argc > 2 ? std::atol(argv[2]) : 2000;
  const long large = argc > 3 ? std::atol(argv[3]) : 1000000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 20;
  const long largeEstimate = 10000;

  // Both item files built first, then their rounds taken in turn (a warm-up
  // round each, untimed), so that neither size has the machine to itself.
  TotalsRun smallRun(small, estimateLines, 0), largeRun(large, estimateLines, largeEstimate);
  std::vector<double> smallTimes, largeTimes, reportTimes, bigTimes;
  alternate(rounds + 1, [&](bool isLarge, int r) {
    if (!isLarge) {
      const double t = smallRun.totals(Chosen);
      if (r > 0) smallTimes.push_back(t);
      return;
    }
    const double t = largeRun.totals(Chosen), report = largeRun.report(Chosen);
    if (r > 0) largeTimes.push_back(t), reportTimes.push_back(report);
    if (r % 4 == 0) bigTimes.push_back(largeRun.totals(Large));
  });
  const Spread smallTotals = spreadOf(smallTimes), largeTotals = spreadOf(largeTimes),
               largeReport = spreadOf(reportTimes), bigTotals = spreadOf(bigTimes);
  auto ms = [](const Spread& s) {
    char b[64];
    std::snprintf(b, sizeof b, "%8.3f ms [%.3f-%.3f]", s.median * 1e3, s.low * 1e3, s.high * 1e3);
    return std::string(b);
  };

  std::printf("\nthe totals of a %ld-line estimate, median of %d rounds\n", estimateLines, rounds);
  std::printf("  item file of %8ld lines: %s\n", small, ms(smallTotals).c_str());
  std::printf("  item file of %8ld lines: %s\n", large, ms(largeTotals).c_str());
  std::printf("  ratio large/small: %.2f (goal: at most 1.5)\n", largeTotals.median / smallTotals.median);
  std::printf("  main estimate of the same estimate in the large file: %s\n", ms(largeReport).c_str());
  std::printf("  ratio totals/report: %.2f (goal: at most 1)\n", largeTotals.median / largeReport.median);
  std::printf("the totals of a %ld-line estimate in the large file: %s (goal: well under 1000 ms)\n", largeEstimate,
              ms(bigTotals).c_str());
  return 0;
}
