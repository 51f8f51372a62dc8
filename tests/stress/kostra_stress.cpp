// kostra_stress: the long runs of the stress tests, for as long as wanted.
//
//   kostra_stress keys  [--seed N] [--keys N] [--duration S] [--folder DIR] [--keep]
//       random keys through every screen, in-process; one storm of --keys keys
//       per seed, seeds N, N+1, ... until --duration seconds have passed (one
//       storm when no duration is given). Build with -DKOSTRA_SANITIZE=ON to
//       run it under AddressSanitizer.
//   kostra_stress crash [--seed N] [--kills N] [--duration S] [--sessions P]
//                       [--program PATH] [--folder DIR] [--keep]
//       the built program in tmux, killed at random moments while it writes
//       records, in P data folders at once.
//
// Every run prints its figures; the exit status is 0 when nothing was lost
// and nothing failed, 1 otherwise, 2 for a wrong command line. A fault names
// the seed that reproduces it.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "key_storm.h"
#include "stress_folder.h"

namespace {

using namespace kostra::stress;
using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "Usage: kostra_stress keys  [--seed N] [--keys N] [--duration SECONDS] [--folder DIR] [--keep]\n"
    "       kostra_stress crash [--seed N] [--kills N] [--duration SECONDS] [--sessions P]\n"
    "                           [--program PATH] [--folder DIR] [--keep]\n";

struct CommandLine {
  std::string command;
  std::map<std::string, std::string> values;
  bool keep = false;
  bool ok = true;

  uint64_t number(const std::string& name, uint64_t otherwise) const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : std::stoull(it->second);
  }
  std::string text(const std::string& name, const std::string& otherwise = {}) const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : it->second;
  }
};

CommandLine parse(int argc, char** argv) {
  static const std::vector<std::string> valued = {"--seed",     "--keys",    "--kills", "--duration",
                                                  "--sessions", "--program", "--folder"};
  CommandLine c;
  if (argc < 2) return c.ok = false, c;
  c.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keep") {
      c.keep = true;
    } else if (std::find(valued.begin(), valued.end(), a) != valued.end() && i + 1 < argc) {
      c.values[a] = argv[++i];
    } else {
      std::cerr << "kostra_stress: unknown argument '" << a << "'\n";
      c.ok = false;
    }
  }
  return c;
}

int runKeys(const CommandLine& c) {
  const uint64_t seed = c.number("--seed", 1);
  const uint64_t keys = c.number("--keys", 1'000'000);
  const auto duration = std::chrono::seconds(c.number("--duration", 0));
  const auto start = Clock::now();
  uint64_t storms = 0, totalKeys = 0, faults = 0;
  for (uint64_t s = seed;; ++s) {
    StressFolder folder(c.text("--folder"), c.keep);
    StormOptions o;
    o.seed = s;
    o.keys = keys;
    o.folder = folder.path();
    const auto began = Clock::now();
    const StormReport r = runKeyStorm(o);
    const double secs = std::chrono::duration<double>(Clock::now() - began).count();
    ++storms;
    totalKeys += r.keys;
    faults += r.faults.size();
    std::cout << "seed " << s << " (" << folder.path().string() << ", " << secs << " s): " << r.figures();
    for (const std::string& f : r.faults) std::cout << "FAULT: " << f << "\n";
    std::cout.flush();
    if (Clock::now() - start >= duration) break;
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::cout << "keys: " << storms << " storms, " << totalKeys << " keys in " << secs << " s, " << faults
            << " faults\n";
  return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine c = parse(argc, argv);
  if (!c.ok) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    if (c.command == "keys") return runKeys(c);
  } catch (const std::exception& e) {
    std::cerr << "kostra_stress: " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
