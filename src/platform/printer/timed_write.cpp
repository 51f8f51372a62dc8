#include "platform/printer/timed_write.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kostra {

namespace {

// SIGPIPE held back while writing to a pipe whose reader may be gone: the
// write then fails with EPIPE instead of ending the program, and the signal
// it raised is taken back (one that was pending before stays).
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &saved_);
    sigset_t pending;
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalHeld() {
    const int error = errno;
    sigset_t pending;
    sigpending(&pending);
    if (!alreadyPending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec now{0, 0};
      while (sigtimedwait(&pipeSignal_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = error;
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipeSignal_, saved_;
  bool alreadyPending_ = false;
};

}  // namespace

Written writeWithin(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  PipeSignalHeld held;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      const int r = ::poll(&ready, 1, static_cast<int>(limit.count()));
      if (r == 0) return Written::TimedOut;
      if (r < 0 && errno != EINTR) return Written::Failed;
      continue;
    }
    return Written::Failed;
  }
  return Written::All;
}

std::string spoken(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace kostra
