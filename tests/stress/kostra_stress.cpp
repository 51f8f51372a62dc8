// kostra_stress: the long runs of the stress tests, for as long as wanted.
//
//   kostra_stress keys  [--seed N] [--keys N] [--duration S] [--hostile] [--folder DIR] [--keep]
//       random keys through every screen, in-process; one storm of --keys keys
//       per seed, seeds N, N+1, ... until --duration seconds have passed (one
//       storm when no duration is given); --hostile starts from records full
//       of numbers that are not numbers and of control bytes. Build with
//       -DKOSTRA_SANITIZE=ON to run it under AddressSanitizer.
//   kostra_stress crash [--seed N] [--kills N] [--duration S] [--sessions P]
//                       [--program PATH] [--folder DIR] [--keep]
//       the built program in tmux, killed at random moments while it writes
//       records, in P data folders at once.
//
// Every run prints its figures; the exit status is 0 when nothing was lost
// and nothing failed, 1 otherwise, 2 for a wrong command line. A fault names
// the seed that reproduces it.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "crash_run.h"
#include "key_storm.h"
#include "stress_folder.h"

namespace {

using namespace kostra::stress;
using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "Usage: kostra_stress keys  [--seed N] [--keys N] [--duration SECONDS] [--hostile] [--folder DIR] [--keep]\n"
    "       kostra_stress crash [--seed N] [--kills N] [--duration SECONDS] [--sessions P]\n"
    "                           [--program PATH] [--folder DIR] [--keep]\n";

struct CommandLine {
  std::string command;
  std::map<std::string, std::string> values;
  bool keep = false;
  bool hostile = false;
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
    } else if (a == "--hostile") {
      c.hostile = true;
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
    o.hostile = c.hostile;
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

// A crash report through a pipe: its figures on one line, then each fault
// as its length and its text.
std::string serialise(const CrashReport& r) {
  std::ostringstream s;
  s << r.kills << ' ' << r.killsAfterWrite << ' ' << r.killsAtStart << ' ' << r.starts << ' ' << r.rebuilds << ' '
    << r.writes << ' ' << r.cutDone << ' ' << r.cutUndone << ' ' << r.checks << ' ' << r.recordsLost << ' '
    << r.faults.size() << '\n';
  for (const std::string& f : r.faults) s << f.size() << '\n' << f;
  return s.str();
}

CrashReport deserialise(const std::string& text) {
  CrashReport r;
  std::istringstream s(text);
  size_t faults = 0;
  if (!(s >> r.kills >> r.killsAfterWrite >> r.killsAtStart >> r.starts >> r.rebuilds >> r.writes >> r.cutDone >>
        r.cutUndone >> r.checks >> r.recordsLost >> faults)) {
    r.faults.push_back("a crash session ended without its report");
    return r;
  }
  for (size_t i = 0; i < faults; ++i) {
    size_t n = 0;
    s >> n;
    s.get();
    std::string f(n, '\0');
    s.read(f.data(), static_cast<std::streamsize>(n));
    r.faults.push_back(f);
  }
  return r;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Sessions in data folders of their own, each in a process of its own (the
// terminal harness reaps its orphans, which wants no other sessions around).
int runCrash(const CommandLine& c) {
  const uint64_t seed = c.number("--seed", 1);
  const uint64_t sessions = std::max<uint64_t>(1, c.number("--sessions", 1));
  const uint64_t kills = c.number("--kills", c.values.count("--duration") ? 0 : 20);
  const auto duration = std::chrono::seconds(c.number("--duration", 0));
  const std::string program = c.text("--program", KOSTRA_PROGRAM);
  const std::filesystem::path under = c.text("--folder", std::filesystem::temp_directory_path().string());
  const auto start = Clock::now();
  struct Worker {
    pid_t pid;
    int out;
    std::string folder;
  };
  std::vector<Worker> workers;
  for (uint64_t i = 0; i < sessions; ++i) {
    // Made here, so that the parent can keep or remove it.
    auto folder = std::make_unique<StressFolder>(under, true);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("no pipe for a crash session");
    std::cout.flush();
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      CrashOptions o;
      o.seed = seed + i;
      o.kills = kills / sessions + (i < kills % sessions ? 1 : 0);
      o.duration = duration;
      o.program = program;
      o.folder = folder->path();
      const std::string report = serialise(runCrashes(o));
      for (size_t at = 0; at < report.size();) {
        ssize_t n = write(fds[1], report.data() + at, report.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      _exit(0);
    }
    close(fds[1]);
    workers.push_back({pid, fds[0], folder->path().string()});
  }
  CrashReport total;
  for (uint64_t i = 0; i < workers.size(); ++i) {
    const CrashReport r = deserialise(readAll(workers[i].out));
    close(workers[i].out);
    int status = 0;
    while (waitpid(workers[i].pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::cout << "session " << i << " (seed " << seed + i << "): " << r.figures();
    if (r.faults.empty()) {
      std::error_code ec;
      if (!c.keep) std::filesystem::remove_all(workers[i].folder, ec);
    } else {
      std::cout << "  its data folder is kept: " << workers[i].folder << "\n";
    }
    total.add(r);
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::cout << "crash: " << sessions << " sessions, " << secs << " s: " << total.figures();
  return total.faults.empty() && total.recordsLost == 0 ? 0 : 1;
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
    if (c.command == "crash") return runCrash(c);
  } catch (const std::exception& e) {
    std::cerr << "kostra_stress: " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
