#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs a program in a real terminal for a test: a detached tmux session of its
// own (its own server socket, no user configuration), keys sent as raw bytes,
// the screen read back as text or as cells with their colours, and the exit
// status once the program ends. Every wait is bounded.
//
//   KOSTRA_REQUIRE_TMUX();                       // skips the test without tmux
//   tmux::Session s({"/path/to/program", "arg"});  // 80 x 25, TERM=tmux-256color
//   ASSERT_TRUE(s.waitForText("Main menu")) << s.dump();
//   s.send("\x1b[B");                            // Down, as the terminal sends it
//   s.send(tmux::keys::Enter);
//   ASSERT_TRUE(s.waitForRow(3, "Estimates")) << s.dump();
//   EXPECT_EQ(s.cell(3, 10).bg, 4);              // curses blue
//   s.send(tmux::keys::Esc);
//   EXPECT_EQ(s.waitForExit(), 0) << s.dump();
//
// A test program links kostra_tmux and learns its program's path from CMake:
//
//   kostra_test(app_terminal_tests app_terminal_test.cpp)
//   target_link_libraries(app_terminal_tests PRIVATE kostra_tmux)
//   target_compile_definitions(app_terminal_tests PRIVATE KOSTRA_PROGRAM="$<TARGET_FILE:kostra>")
//   add_dependencies(app_terminal_tests kostra)
//
// Each Session has a tmux server of its own, so tests can run in parallel.
// Keys sent one after another may reach the program in one read. That is
// fine (each key's bytes are complete) except for a lone Esc followed at once
// by the characters '[' or 'O', which read as the start of a sequence: wait
// for the screen to answer such an Esc before sending more.
//
// Rows and columns count from 1 as on the program's screen. Colours are curses
// numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white, 8-15 their bright forms); -1 is the terminal's default.

namespace kostra::tmux {

// The bytes an xterm-like terminal sends for the screens' keys.
namespace keys {
inline constexpr std::string_view Esc = "\x1b";
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view CtrlEnter = "\x1b[13;5u";
inline constexpr std::string_view CtrlEsc = "\x1b[27;5u";
inline constexpr std::string_view Tab = "\t";
inline constexpr std::string_view ShiftTab = "\x1b[Z";
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view Ins = "\x1b[2~";
inline constexpr std::string_view Del = "\x1b[3~";
inline constexpr std::string_view PgUp = "\x1b[5~";
inline constexpr std::string_view PgDn = "\x1b[6~";
inline constexpr std::string_view CtrlPgUp = "\x1b[5;5~";
inline constexpr std::string_view CtrlPgDn = "\x1b[6;5~";
inline constexpr std::string_view CtrlLeft = "\x1b[1;5D";
inline constexpr std::string_view CtrlRight = "\x1b[1;5C";
inline constexpr std::string_view CtrlHome = "\x1b[1;5H";
inline constexpr std::string_view CtrlEnd = "\x1b[1;5F";
inline constexpr std::string_view CtrlQ = "\x11";
inline constexpr std::string_view F10 = "\x1b[21~";  // as xterm sends it
}  // namespace keys

// One cell of the terminal as tmux shows it.
struct Cell {
  std::string glyph = " ";  // UTF-8
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false;
};

struct Cursor {
  int row = 0, col = 0;
  bool visible = false;
};

// How a program ended: its exit status, or the signal that ended it.
struct Exit {
  std::optional<int> status;
  std::optional<int> signal;
};

using std::chrono::milliseconds;
inline constexpr milliseconds DefaultTimeout{5000};

class Session {
 public:
  struct Options {
    int cols = 80, rows = 25;
    std::string term = "tmux-256color";   // TERM inside the session
    std::vector<std::string> env;         // "NAME=value" for the program
    std::filesystem::path workDir;        // empty: the current directory
    bool recordOutput = false;            // keep every byte the program writes (output())
  };

  // Whether tmux can be run here.
  static bool available();

  // Starts argv[0] with its arguments (no shell) in a new session.
  explicit Session(std::vector<std::string> argv);
  Session(std::vector<std::string> argv, Options options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends bytes to the program exactly as given, as if typed.
  void send(std::string_view bytes);

  // The screen: one string per row (trailing blanks removed), UTF-8.
  std::vector<std::string> lines();
  std::string row(int r);
  // The lines scrolled off the top, then the screen. When a program has ended,
  // tmux writes its "Pane is dead" line at the bottom and the screen moves up
  // a line: what a program printed last on its first row is found here.
  std::vector<std::string> history();
  // The screen with its colours.
  std::vector<std::vector<Cell>> cells();
  Cell cell(int r, int c);
  Cursor cursor();
  // The screen as text with row numbers, for failure messages.
  std::string dump();
  // A tmux format of the pane, e.g. "#{alternate_on}".
  std::string query(std::string_view format);

  // Bounded waits; true when the condition came true in time.
  bool waitUntil(const std::function<bool()>& condition, milliseconds timeout = DefaultTimeout);
  bool waitForText(std::string_view text, milliseconds timeout = DefaultTimeout);
  bool waitForRow(int r, std::string_view text, milliseconds timeout = DefaultTimeout);
  bool waitWhileText(std::string_view text, milliseconds timeout = DefaultTimeout);

  // Waits for the program to end; none when it is still running at the timeout.
  // Once it returns, the screen and output() hold all the program wrote.
  std::optional<Exit> waitForExit(milliseconds timeout = DefaultTimeout);
  bool running();
  int pid();
  void kill(int signal);
  void resize(int cols, int rows);

  // Everything the program wrote so far (Options::recordOutput).
  std::string output() const;

 private:
  std::string tmux(const std::vector<std::string>& args, bool mustSucceed = true);

  std::filesystem::path dir_;
  std::string socket_;
  std::string target_ = "kostra";
  std::filesystem::path outputFile_;
  int pid_ = 0;
};

// Parses `capture-pane -e` output into rows of cells. The style runs on from
// row to row; parseStyledRow takes and updates it.
std::vector<std::vector<Cell>> parseStyledScreen(std::string_view text);
std::vector<Cell> parseStyledRow(std::string_view row, Cell& style);

}  // namespace kostra::tmux

// Skips the test, with a message, where tmux is not installed.
#define KOSTRA_REQUIRE_TMUX()                                                          \
  do {                                                                                 \
    if (!::kostra::tmux::Session::available()) GTEST_SKIP() << "tmux is not installed"; \
  } while (0)
