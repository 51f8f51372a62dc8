/*
 * Runs a program inside a tmux server of its own, types into it and reads back its screen. The
 * constructor makes a temporary folder for the socket, the configuration and the result files,
 * starts the program through a launcher and waits for the launcher's pid file. From then on tmux()
 * spawns a client on that socket for each request, and captured text is split into plain lines or
 * parsed into styled cells. Waiting is done by polling in waitUntil(), and the end of the program
 * is known from the launcher's exit file. The destructor stops the server, reaps it and removes
 * the folder.
 */
#include "tmux_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; run() passes it on so that tmux gets this
// process's environment.
extern char** environ;

namespace kostra::tmux {

namespace {

struct Run {
  int status = -1;  // exit status, -1 when tmux could not be run
  std::string out, err;
};

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command without a shell and collects what it prints. The output goes
// through files, not pipes: a tmux server started by the command keeps its
// copies of the descriptors open, so a pipe would never reach its end.
Run run(const std::vector<std::string>& argv, const std::filesystem::path& scratch) {
  Run r;
  // With no scratch folder the output is not wanted.
  std::string outPath = scratch.empty() ? "/dev/null" : (scratch / "command.out").string();
  std::string errPath = scratch.empty() ? "/dev/null" : (scratch / "command.err").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // With an empty stdin the command cannot take input meant for the test program.
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // These pointers lead into argv's strings, which must stay unchanged until the spawn; the null
  // after them ends the list.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int status = 0;
  // A signal handled during the wait interrupts it with EINTR, and without the retry status would
  // be read before the child had ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A command killed by a signal gives -1, the same as one that never started.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!scratch.empty()) r.out = readFile(outPath), r.err = readFile(errPath);
  return r;
}

// A final newline adds no empty line, while blank lines in between are kept, so the index still
// matches the screen row.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Applies the codes in order on top of the style so far and passes over those it does not know.
// {0, 1, 38, 5, 208} resets, turns on bold and sets fg to 208.
void applySgr(const std::vector<int>& params, Cell& style) {
  for (size_t i = 0; i < params.size(); ++i) {
    int p = params[i];
    // Moving i past the arguments keeps them from being read as codes: the 5 in 38;5;n would
    // otherwise turn on blinking. An incomplete sequence leaves the colour as it was.
    auto extended = [&](int& colour) {  // 38;5;n / 38;2;r;g;b
      if (i + 2 < params.size() && params[i + 1] == 5) {
        colour = params[i + 2];
        i += 2;
      } else if (i + 4 < params.size() && params[i + 1] == 2) {
        colour = -2;  // a true colour: not one of the palette
        i += 4;
      }
    };
    if (p == 0) {
      style = Cell{};
    } else if (p == 1) {
      style.bold = true;
    } else if (p == 22) {
      style.bold = false;
    } else if (p == 5) {
      style.blink = true;
    } else if (p == 25) {
      style.blink = false;
    } else if (p == 7) {
      style.reverse = true;
    } else if (p == 27) {
      style.reverse = false;
    } else if (p >= 30 && p <= 37) {
      style.fg = p - 30;
    } else if (p == 38) {
      extended(style.fg);
    } else if (p == 39) {
      style.fg = -1;
    } else if (p >= 40 && p <= 47) {
      style.bg = p - 40;
    } else if (p == 48) {
      extended(style.bg);
    } else if (p == 49) {
      style.bg = -1;
    } else if (p >= 90 && p <= 97) {
      // Bright colours continue the palette at 8, so 91 gives 9, the same as 38;5;9.
      style.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      style.bg = p - 100 + 8;
    }
  }
}

std::string hexBytes(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (char c : bytes) {
    // Without the cast a byte above 0x7F could be sign-extended and print as more than two digits.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
    if (!s.empty()) s += ' ';
    s += buf;
  }
  return s;
}

// The tmux server outlives the client that started it and becomes an orphan:
// taken in by this process, so that it can be reaped here once it has ended
// rather than linger where nothing reaps it.
void adoptOrphans() {
  // A static, so the call is made once; the setting holds for the whole process from then on.
  static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)done;
}

void reapOrphans() {
  auto deadline = std::chrono::steady_clock::now() + milliseconds(1000);
  for (;;) {
    // Takes any ended child of this process, not just tmux's, so a test cannot count on collecting
    // its own child after a Session is destroyed.
    pid_t p = waitpid(-1, nullptr, WNOHANG);
    if (p < 0) return;  // no children left
    if (p == 0) {
      // Children remain but none has ended yet; the deadline keeps a long-lived one from blocking
      // here.
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
}

}  // namespace

std::vector<std::vector<Cell>> parseStyledScreen(std::string_view text) {
  std::vector<std::vector<Cell>> rows;
  Cell style;  // tmux sends only the changes, from cell to cell and from row to row
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // The same style object goes through all rows, since a colour set in one row holds in the next
    // until it is changed.
    rows.push_back(parseStyledRow(text.substr(start, end - start), style));
    start = end + 1;
  }
  return rows;
}

std::vector<Cell> parseStyledRow(std::string_view row, Cell& style) {
  std::vector<Cell> cells;
  size_t i = 0;
  while (i < row.size()) {
    // An escape sequence runs up to its final byte, 0x40 to 0x7E. Only those ending in 'm' change
    // the style; others are skipped and make no cell. One cut off by the end of the row ends the
    // loop.
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      size_t end = i + 2;
      while (end < row.size() && !(row[end] >= 0x40 && row[end] <= 0x7E)) ++end;
      if (end < row.size() && row[end] == 'm') {
        std::vector<int> params;
        std::string_view text = row.substr(i + 2, end - i - 2);
        size_t start = 0;
        for (;;) {
          size_t sep = text.find_first_of(";:", start);
          std::string_view part = text.substr(start, sep == std::string_view::npos ? sep : sep - start);
          // An empty parameter means 0, so a bare ESC [ m yields {0} and resets the style.
          params.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
          if (sep == std::string_view::npos) break;
          start = sep + 1;
        }
        applySgr(params, style);
      }
      i = end + 1;
      continue;
    }
    auto lead = static_cast<unsigned char>(row[i]);
    // The UTF-8 lead byte tells the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0
    // gives 4. At the end of the row substr cuts it short.
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    Cell c = style;
    c.glyph = std::string(row.substr(i, len));
    cells.push_back(c);
    i += len;
  }
  return cells;
}

bool Session::available() {
  // Tried once per process; a tmux that cannot be run does not give 0 and so counts as absent.
  static const bool found = run({"tmux", "-V"}, {}).status == 0;
  return found;
}

Session::Session(std::vector<std::string> argv) : Session(std::move(argv), Options{}) {}

Session::Session(std::vector<std::string> argv, Options options) {
  if (argv.empty()) throw std::invalid_argument("tmux::Session needs a program to run");
  // Must come before the server starts, because an orphan is handed over at the moment its parent
  // ends.
  adoptOrphans();
  // mkdtemp overwrites the X's in place, so this has to be a writable array. A folder per session
  // also means a socket and a server per session, which keeps sessions apart.
  char dirTemplate[] = "/tmp/kostra-tmux-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) throw std::runtime_error("cannot make a folder for the tmux session");
  dir_ = dirTemplate;
  socket_ = (dir_ / "socket").string();
  {
    std::ofstream conf(dir_ / "tmux.conf");
    // remain-on-exit keeps the pane after the program ends, so its last screen can still be
    // captured. Without a status line all the rows belong to the program.
    conf << "set -g remain-on-exit on\n"
         << "set -g status off\n"
         << "set -g default-terminal \"" << options.term << "\"\n"
         << "set -g history-limit 200\n";
  }
  std::vector<std::string> args = {"new-session", "-d", "-x", std::to_string(options.cols), "-y",
                                   std::to_string(options.rows), "-s", target_};
  if (!options.workDir.empty()) args.insert(args.end(), {"-c", options.workDir.string()});
  // A program draws for the locale it finds: a UTF-8 one, unless the test names another.
  const bool namesLocale = std::any_of(options.env.begin(), options.env.end(), [](const std::string& e) {
    return e.starts_with("LC_ALL=") || e.starts_with("LC_CTYPE=") || e.starts_with("LANG=");
  });
  if (!namesLocale) args.insert(args.end(), {"-e", "LC_ALL=C.UTF-8"});
  for (const auto& e : options.env) args.insert(args.end(), {"-e", e});
  // The launcher takes the folder first and then the program with its arguments, and leaves the
  // pid and exit files there.
  args.insert(args.end(), {KOSTRA_TMUX_LAUNCH, dir_.string()});
  args.insert(args.end(), argv.begin(), argv.end());
  if (options.recordOutput) {
    outputFile_ = dir_ / "output";
    // Creates the file empty, so its size can be asked for even if the program prints nothing.
    std::ofstream(outputFile_).flush();
    // Piped in the same command list, before the server reads the program's first bytes.
    args.insert(args.end(), {";", "pipe-pane", "-t", target_, "cat >> '" + outputFile_.string() + "'"});
  }
  tmux(args);
  if (!waitUntil([&] { return std::filesystem::exists(dir_ / "pid"); }))
    throw std::runtime_error("the program did not start in tmux: " + argv[0]);
  // The launcher renames the finished file into place, so once it exists it holds the whole
  // number.
  pid_ = std::atoi(readFile(dir_ / "pid").c_str());
}

Session::~Session() {
  // The server may already be gone, and a destructor must not throw for that.
  tmux({"kill-server"}, false);
  reapOrphans();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Session::tmux(const std::vector<std::string>& args, bool mustSucceed) {
  // tmux reads the configuration only when the server starts, so it matters for the first call
  // alone. Each call overwrites the same output files in dir_, so calls on one session must not
  // overlap.
  std::vector<std::string> argv = {"tmux", "-u", "-S", socket_, "-f", (dir_ / "tmux.conf").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Run r = run(argv, dir_);
  if (mustSucceed && r.status != 0)
    throw std::runtime_error("tmux " + (args.empty() ? std::string() : args[0]) + " failed: " + r.err);
  return r.out;
}

void Session::send(std::string_view bytes) {
  // Each byte becomes an argument of its own, and the chunks bound the length of a command: 600
  // bytes go out as 256, 256 and 88. With -H tmux takes them as hex codes, never as key names such
  // as Enter.
  constexpr size_t chunk = 256;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    std::vector<std::string> args = {"send-keys", "-t", target_, "-H"};
    std::istringstream hex(hexBytes(bytes.substr(at, chunk)));
    std::string b;
    while (hex >> b) args.push_back(b);
    tmux(args);
  }
}

std::vector<std::string> Session::lines() {
  std::vector<std::string> rows = splitLines(tmux({"capture-pane", "-p", "-t", target_}));
  for (auto& r : rows) r = trimRight(r);
  return rows;
}

std::string Session::row(int r) {
  auto rows = lines();
  // Rows count from 1; one outside the screen gives an empty string.
  return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[r - 1] : std::string();
}

std::vector<std::vector<Cell>> Session::cells() {
  // -e adds the style sequences and -N keeps trailing spaces, so coloured blanks at the end of a
  // row still become cells.
  return parseStyledScreen(tmux({"capture-pane", "-p", "-e", "-N", "-t", target_}));
}

std::vector<std::string> Session::history() {
  // "-S -" starts at the oldest line kept; the configuration limits the history to 200 lines.
  std::vector<std::string> rows = splitLines(tmux({"capture-pane", "-p", "-S", "-", "-t", target_}));
  for (auto& r : rows) r = trimRight(r);
  return rows;
}

Cell Session::cell(int r, int c) {
  // Captures the whole screen anew, so to compare several cells of one moment take cells() once.
  auto all = cells();
  if (r < 1 || r > static_cast<int>(all.size())) return Cell{};
  const auto& line = all[r - 1];
  if (c < 1 || c > static_cast<int>(line.size())) return Cell{};
  return line[c - 1];
}

Cursor Session::cursor() {
  std::istringstream in(query("#{cursor_x} #{cursor_y} #{cursor_flag}"));
  int x = 0, y = 0, flag = 0;
  in >> x >> y >> flag;
  // tmux counts from 0 and cell() from 1: x = 4, y = 0 becomes row 1, column 5.
  return {y + 1, x + 1, flag != 0};
}

std::string Session::dump() {
  std::string s = "\n--- screen ---\n";
  int n = 1;
  for (const auto& line : lines()) {
    char num[16];
    std::snprintf(num, sizeof num, "%2d|", n++);
    s += num + line + "\n";
  }
  return s + "--------------\n";
}

std::string Session::query(std::string_view format) {
  std::string out = tmux({"display-message", "-p", "-t", target_, std::string(format)});
  // The newline has to go for comparisons such as the one with "1" in waitForExit().
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool Session::waitUntil(const std::function<bool()>& condition, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so the condition is tried at least once even with a timeout of
    // zero. A slow condition can overrun the timeout.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

bool Session::waitForText(std::string_view text, milliseconds timeout) {
  return waitUntil(
      [&] {
        // Looks at one row at a time, so text wrapped over two rows is not found.
        for (const auto& line : lines())
          if (line.find(text) != std::string::npos) return true;
        return false;
      },
      timeout);
}

bool Session::waitForRow(int r, std::string_view text, milliseconds timeout) {
  return waitUntil([&] { return row(r).find(text) != std::string::npos; }, timeout);
}

bool Session::waitWhileText(std::string_view text, milliseconds timeout) {
  return waitUntil(
      [&] {
        // Also true at once when the text has not appeared yet; wait for it to show first if it is
        // still to come.
        for (const auto& line : lines())
          if (line.find(text) != std::string::npos) return false;
        return true;
      },
      timeout);
}

bool Session::running() { return !std::filesystem::exists(dir_ / "exit"); }

std::optional<Exit> Session::waitForExit(milliseconds timeout) {
  // The timeout applies to each wait in turn, so the whole call can take up to about three times
  // as long.
  if (!waitUntil([&] { return !running(); }, timeout)) return std::nullopt;
  // Then until tmux has read the program's last bytes (the screen is final) and
  // the recorded output has come to rest.
  waitUntil([&] { return query("#{pane_dead}") == "1"; }, timeout);
  if (!outputFile_.empty()) {
    std::error_code ec;
    auto size = std::filesystem::file_size(outputFile_, ec);
    int quiet = 0;
    waitUntil(
        [&] {
          auto now = std::filesystem::file_size(outputFile_, ec);
          // The recording is at rest after five equal sizes in a row, polled 10 ms apart; a change
          // starts the count again.
          quiet = now == size ? quiet + 1 : 0;
          size = now;
          return quiet >= 5;
        },
        timeout);
  }
  // "status 3" puts 3 in e.status and "signal 9" puts 9 in e.signal; the other member keeps its
  // default.
  std::istringstream in(readFile(dir_ / "exit"));
  std::string how;
  int n = 0;
  in >> how >> n;
  Exit e;
  (how == "signal" ? e.signal : e.status) = n;
  return e;
}

int Session::pid() { return pid_; }

void Session::kill(int signal) {
  // A pid of 0 would signal this process's own group, hence the test. The signal goes to the
  // program itself, not to the launcher, which then records how it ended.
  if (pid_ > 0) ::kill(pid_, signal);
}

void Session::resize(int cols, int rows) {
  // The program redraws in its own time afterwards, so wait for the expected text before reading
  // the screen.
  tmux({"resize-window", "-t", target_, "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

// The raw bytes the program wrote, escape sequences included; empty unless recordOutput was set.
std::string Session::output() const { return readFile(outputFile_); }

}  // namespace kostra::tmux
