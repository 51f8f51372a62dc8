// The cells outside the windows are black on any terminal: the program never
// writes or erases a cell of the screen while the terminal's own default
// background is in force, which on a light terminal is not black.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/app_fixture.h"

namespace kostra::testing {
namespace {

// What the program writes to its terminal in its first moments, the title
// screen and the main menu after Enter.
std::string firstScreens(const std::filesystem::path& folder, const char* term) {
  winsize ws{};
  ws.ws_row = 26;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("TERM", term, 1);
    execl(KOSTRA_PROGRAM, KOSTRA_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  const auto readFor = [&](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  };
  readFor(800);
  if (::write(master, "\r", 1) != 1) ADD_FAILURE() << "no Enter";
  readFor(500);
  kill(pid, SIGTERM);
  readFor(200);
  waitpid(pid, nullptr, 0);
  close(master);
  return out;
}

// The first place, after the program has set up the screen, where a cell is
// written or erased with the terminal's default background; npos if none.
size_t firstCellOnTheDefaultBackground(const std::string& s) {
  size_t at = s.find("\x1b[>1u");  // the key reports asked for: the screen is set up
  if (at == std::string::npos) return 0;
  // Up to the key reports undone: the program is then putting the terminal back.
  const size_t leaving = std::min(s.size(), s.find("\x1b[<u", at));
  bool defaultBackground = true;
  while (at < leaving) {
    if (s.compare(at, 2, "\x1b[") == 0) {
      size_t end = at + 2;
      while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == ';' || s[end] == '?' || s[end] == ' ' ||
                                s[end] == '>'))
        ++end;
      if (end >= s.size()) break;
      const std::string params = s.substr(at + 2, end - at - 2);
      const char final = s[end];
      if (final == 'm') {
        std::string p;
        for (size_t i = 0; i <= params.size(); ++i) {
          if (i < params.size() && params[i] != ';') { p += params[i]; continue; }
          if (p.empty() || p == "0" || p == "49") defaultBackground = true;
          else if (p.size() == 2 && p[0] == '4' && p[1] >= '0' && p[1] <= '7') defaultBackground = false;
          else if (p == "48") defaultBackground = false;
          p.clear();
        }
      } else if ((final == 'K' || final == 'X') && defaultBackground) {
        return at;
      }
      at = end + 1;
    } else if (s[at] == '\x1b') {
      const bool charset = at + 1 < s.size() && (s[at + 1] == '(' || s[at + 1] == ')');
      at += charset ? 3 : 2;  // ESC ( B chooses a character set
    } else {
      if (static_cast<unsigned char>(s[at]) >= 0x20 && defaultBackground) return at;
      ++at;
    }
  }
  return std::string::npos;
}

TEST(ScreenBackground, EveryCellIsDrawnOnItsOwnBackgroundWhereTheTerminalHasAPairToSpare) {
  TempFolder folder;
  const std::string out = firstScreens(folder.path(), "xterm-256color");
  ASSERT_NE(out.find("M A I N"), std::string::npos) << "the main menu was not shown";
  const size_t at = firstCellOnTheDefaultBackground(out);
  EXPECT_EQ(at, std::string::npos) << "at byte " << at << ": "
                                   << ::testing::PrintToString(out.substr(at == std::string::npos ? 0 : (at > 40 ? at - 40 : 0), 80));
}

}  // namespace
}  // namespace kostra::testing
