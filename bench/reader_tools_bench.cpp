// The tools that only read, as a user runs them: `kostra totals`, `export
// estimate` and `print main-estimate` of one estimate, in a data folder of
// 2,000 estimate lines and in one of 1,000,000. Each runs as a process from
// a cold start (the folder's files dropped from the page cache first), and
// in process (the tool's own function, the files warm) beside it. A reader
// reads the files in place, so its cost follows the estimate, not the
// folder: goal large/small at most 1.3 by time and by instructions, and
// under 30 MB of memory (peak resident set) each. Then the start of a tool,
// warm: `kostra --version` and the totals in the small folder, goal under
// 3 ms and 5M instructions.
//
//   reader_tools_bench [estimate-lines [small-file [large-file [rounds]]]]   (40, 2000, 1000000, 11)

#include <sys/resource.h>

#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/tools/tools.h"
#include "bench_support.h"
#include "tool_process.h"

namespace {

using namespace kostra;
using namespace kostra::bench;

constexpr int LinesAnItem = 10;
const char* const Chosen = "B0001";
const char* const Types = "ELMOS";

// A folder whose estimate item file holds the chosen estimate among others
// of 1,000 lines each, half before it in key order and half after.
struct Folder : RunOnDoubles<ScriptedKeyboard, MemoryPrinter> {
  Folder(long fileLines, long estimateLines) : RunOnDoubles("reader-tools-bench") {
    EstimateFile& e = k->EST;
    e.setBulk(true);
    long left = std::max(0L, fileLines - estimateLines);
    const long before = (left + 999) / 1000 / 2;
    for (long n = 0; n < before; ++n) left -= addEstimate(numbered("A", n, 4), std::min(1000L, left));
    addEstimate(Chosen, estimateLines);
    for (long n = 0; left > 0; ++n) left -= addEstimate(numbered("C", n, 4), std::min(1000L, left));
    e.setBulk(false);
    NamesFile& names = k->BNM;
    names.clear();
    names.NAMNO = Chosen;
    names.NAMDSC = "BENCHMARK ESTIMATE";
    names.DE1 = 0.1, names.DL1 = 0.2, names.DM1 = 0.15, names.DS1 = 0.05;
    names.add();
    mustBeOk(*k, "add name");
    std::printf("built a folder of %u estimate lines\n", e.records());
    k->closeAll();
    std::system(("sync -f " + folder.string() + "/*").c_str());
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
};

// The process's instructions, counted by callgrind; 0 where valgrind cannot run.
double instructionsOf(const std::filesystem::path& folder, const std::vector<std::string>& words) {
  const std::filesystem::path out = makeFolder("reader-tools-count") / "count";
  std::vector<std::string> argv{"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                                KOSTRA_PROGRAM};
  argv.insert(argv.end(), words.begin(), words.end());
  int status = 0;
  ::waitpid(startIn(folder, argv), &status, 0);
  std::ifstream in(out);
  double total = 0;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("summary:")) total = std::atof(line.c_str() + 8);
  std::error_code ec;
  std::filesystem::remove_all(out.parent_path(), ec);
  return total;
}

// The tool in this process, its output dropped; its seconds.
double runInProcess(const std::filesystem::path& folder, const std::vector<std::string>& words) {
  std::vector<std::string_view> w(words.begin(), words.end());
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO), null = ::open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  const auto t0 = Steady::now();
  const int status = tools::runTool(w);
  const double s = seconds(t0);
  std::cout.flush();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  ::close(saved), ::close(null);
  std::filesystem::current_path(was);
  if (status != 0) std::exit(1);
  return s;
}

std::string ms(const Spread& s) {
  char b[64];
  std::snprintf(b, sizeof b, "%7.2f [%.2f-%.2f]", s.median * 1e3, s.low * 1e3, s.high * 1e3);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--launch") return launch(KOSTRA_PROGRAM, argc, argv);
  const long estimateLines = argc > 1 ? std::atol(argv[1]) : 40;
  const long small = argc > 2 ? std::atol(argv[2]) : 2000;
  const long large = argc > 3 ? std::atol(argv[3]) : 1000000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 11;
  Folder smallFolder(small, estimateLines), largeFolder(large, estimateLines);

  const std::vector<std::vector<std::string>> tools = {
      {"totals", "--estimate", Chosen},
      {"export", "estimate", "--estimate", Chosen, "--csv"},
      {"print", "main-estimate", "--estimate", Chosen, "--to", "file:bench.prn"},
  };
  std::printf("\n%ld-line estimate; ms median [range] of %d rounds, small and large taken in turn\n", estimateLines,
              rounds);
  std::printf("%-10s %-9s %22s %22s %6s %9s %12s %6s %22s %6s\n", "tool", "", "small", "large", "ratio", "peak MB",
              "large Ir", "ratio", "in process large", "ratio");
  bool met = true;
  for (const auto& words : tools) {
    std::vector<double> cold[2], coldCpu[2], warm[2];
    long peakKb = 0;
    alternate(rounds + 1, [&](bool isLarge, int r) {
      const Folder& f = isLarge ? largeFolder : smallFolder;
      makeCold(f.folder);
      const ProcessRun p = runProcess(argv[0], f.folder, words);
      const double inProcess = runInProcess(f.folder, words);
      if (r == 0) return;  // a warm-up round each
      cold[isLarge].push_back(p.seconds);
      coldCpu[isLarge].push_back(p.cpuSeconds);
      warm[isLarge].push_back(inProcess);
      peakKb = std::max(peakKb, p.peakKb);
    });
    const Spread s = spreadOf(cold[0]), l = spreadOf(cold[1]), ws = spreadOf(warm[0]), wl = spreadOf(warm[1]);
    const double smallIr = instructionsOf(smallFolder.folder, words), largeIr = instructionsOf(largeFolder.folder, words);
    const double timeRatio = l.median / s.median, irRatio = smallIr > 0 ? largeIr / smallIr : 0;
    const Spread cs = spreadOf(coldCpu[0]), cl = spreadOf(coldCpu[1]);
    std::printf("%-10s %-9s %22s %22s %6.2f %9.1f %12.0f %6.2f %22s %6.2f\n", words[0].c_str(), "cold", ms(s).c_str(),
                ms(l).c_str(), timeRatio, static_cast<double>(peakKb) / 1024, largeIr, irRatio, ms(wl).c_str(),
                wl.median / ws.median);
    std::printf("%-10s %-9s %22s %22s %6.2f\n", "", "cold cpu", ms(cs).c_str(), ms(cl).c_str(), cl.median / cs.median);
    met = met && timeRatio <= 1.3 && (irRatio == 0 || irRatio <= 1.3) && peakKb < 30 * 1024;
  }
  std::printf("goal: large/small at most 1.3 (time and instructions), under 30 MB each: %s\n", met ? "met" : "NOT met");

  // The start of a tool: what it loads and links before it does its work.
  std::printf("\nstarting a tool, warm, ms median [range] of %d runs\n", rounds * 4);
  bool quick = true;
  for (const auto& words : {std::vector<std::string>{"--version"}, tools[0]}) {
    std::vector<double> times, cpuTimes;
    long peakKb = 0;
    for (int r = 0; r < rounds * 4 + 1; ++r) {
      const ProcessRun p = runProcess(argv[0], smallFolder.folder, words);
      if (r > 0) times.push_back(p.seconds), cpuTimes.push_back(p.cpuSeconds);
      peakKb = std::max(peakKb, p.peakKb);
    }
    const Spread s = spreadOf(times);
    const double ir = instructionsOf(smallFolder.folder, words);
    std::printf("kostra %-12s %22s (cpu %s) %12.0f instructions %6.1f MB\n", words[0].c_str(), ms(s).c_str(),
                ms(spreadOf(cpuTimes)).c_str(), ir, static_cast<double>(peakKb) / 1024);
    quick = quick && s.median < 0.003 && (ir == 0 || ir < 5e6);
  }
  std::printf("goal: --version and totals in the small folder under 3 ms and 5M instructions: %s\n",
              quick ? "met" : "NOT met");
  return 0;
}
