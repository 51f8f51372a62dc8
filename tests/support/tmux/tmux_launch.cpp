// Starts a program for tmux::Session and writes down how it ended. The
// harness reads the exit from here rather than from tmux, which does not
// always learn in time that a pane's program has ended.
//
//   tmux_launch FOLDER PROGRAM [ARGS...]
//
// writes FOLDER/pid (the program's process id) when it starts and
// FOLDER/exit ("status N" or "signal N") when it ends, then ends the same way.

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeFile(const std::string& folder, const std::string& name, const std::string& text) {
  std::string tmp = folder + "/." + name;
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), (folder + "/" + name).c_str());
  }
}

constexpr int keyboardSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGTERM};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tmux_launch FOLDER PROGRAM [ARGS...]\n");
    return 127;
  }
  std::string folder = argv[1];
  // The terminal's signals are for the program, not for its launcher.
  for (int sig : keyboardSignals) std::signal(sig, SIG_IGN);
  pid_t child = fork();
  if (child == 0) {
    for (int sig : keyboardSignals) std::signal(sig, SIG_DFL);
    execvp(argv[2], argv + 2);
    std::perror("tmux_launch: exec");
    _exit(127);
  }
  if (child < 0) return 127;
  writeFile(folder, "pid", std::to_string(child));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    writeFile(folder, "exit", "signal " + std::to_string(WTERMSIG(status)));
    return 128 + WTERMSIG(status);
  }
  writeFile(folder, "exit", "status " + std::to_string(WEXITSTATUS(status)));
  return WEXITSTATUS(status);
}
