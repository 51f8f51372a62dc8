// What keeping the history costs a form's save: the write an item form makes
// when the user confirms it (a change of a line, an added line), on an
// estimate item file of 10,000 lines, with the history kept and without.
// Rounds of the two alternate, each in its own folder. Goal: the save with
// the history at most 1.5 times as long as without it.
//
//   history_bench [saves-a-round [rounds]]   (200, 7)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/records.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

constexpr long FileLines = 10000;

struct Folder {
  explicit Folder(bool keep) : path(makeFolder(keep ? "history-on" : "history-off")), files(path) {
    files.history.setEnabled(keep);
    for (DataFile* f : files.inOpeningOrder()) f->create();
    EstimateFile& e = files.EST;
    e.setBulk(true);
    for (long n = 0; n < FileLines; ++n)
      fillLine(e, numbered("E", n / 100, 4), numbered("", n % 100, 3), 1, "M1", "M", "LINE", "EA", 1, 10), e.add();
    e.setBulk(false);
    mustBeOk(files, "build");
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
  DataFiles files;
};

// Half the saves change a line's quantity, half add a line; seconds a save.
double saves(Folder& f, long count, int round) {
  EstimateFile& e = f.files.EST;
  const auto t0 = Steady::now();
  for (long i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      e.get(static_cast<uint32_t>((i * 37 + round) % FileLines + 1));
      e.ESTQTY = static_cast<double>(i + round);
      e.put();
    } else {
      fillLine(e, numbered("N", round, 4), numbered("", i, 4).substr(0, 4), 1, "M1", "M", "NEW", "EA", 1, 5);
      e.add();
    }
    mustBeOk(f.files, "save");
  }
  return seconds(t0) / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  Folder off(false), on(true);
  std::vector<std::vector<double>> times(2);
  alternate(rounds, [&](bool keep, int r) { times[keep].push_back(saves(keep ? on : off, count, r)); });
  const std::vector<Spread> s = spreads(times);
  std::printf("%ld saves a round, %d rounds, estimate item file of %ld lines\n", count, rounds, FileLines);
  std::printf("without the history: %8.1f us a save (%.1f .. %.1f)\n", s[0].median * 1e6, s[0].low * 1e6, s[0].high * 1e6);
  std::printf("with the history:    %8.1f us a save (%.1f .. %.1f)\n", s[1].median * 1e6, s[1].low * 1e6, s[1].high * 1e6);
  std::printf("history %s: %.2f times as long (goal at most 1.5); %llu bytes of history\n",
              s[1].median <= 1.5 * s[0].median ? "within goal" : "OVER GOAL", s[1].median / s[0].median,
              static_cast<unsigned long long>(History::sizeOf(on.path)));
  return 0;
}
