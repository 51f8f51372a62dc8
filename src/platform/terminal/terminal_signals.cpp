#include "platform/terminal/terminal_signals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kostra::terminal_signals {

namespace {

constexpr size_t MaxBytes = 1024;

struct Bytes {
  std::array<char, MaxBytes> data{};
  size_t size = 0;
  void set(std::string_view s) {
    size = std::min(s.size(), data.size());
    std::memcpy(data.data(), s.data(), size);
  }
};

// Only touched by the main flow while no handler can run on it (set before
// `active` goes up, cleared after it goes down).
termios originalModes{};
termios programModes{};
Bytes leaveBytes, resumeBytes;
volatile sig_atomic_t active = 0;
int wakeRead = -1, wakeWrite = -1;

constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Faults: the same, on a stack of their own (the fault may be an overflow of
// the program's), and the signal raised again makes the core dump as before.
constexpr int faultSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
alignas(16) char faultStack[64 * 1024];
struct sigaction previous[NSIG];
bool installed[NSIG];

void writeAll(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the terminal may be gone (hang-up): nothing more to do
    p += w, n -= static_cast<size_t>(w);
  }
}

void wake(char why) {
  if (wakeWrite >= 0) {
    ssize_t ignored = ::write(wakeWrite, &why, 1);  // a full pipe already holds a wake-up
    (void)ignored;
  }
}

void leaveTerminal() {
  writeAll(leaveBytes.data.data(), leaveBytes.size);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &originalModes);
}

void onEndingSignal(int sig) {
  if (active) {
    active = 0;
    leaveTerminal();
  }
  // Let the signal end the program as it would have, exit status and all.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onStop(int sig);

void setHandler(int sig, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void onStop(int sig) {
  int savedErrno = errno;
  bool wasActive = active;
  if (wasActive) leaveTerminal();
  std::signal(sig, SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, sig);
  std::raise(sig);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);  // the stop takes effect here
  // Continued.
  setHandler(sig, onStop);
  if (wasActive && active) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &programModes);
    writeAll(resumeBytes.data.data(), resumeBytes.size);
    wake(Continued);
  }
  errno = savedErrno;
}

void onResize(int) {
  int savedErrno = errno;
  wake(Resized);
  errno = savedErrno;
}

void take(int sig, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  previous[sig] = old;
  installed[sig] = true;
  setHandler(sig, handler, flags);
}

void useFaultStack() {
  stack_t st{};
  st.ss_sp = faultStack;
  st.ss_size = sizeof faultStack;
  sigaltstack(&st, nullptr);
}

}  // namespace

int install() {
  if (wakeRead < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) wakeRead = fds[0], wakeWrite = fds[1];
  }
  for (int sig : endingSignals) take(sig, onEndingSignal);
  useFaultStack();
  for (int sig : faultSignals) take(sig, onEndingSignal, SA_ONSTACK);
  take(SIGTSTP, onStop);
  take(SIGWINCH, onResize);
  return wakeRead;
}

void arm(const termios& original, const termios& program, std::string_view leave, std::string_view resume) {
  active = 0;
  originalModes = original;
  programModes = program;
  leaveBytes.set(leave);
  resumeBytes.set(resume);
  active = 1;
}

void setProgramModes(const termios& program) {
  sig_atomic_t was = active;
  active = 0;
  programModes = program;
  active = was;
}

void disarm() { active = 0; }

bool armed() { return active != 0; }

void uninstall() {
  active = 0;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!installed[sig]) continue;
    sigaction(sig, &previous[sig], nullptr);
    installed[sig] = false;
  }
  if (wakeRead >= 0) ::close(wakeRead), ::close(wakeWrite);
  wakeRead = wakeWrite = -1;
}

}  // namespace kostra::terminal_signals
