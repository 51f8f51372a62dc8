/*
 * Runs a command for each report and feeds it the bytes through a pipe. PipePrinter::open builds
 * the pipe, an in-memory file for error output and the child's signals and environment, then hands
 * pid and descriptors to a PipeJob. The job writes with a time limit; close() ends the input,
 * waits for the command and logs a bad exit with the text it left. Failures go to the job's own
 * log copy, from which outcome() is made.
 */
#include "platform/printer/pipe_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <cstring>

#include "platform/printer/timed_write.h"

extern char** environ;

namespace kostra {

namespace {

// Bytes of the command's error output quoted in a log message, taken from its start.
constexpr size_t MaxErrorText = 300;

std::string commandText(const std::vector<std::string>& command) {
  std::string out;
  for (const std::string& word : command) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Owns the child and both descriptors. A member set to -1 is finished with, which lets close() run
// again from the destructor.
class PipeJob : public PrintJob {
 public:
  PipeJob(pid_t pid, int input, int errors, std::string command, PrinterLog log, std::chrono::milliseconds limit)
      : pid_(pid), input_(input), errors_(errors), command_(std::move(command)), log_(std::move(log)),
        limit_(limit) {}
  ~PipeJob() override { close(); }

  void write(std::string_view bytes) override {
    if (input_ < 0) return;
    const Written result = writeWithin(input_, bytes, limit_);
    if (result == Written::All) return;
    if (result == Written::TimedOut)
      log_.failure("printer command " + command_ + " took nothing of the report for " + spoken(limit_) +
                   "; it was ended");
    else
      log_.failure(errno == EPIPE ? "printer command " + command_ + " stopped reading the report"
                                  : "cannot write to printer command " + command_ + ": " + systemError());
    ::close(input_);
    input_ = -1;
    // This also reaps the command and clears pid_, so close() does not wait a second limit for it.
    // After other write errors pid_ stays, and close() still collects the exit status.
    if (result == Written::TimedOut) endCommand();
  }

  void close() override {
    // The command sees the end of its input only once this end is closed, so this must come before
    // the wait.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ < 0) return;
    std::optional<int> status = waitWithin(limit_);
    if (!status) {
      log_.failure("printer command " + command_ + " did not end within " + spoken(limit_) +
                   " of the report's end; it was ended");
      endCommand();
      return;
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0)
      log_.failure("printer command " + command_ + " failed with exit status " +
                   std::to_string(WEXITSTATUS(*status)) + errorText());
    else if (WIFSIGNALED(*status))
      log_.failure("printer command " + command_ + " was ended by signal " + std::to_string(WTERMSIG(*status)) +
                   errorText());
    closeErrors();
  }

  // A bad exit is found in close(), so the outcome is complete only after it.
  PrintOutcome outcome() const override { return outcomeOf(PrintOutcome::Kind::Command, command_, log_); }

 private:
  // The command's wait status once it has ended, or none at the limit.
  std::optional<int> waitWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      // Asked before the deadline is checked, so even a limit of zero notices a command that has
      // already ended.
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // A reaped pid may be given to another process, so it must not be waited for or signalled
        // again.
        pid_ = -1;
        return status;
      }
      if (done < 0 && errno != EINTR) {
        pid_ = -1;  // not ours to wait for any more
        return 0;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }

  // Ends a command that stopped taking part: asked first, then killed.
  void endCommand() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    // Tests whether a status came back, not its value: exit status 0 also counts as ended.
    if (!waitWithin(std::chrono::seconds(1))) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    closeErrors();
  }

  void closeErrors() {
    if (errors_ >= 0) ::close(errors_);
    errors_ = -1;
  }

  // What the command wrote to its error output, for the log.
  std::string errorText() const {
    if (errors_ < 0) return {};
    char buffer[MaxErrorText];
    // The command's writes move the offset it shares with this descriptor; pread at 0 reads from
    // the start regardless.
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
  std::chrono::milliseconds limit_;
};

}  // namespace

std::vector<std::string> splitCommand(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave start equal to i and add no word: "lp -s " gives "lp" and "-s".
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

namespace {

// The program's environment without what a printer command has no business
// with: the database's connection string and the password libpq would take.
std::vector<char*> commandEnvironment() {
  static constexpr std::string_view Withheld[] = {"KOSTRA_DATABASE=", "PGPASSWORD="};
  // The entries point into environ and are not copied, so the list must be used before the
  // environment changes.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    bool withheld = false;
    for (std::string_view w : Withheld) withheld = withheld || entry.substr(0, w.size()) == w;
    if (!withheld) env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

}  // namespace

std::unique_ptr<PrintJob> PipePrinter::open(std::string_view, int) {
  PrinterLog log = log_.forJob();
  const std::string text = commandText(command_);
  if (command_.empty()) {
    log.failure("no printer command given");
    return std::make_unique<DiscardingJob>(log);
  }
  int fds[2];
  // Close-on-exec keeps the write end out of the command, which would otherwise hold its own input
  // open and never see it end. The dup2 below gives it the read end without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    log.failure("cannot start printer command " + text + ": " + systemError());
    return std::make_unique<DiscardingJob>(log);
  }
  // A file, unlike a pipe, needs no reader, so a talkative command cannot block on its error
  // output.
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
  // Actions run in the order added, so this must follow the dup2 calls, whose sources it closes.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);  // the data files stay ours
#endif
  // The command starts with the signals as a fresh program has them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Blocked and ignored signals are inherited through exec, so both the mask and the dispositions
  // are reset.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without these flags the mask and the default set above are ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& word : command_) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  std::vector<char*> env = commandEnvironment();
  // Searches PATH for the command and returns the error number itself, hence strerror(rc) below
  // instead of errno.
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (rc != 0) {
    log.failure("cannot start printer command " + text + ": " + std::strerror(rc));
    ::close(fds[1]);
    if (errors >= 0) ::close(errors);
    return std::make_unique<DiscardingJob>(log);
  }
  // The report is written without blocking, so a command that stops taking
  // it cannot hold the program beyond the time limit.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  return std::make_unique<PipeJob>(pid, fds[1], errors, text, log, limit_);
}

}  // namespace kostra
