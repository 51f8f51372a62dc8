#pragma once
// A tool run as a user runs it: a process of its own, from a cold start,
// its seconds and its peak memory measured from outside.
//
// A bench that uses it answers `--launch folder words...` first thing in
// main (runLauncher): the tool is started by this small launcher, so that its
// peak memory is its own and not that of the bench holding the folders.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"

namespace kostra::bench {

// Drops a file, or every file of a folder, from the page cache, as after a reboot.
inline void makeCold(const std::filesystem::path& path) {
  auto drop = [](const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  };
  if (!std::filesystem::is_directory(path)) return drop(path);
  for (const auto& entry : std::filesystem::directory_iterator(path)) drop(entry.path());
}

struct ProcessRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system: what the machine's other load leaves out
  long peakKb = 0;
};

inline pid_t startIn(const std::filesystem::path& folder, std::vector<std::string> argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) _exit(126);
    execQuietly(std::move(argv));
  }
  return pid;
}

// The tool as a process of its own, started by this bench started again as
// a small launcher (`--launch folder words...`), so that its peak memory is
// its own and not that of the process holding the folders.
inline ProcessRun runProcess(const char* self, const std::filesystem::path& folder, const std::vector<std::string>& words) {
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    std::vector<std::string> argv{self, "--launch", folder.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> a;
    for (std::string& w : argv) a.push_back(w.data());
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  ::close(out[1]);
  char line[128] = {};
  const ssize_t got = ::read(out[0], line, sizeof line - 1);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProcessRun r;
  int toolStatus = -1;
  if (got <= 0 || std::sscanf(line, "%lf %lf %ld %d", &r.seconds, &r.cpuSeconds, &r.peakKb, &toolStatus) != 4 ||
      toolStatus != 0) {
    std::fprintf(stderr, "kostra %s failed in %s\n", words[0].c_str(), folder.c_str());
    std::exit(1);
  }
  return r;
}

// The launcher: runs `program` with the words after `--launch folder`, and
// says its seconds, its peak memory (KB) and its exit status.
inline int launch(const char* program, int argc, char** argv) {
  std::vector<std::string> words{program};
  for (int i = 3; i < argc; ++i) words.push_back(argv[i]);
  const auto t0 = Steady::now();
  const pid_t pid = startIn(argv[2], words);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double s = seconds(t0);
  const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  std::printf("%.9f %.9f %ld %d\n", s, cpu(usage.ru_utime) + cpu(usage.ru_stime), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}

}  // namespace kostra::bench
