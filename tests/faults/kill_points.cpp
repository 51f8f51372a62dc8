/*
 * Cuts a piece of work short at each of its file calls in turn, by a SIGKILL in a forked child or
 * by an error given back in this process. The two sweeps raise n from 1, give each run its own
 * copy of the base folder and hand that copy to a check. They stop raising n once the work ends
 * before its n-th call.
 */
#include "kill_points.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "file_contents.h"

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
    // Armed after the files are open, so the calls of opening don't count towards n. killedOpen
    // arms it before, because there the opening is what gets cut.
    fs.beforeCall(n, [] { raise(SIGKILL); });
    const char done = work(files) ? 1 : 0;
    if (write(fds[1], &done, 1) != 1) _exit(2);
    // _exit runs no destructors, so the child ends without `files` being destroyed, and it doesn't
    // flush stdio buffers copied from the parent.
    _exit(0);
  }
  // The parent's copy of the write end must go before the read: while it is open, a child killed
  // without answering would leave the read waiting forever.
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

int sweepKills(const TestFolder& base, const std::function<bool(DataFiles&)>& work,
               const std::function<void(const std::filesystem::path&, bool killed)>& check) {
  for (long n = 1;; ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n));
    TestFolder dir;
    copyFolder(base, dir);
    const bool killed = killedBeforeCall(dir.path(), n, work);
    check(dir.path(), killed);
    // The run that ended unkilled is counted too: work that makes 7 calls is killed for n = 1 to 7
    // and gives 8.
    if (::testing::Test::HasFailure() || !killed) return static_cast<int>(n);
  }
}

FailingCalls sweepFailingCalls(const TestFolder& base, std::initializer_list<TestFileSystem::Call> kinds,
                               const std::function<bool(DataFiles&)>& work,
                               const std::function<void(const std::filesystem::path&, Ended)>& check) {
  using Call = TestFileSystem::Call;
  FailingCalls counts;
  for (Call kind : kinds) {
    for (bool persistent : {false, true}) {
      for (long n = 1;; ++n) {
        SCOPED_TRACE(std::string(kind == Call::Read ? "read " : kind == Call::Write ? "write " : "sync ") +
                     std::to_string(n) + (persistent ? " and every one after it" : " alone"));
        TestFolder dir;
        copyFolder(base, dir);
        TestFileSystem fs;
        fs.skipSyncs(true);
        Ended ended = Ended::Refused;
        bool ranOut = false;
        {
          DataFiles files(dir.path());
          openAll(files, fs);
          if (!files.errors.ok()) {
            ADD_FAILURE() << "the files did not open: " << files.errors.text;
            return counts;
          }
          const int osError = kind == Call::Write ? ENOSPC : EIO;
          if (persistent) fs.failFrom(kind, n, osError);
          else fs.failAt(kind, n, osError);
          // The count already holds the calls made while opening, so only the difference belongs
          // to the work. With n = 3, going from 12 to 14 is 2 calls, and the n-th was never met.
          const long calls = fs.count(kind);
          try {
            ended = work(files) ? Ended::Done : Ended::Refused;
          } catch (const Halt&) {
            ended = Ended::Halted;
          }
          ranOut = fs.count(kind) - calls < n;
          fs.healed();
        }
        // Leaves only the loop over n, before the run is counted or checked, since no call failed
        // in it.
        if (ranOut) break;  // the work made fewer calls than n
        ++counts.points;
        ++(ended == Ended::Done ? counts.done : ended == Ended::Halted ? counts.halted : counts.refused);
        check(dir.path(), ended);
        if (::testing::Test::HasFailure()) return counts;
      }
    }
  }
  return counts;
}

}  // namespace kostra::test
