// The cost of copying an estimate and of repricing it from the master file:
// an estimate of 2,000 lines that is the whole estimate item file, and the
// same estimate inside a file of 1,000,000 lines. Both find the estimate's
// lines through its key and write them in one all-or-nothing step, so their
// time must follow the estimate, not the file: goal large/small at most 1.5,
// and each well under a second.
//
//   copy_reprice_bench [estimate-lines [large-file [rounds]]]   (2000, 1000000, 7)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/step.h"
#include "estimates/copy_estimate.h"
#include "estimates/reprice.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

constexpr int LinesAnItem = 10;  // a bid record and nine cost lines
constexpr int Masters = 50;
const char* const Chosen = "B0001";
const char* const Copy = "B0002";
const char* const Types = "ELMOS";

struct CopyRun : RunOnDoubles<ScriptedKeyboard, MemoryPrinter> {
  // The chosen estimate among others of 1,000 lines each, half of them
  // before it in key order and half after.
  CopyRun(long fileLines, long estimateLines) : RunOnDoubles("copy-bench") {
    const auto t0 = Steady::now();
    EstimateFile& e = k->EST;
    e.setBulk(true);
    long left = std::max(0L, fileLines - estimateLines);
    const long before = (left + 999) / 1000 / 2;
    for (long n = 0; n < before; ++n) left -= addEstimate(numbered("A", n, 4), std::min(1000L, left));
    addEstimate(Chosen, estimateLines);
    for (long n = 0; left > 0; ++n) left -= addEstimate(numbered("C", n, 4), std::min(1000L, left));
    e.setBulk(false);
    std::printf("built an item file of %u lines in %.1f s\n", e.records(), seconds(t0));
    NamesFile& names = k->BNM;
    names.clear();
    names.NAMNO = Chosen;
    names.NAMDSC = "BENCHMARK ESTIMATE";
    names.DE1 = 0.1, names.DL1 = 0.2, names.DM1 = 0.15;
    names.add();
    mustBeOk(*k, "add name");
    for (int m = 0; m < Masters; ++m) {
      MasterFile& master = k->BDM;
      master.clear();
      master.MASTER = numbered("M", m, 3);
      master.MTYPE = "M";
      master.MAMT = 10;
      master.add();
      mustBeOk(*k, "add master");
    }
  }

  long addEstimate(const std::string& number, long lines) {
    EstimateFile& e = k->EST;
    for (long i = 0; i < lines; ++i) {
      const long item = i / LinesAnItem, order = i % LinesAnItem + 1;
      fillLine(e, number, numbered("", item, 4), static_cast<int>(order), numbered("M", i % Masters, 3),
               order == 1 ? std::string("B") : std::string(1, Types[order % 5]), "LINE " + std::to_string(i), "EA",
               1.0 + static_cast<double>(order) / 4, 10.0 + static_cast<double>(i % 97));
      e.add();
      mustBeOk(*k, "add");
    }
    return lines;
  }

  // The copy, once; its seconds.
  double copy() {
    const auto t0 = Steady::now();
    const CopyOutcome done = copyEstimate(*k, Chosen, Copy);
    const double s = seconds(t0);
    if (!done.copied()) {
      std::fprintf(stderr, "copy: %s\n", done.message.c_str());
      std::exit(1);
    }
    removeCopy();
    return s;
  }

  // The copy taken away again, untimed: its lines and its name in one step.
  void removeCopy() {
    EstimateFile& e = k->EST;
    Step step({&e, &k->BNM});
    e.clearLow();
    e.ESTNO = Copy;
    e.setAt(e.ESTKY, 0);
    while (!e.eof()) {
      e.next();
      if (!(e.ESTNO == Copy)) break;
      e.remove();
      mustBeOk(*k, "remove line");
    }
    k->BNM.clear();
    k->BNM.NAMNO = Copy;
    k->BNM.get(k->BNM.ESTNAMKY);
    k->BNM.remove();
    step.commit();
    mustBeOk(*k, "remove copy");
  }

  // Every master's amount changed, then the estimate repriced (the change
  // list worked out and written); its seconds.
  double reprice(int round) {
    MasterFile& master = k->BDM;
    for (int m = 0; m < Masters; ++m) {
      master.clear();
      master.MASTER = numbered("M", m, 3);
      master.get(master.MASKY);
      master.MAMT = 10 + round + m / 100.0;
      master.put();
      mustBeOk(*k, "change master");
    }
    const auto t0 = Steady::now();
    const std::optional<RepricePlan> plan = planReprice(*k, Chosen, repriceTypes());
    if (!plan) std::exit(1);
    applyReprice(*k, *plan);
    const double s = seconds(t0);
    mustBeOk(*k, "reprice");
    return s;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long estimateLines = argc > 1 ? std::atol(argv[1]) : 2000;
  const long large = argc > 2 ? std::atol(argv[2]) : 1000000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;

  // Both item files built first, then their rounds taken in turn (a warm-up
  // round each, untimed), so that neither size has the machine to itself.
  CopyRun smallRun(estimateLines, estimateLines), largeRun(large, estimateLines);
  std::vector<std::vector<double>> smallTimes(2), largeTimes(2);
  alternate(rounds + 1, [&](bool isLarge, int r) {
    CopyRun& run = isLarge ? largeRun : smallRun;
    auto& times = isLarge ? largeTimes : smallTimes;
    const double copy = run.copy(), reprice = run.reprice(r);
    if (r == 0) return;
    times[0].push_back(copy);
    times[1].push_back(reprice);
  });
  const std::vector<Spread> big = spreads(largeTimes), small = spreads(smallTimes);

  std::printf("\nan estimate of %ld lines in an item file of %ld lines (large) and of %ld (small); median of %d "
              "rounds, microseconds\n",
              estimateLines, large, estimateLines, rounds);
  const double worst = printRatios({"copy", "reprice"}, big, small, 10);
  std::printf("largest ratio large/small: %.2f (goal: at most 1.5); slowest: %.1f ms (goal: well under 1000 ms)\n",
              worst, std::max(big[0].median, big[1].median) * 1e3);
  return 0;
}
