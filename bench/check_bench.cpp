// kostra check beside a rebuild of the same keys, on one estimate item file.
// The check reads every record, sorts the entries the records give as the
// rebuild sorts them and walks every key file in order against them; the
// rebuild reads every record, sorts the same entries and writes the key
// files. Goal: the check at most twice the rebuild.
//
// Rounds of the two take turns (rebuild, check, rebuild, check ...); each is
// timed from closed files to closed files.
//
//   check_bench [lines [rounds]]   (1000000, 5)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/file_check.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

// Estimates of 50 items of 10 lines, masters at random among 5,000, added in
// bulk; one line in a hundred deleted, so that the deleted-record chain is
// followed too.
void makeFile(const std::filesystem::path& folder, long lines) {
  DataFiles files(folder);
  EstimateFile& e = files.EST;
  e.create();
  mustBeOk(files, "create");
  e.setBulk(true);
  std::mt19937_64 rng(42);
  for (long i = 0; i < lines; ++i) {
    const long estimate = i / 500, rest = i % 500;
    fillLine(e, numbered("", estimate % 100000, 5), std::to_string(rest / 10 + 1), static_cast<int>(rest % 10 + 1),
             numbered("M", static_cast<long>(rng() % 5000), 5), "M", numbered("LINE ", i, 8), "EA", 1, 2.5);
    e.add();
    mustBeOk(files, "add");
  }
  for (long i = 1; i <= lines; i += 100) {
    e.get(static_cast<uint32_t>(i));
    e.remove();
    mustBeOk(files, "remove");
  }
  e.setBulk(false);
  e.close();
  mustBeOk(files, "close");
}

double timedRebuild(const std::filesystem::path& folder) {
  DataFiles files(folder);
  const auto t0 = Steady::now();
  files.EST.open();
  files.EST.rebuildKeys();
  mustBeOk(files, "rebuild");
  files.EST.close();
  return seconds(t0);
}

double timedCheck(const std::filesystem::path& folder) {
  DataFiles files(folder);
  const auto t0 = Steady::now();
  const FileCheck c = checkFile(files.EST, folder);
  const double s = seconds(t0);
  if (!c.sound()) fail("the check finds the file not sound");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (lines < 1 || lines > 50000000 || rounds < 1) {
    std::fprintf(stderr, "usage: check_bench [lines [rounds]]\n");
    return 2;
  }
  const std::filesystem::path folder = makeFolder("check-bench");
  makeFile(folder, lines);

  std::vector<double> rebuild, check;
  for (int r = 0; r < rounds; ++r) {
    rebuild.push_back(timedRebuild(folder));
    check.push_back(timedCheck(folder));
  }
  std::filesystem::remove_all(folder);

  const Spread b = spreadOf(rebuild), c = spreadOf(check);
  std::printf("%ld estimate lines (three keys), %d rounds in turn\n", lines, rounds);
  std::printf("%-24s %8.3f s [%.3f-%.3f]\n", "rebuild of the keys", b.median, b.low, b.high);
  std::printf("%-24s %8.3f s [%.3f-%.3f]\n", "check", c.median, c.low, c.high);
  const double ratio = c.median / b.median;
  std::printf("check / rebuild: %.2f [%.2f-%.2f] (goal <= 2): %s\n", ratio, c.low / b.high, c.high / b.low,
              ratio <= 2 ? "met" : "NOT MET");
  return ratio <= 2 ? 0 : 1;
}
