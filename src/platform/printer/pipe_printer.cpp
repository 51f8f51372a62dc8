#include "platform/printer/pipe_printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kostra {

namespace {

constexpr size_t MaxErrorText = 300;

std::string commandText(const std::vector<std::string>& command) {
  std::string out;
  for (const std::string& word : command) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Writes to a pipe whose reader may be gone. A write then fails with EPIPE
// and raises SIGPIPE, which would end the program: the signal is blocked
// around the write and taken back when this write raised it.
bool writeToPipe(int fd, std::string_view bytes) {
  sigset_t pipeSignal, saved;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
  sigset_t pending;
  sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  bool ok = writeAll(fd, bytes);
  int error = errno;
  if (!ok && error == EPIPE && !alreadyPending) {
    timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = error;
  return ok;
}

class PipeJob : public PrintJob {
 public:
  PipeJob(pid_t pid, int input, int errors, std::string command, PrinterLog log)
      : pid_(pid), input_(input), errors_(errors), command_(std::move(command)), log_(std::move(log)) {}
  ~PipeJob() override { close(); }

  void write(std::string_view bytes) override {
    if (input_ < 0) return;
    if (!writeToPipe(input_, bytes)) {
      log_.failure(errno == EPIPE ? "printer command " + command_ + " stopped reading the report"
                                  : "cannot write to printer command " + command_ + ": " + systemError());
      ::close(input_);
      input_ = -1;
    }
  }

  void close() override {
    if (pid_ < 0) return;
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (done > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0)
      log_.failure("printer command " + command_ + " failed with exit status " +
                   std::to_string(WEXITSTATUS(status)) + errorText());
    else if (done > 0 && WIFSIGNALED(status))
      log_.failure("printer command " + command_ + " was ended by signal " + std::to_string(WTERMSIG(status)) +
                   errorText());
    if (errors_ >= 0) ::close(errors_);
    errors_ = -1;
  }

 private:
  // What the command wrote to its error output, for the log.
  std::string errorText() const {
    if (errors_ < 0) return {};
    char buffer[MaxErrorText];
    ssize_t n = ::pread(errors_, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    std::string text(buffer, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? std::string() : ": " + text;
  }

  pid_t pid_;
  int input_;
  int errors_;  // an anonymous file that takes the command's error output
  std::string command_;
  PrinterLog log_;
};

}  // namespace

std::vector<std::string> splitCommand(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::unique_ptr<PrintJob> PipePrinter::open(std::string_view, int) {
  const std::string text = commandText(command_);
  if (command_.empty()) {
    log_.failure("no printer command given");
    return std::make_unique<DiscardingJob>();
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    log_.failure("cannot start printer command " + text + ": " + systemError());
    return std::make_unique<DiscardingJob>();
  }
  int errors = ::memfd_create("kostra-printer-errors", MFD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (errors >= 0)
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);  // the data files stay ours
#endif
  // The command starts with the signals as a fresh program has them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& word : command_) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (rc != 0) {
    log_.failure("cannot start printer command " + text + ": " + std::strerror(rc));
    ::close(fds[1]);
    if (errors >= 0) ::close(errors);
    return std::make_unique<DiscardingJob>();
  }
  return std::make_unique<PipeJob>(pid, fds[1], errors, text, log_);
}

}  // namespace kostra
