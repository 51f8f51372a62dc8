#include "kill_points.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/test_file_system.h"

namespace kostra::test {
namespace {

void openAll(DataFiles& files, TestFileSystem& fs) {
  for (DataFile* f : files.inOpeningOrder()) {
    f->useFileSystem(fs);
    f->open();
  }
}

}  // namespace

bool killedBeforeCall(const std::filesystem::path& folder, long n, const std::function<bool(DataFiles&)>& work,
                      bool* reported) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    TestFileSystem fs;
    fs.skipSyncs(true);
    DataFiles files(folder);
    openAll(files, fs);
    fs.beforeCall(n, [] { raise(SIGKILL); });
    const char done = work(files) ? 1 : 0;
    if (write(fds[1], &done, 1) != 1) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  char done = 0;
  const bool answered = read(fds[0], &done, 1) == 1;
  close(fds[0]);
  if (reported) *reported = answered && done == 1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool killedOpen(const std::filesystem::path& folder, long n) {
  const pid_t child = fork();
  if (child == 0) {
    TestFileSystem fs;
    fs.skipSyncs(true);
    fs.beforeCall(n, [] { raise(SIGKILL); });
    DataFiles files(folder);
    openAll(files, fs);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

}  // namespace kostra::test
