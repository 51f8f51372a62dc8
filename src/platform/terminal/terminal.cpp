#include "platform/terminal/terminal.h"

#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <langinfo.h>
#include <memory>
#include <poll.h>
#include <span>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>

#include "platform/terminal/glyphs.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/notice.h"
#include "platform/terminal/output_batch.h"
#include "platform/terminal/screen_mirror.h"
#include "platform/terminal/terminal_signals.h"

namespace kostra {

namespace {

using Clock = std::chrono::steady_clock;

// What the program asks of the terminal at start and undoes when it leaves.
constexpr std::string_view KeyReportsOn = "\x1b[>1u\x1b[>4;2m";  // kitty "disambiguate"; modifyOtherKeys 2
constexpr std::string_view KeyReportsOff = "\x1b[<u\x1b[>4m";    // pop the kitty flags; modifyOtherKeys as before
constexpr std::string_view ConsoleBellOn = "\x1b[10;150]\x1b[11;160]";  // 150 Hz for 160 ms
constexpr std::string_view ConsoleBellOff = "\x1b[10]\x1b[11]";         // the console's own bell again

constexpr int ScreenRows = ScreenBuffer::Rows;
constexpr int ScreenCols = ScreenBuffer::Cols;

std::string capability(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

void writeOut(std::string_view bytes, int fd = STDOUT_FILENO) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(w));
  }
}

// The Linux console knows neither key report but has a bell that can be tuned.
bool isLinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string_view(term).starts_with("linux");
}

// Characters go out in the encoding of the user's locale (see GlyphTable).
void useLocaleEncoding() { std::setlocale(LC_CTYPE, ""); }

// The key sequences the terminal's description names, beside the usual forms.
void addTerminfoKeys(KeyDecoder& decoder) {
  static constexpr struct {
    const char* cap;
    KeyCode key;
  } caps[] = {
      {"kich1", key::Ins},         {"kdch1", key::Del},        {"khome", key::Home},      {"kend", key::End},
      {"kpp", key::PgUp},          {"knp", key::PgDn},         {"kcuu1", key::Up},        {"kcud1", key::Down},
      {"kcub1", key::Left},        {"kcuf1", key::Right},      {"kcbt", key::ShiftTab},   {"kent", key::Enter},
      {"kf10", key::CtrlEnter},    {"kf12", key::CtrlEsc},     {"kLFT5", key::CtrlLeft},  {"kRIT5", key::CtrlRight},
      {"kHOM5", key::CtrlHome},    {"kEND5", key::CtrlEnd},    {"kPRV5", key::CtrlPgUp},  {"kNXT5", key::CtrlPgDn},
      {"kf1", key::F1},            {"kf2", key::F2},           {"kf3", key::F3},          {"kf4", key::F4},
      {"kf5", key::F5},            {"kf6", key::F6},           {"kf7", key::F7},          {"kf8", key::F8},
      {"kf9", key::F9},
  };
  for (const auto& c : caps) decoder.addSequence(capability(c.cap), c.key);
}

// A glyph as a curses cell in the given attributes and colour pair.
cchar_t cursesCell(const Glyph& g, attr_t a, short pair) {
  cchar_t cc;
  if (g.kind == Glyph::Kind::LineDrawing) {
    // The line-drawing set as the terminal's description maps it (plain
    // characters where it has none).
    wchar_t wch[CCHARW_MAX];
    attr_t lineAttrs = A_NORMAL;
    short unusedPair = 0;
    getcchar(NCURSES_WACS(static_cast<unsigned char>(g.lineCode)), wch, &lineAttrs, &unusedPair, nullptr);
    setcchar(&cc, wch, lineAttrs | a, pair, nullptr);
    return cc;
  }
  const wchar_t wch[2] = {static_cast<wchar_t>(g.character), L'\0'};
  setcchar(&cc, wch, a, pair, nullptr);
  return cc;
}

class CursesTerminal;
CursesTerminal* live = nullptr;  // the one open terminal, for restoreTerminal()
std::terminate_handler previousTerminate = nullptr;

class CursesTerminal final : public Terminal {
 public:
  explicit CursesTerminal(const ScreenBuffer& screen);
  ~CursesTerminal() override { restore(); }
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void render() override;
  KeyCode read() override;
  std::optional<KeyCode> peek() override;
  std::optional<KeyCode> readWithin(int ms) override;
  std::optional<KeyCode> waitForKey(std::optional<Clock::time_point> until);
  void beep() override;
  ColourDepth colourDepth() const override { return depth_; }
  bool tooSmall() const override { return tooSmall_; }

  void restore();

 private:
  void closeOutput();
  void setUpModes();
  void setUpColours();
  void setUpCursorShapes();
  void armSignals();

  void pump(int timeoutMs);
  void decodeWaiting();
  void controlByte(KeyCode byte);
  int escWaitLeftMs() const;
  void handleWakeUps();
  void checkSize();
  [[noreturn]] void hangUp();

  void update();
  void drawCells();
  void drawHintRow();
  const cchar_t& glyph(Cell cell);
  void scrollRows(const RowScroll& s);
  void drawNotice();
  void showCursor();

  const ScreenBuffer& screen_;
  std::unique_ptr<OutputBatch> batch_;  // what curses writes to: an update goes out in one write
  FILE* out_ = nullptr;
  SCREEN* curses_ = nullptr;
  bool open_ = false;
  termios original_{};
  int wakeFd_ = -1;
  bool linuxConsole_ = false;

  std::optional<GlyphTable> glyphs_;  // for the locale, once it is set
  KeyDecoder decoder_;
  std::deque<KeyCode> keys_;
  Clock::time_point lastByte_{};

  ColourDepth depth_ = ColourDepth::None;
  // The pair drawn for light grey on black. Pair 0 is the terminal's own
  // default colours, which on a light terminal are not black: where the
  // terminal has a pair to spare, grey on black gets one of its own.
  short greyOnBlack_ = 0;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  bool fullRedraw_ = true;
  uint64_t drawnVersion_ = 0;
  ScreenMirror mirror_;  // what curses holds of the screen buffer
  std::array<std::unique_ptr<std::array<cchar_t, 256>>, 256> cellCache_;  // by attribute, then character

  std::string overwriteShape_, insertShape_, shapeReset_;  // empty: no cursor shapes
  int cursorMode_ = -1;                                    // last curs_set value, -1 unknown
  std::optional<CursorShape> shownShape_;
};

CursesTerminal::CursesTerminal(const ScreenBuffer& screen) : screen_(screen) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw TerminalError("KOSTRA needs a terminal: standard input and output must be a terminal");
  if (live != nullptr) throw TerminalError("a terminal is already open");
  useLocaleEncoding();
  glyphs_.emplace();
  decoder_.setSingleByteCharacters(singleByteCharacters());
  tcgetattr(STDIN_FILENO, &original_);
  linuxConsole_ = isLinuxConsole();

  // Our handlers go first, so that the screen library leaves the signals to us.
  wakeFd_ = terminal_signals::install();
  use_extended_names(TRUE);
  batch_ = std::make_unique<OutputBatch>(STDOUT_FILENO);
  out_ = batch_->fd() >= 0 ? fdopen(batch_->fd(), "w") : nullptr;
  curses_ = newterm(nullptr, out_ ? out_ : stdout, stdin);
  if (curses_ == nullptr) {
    closeOutput();
    terminal_signals::uninstall();
    const char* term = std::getenv("TERM");
    throw TerminalError(std::string("unknown terminal type \"") + (term ? term : "") + "\" (set TERM)");
  }
  set_term(curses_);
  // Curses sends its output buffer after every cursor move until the screen
  // has once been left and entered again; that round makes an update one
  // write instead of dozens of small ones.
  endwin();
  open_ = true;
  live = this;
  if (capability("cup").empty()) {
    const char* name = termname();
    std::string message = "the terminal type \"" + std::string(name ? name : "") + "\" cannot place the cursor";
    restore();
    throw TerminalError(message);
  }

  setUpModes();
  setUpColours();
  setUpCursorShapes();
  addTerminfoKeys(decoder_);

  erase();
  refresh();  // enters the program's own screen
  writeOut(linuxConsole_ ? ConsoleBellOn : KeyReportsOn);
  armSignals();
  checkSize();
}

void CursesTerminal::setUpModes() {
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  typeahead(-1);  // a key waiting must not cut a screen update short
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // Raw bytes, with the keyboard's signals (Ctrl+C, Ctrl+Z) kept; Ctrl+Q and
  // Ctrl+S reach the program, CR and LF stay apart.
  termios t{};
  tcgetattr(STDIN_FILENO, &t);
  t.c_lflag |= ISIG;
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
  def_prog_mode();
}

void CursesTerminal::setUpColours() {
  if (!has_colors()) return;
  start_color();
  depth_ = colourDepthFor(true, COLORS, COLOR_PAIRS);
  const int spare = depth_ == ColourDepth::Sixteen ? PairsFor16Colours : PairsFor8Colours;
  // With a pair to spare, pair 0 stays the terminal's own colours and grey on
  // black is drawn as such, so curses never leaves a blank to the terminal's
  // default background; without one, pair 0 is taken to be grey on black.
  const bool greyOfItsOwn = depth_ != ColourDepth::None && COLOR_PAIRS > spare;
  if (greyOfItsOwn) use_default_colors();
  else assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  if (depth_ == ColourDepth::None) return;
  int foregrounds = depth_ == ColourDepth::Sixteen ? 16 : 8;
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      // The same numbering as cellStyle: find the pair for any attribute of these colours.
      Colour pcFg = static_cast<Colour>(fg);
      Colour pcBg = static_cast<Colour>(bg);
      CellStyle s = cellStyle(attr(pcFg, pcBg), depth_);
      if (s.pair != 0) init_pair(s.pair, s.fg, s.bg);
    }
  }
  if (greyOfItsOwn) {
    const CellStyle grey = cellStyle(DefaultAttr, depth_);
    init_pair(static_cast<short>(spare), grey.fg, grey.bg);
    greyOnBlack_ = static_cast<short>(spare);
  }
}

void CursesTerminal::setUpCursorShapes() {
  std::string set = capability("Ss");
  if (set.empty()) return;
  overwriteShape_ = tiparm(set.c_str(), 2);  // steady block
  insertShape_ = tiparm(set.c_str(), 6);     // steady bar
  // Se may name a shape of its own (a steady block); DECSCUSR 0 then gives
  // the cursor back its shape from before the program.
  shapeReset_ = capability("Se");
  if (set.find(" q") != std::string::npos) shapeReset_ += "\x1b[0 q";
  if (shapeReset_.empty()) shapeReset_ = "\x1b[0 q";
}

void CursesTerminal::armSignals() {
  std::string undo = std::string(linuxConsole_ ? ConsoleBellOff : KeyReportsOff) + shapeReset_ +
                     capability("sgr0") + capability("cnorm") + capability("rmcup");
  std::string redo = capability("smcup") + std::string(linuxConsole_ ? ConsoleBellOn : KeyReportsOn);
  termios program{};
  tcgetattr(STDIN_FILENO, &program);
  terminal_signals::arm(original_, program, undo, redo);

  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit([] { restoreTerminal(); });
    previousTerminate = std::set_terminate([] {
      restoreTerminal();
      if (previousTerminate) previousTerminate();
      std::abort();
    });
  }
}

void CursesTerminal::restore() {
  if (!open_) return;
  open_ = false;
  terminal_signals::disarm();
  writeOut(std::string(linuxConsole_ ? ConsoleBellOff : KeyReportsOff) + shapeReset_);
  endwin();  // the ordinary screen, the cursor and the tty modes as they were
  delscreen(curses_);
  curses_ = nullptr;
  closeOutput();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &original_);
  terminal_signals::uninstall();
  if (live == this) live = nullptr;
}

void CursesTerminal::closeOutput() {
  if (out_) fclose(out_);  // and the batch's descriptor with it
  out_ = nullptr;
  batch_.reset();
}

// ---- input ----------------------------------------------------------------

KeyCode CursesTerminal::read() { return *waitForKey(std::nullopt); }

std::optional<KeyCode> CursesTerminal::readWithin(int ms) {
  return waitForKey(Clock::now() + std::chrono::milliseconds(ms));
}

// The next key, rendering the screen while none is there; none once `until`
// has passed (never without it). A sequence that has begun is waited for to
// its end.
std::optional<KeyCode> CursesTerminal::waitForKey(std::optional<Clock::time_point> until) {
  for (;;) {
    if (!keys_.empty() && !tooSmall_) {
      KeyCode k = keys_.front();
      keys_.pop_front();
      return k;
    }
    render();
    int waitMs = -1;
    if (until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0 && !decoder_.unfinished()) return std::nullopt;
      waitMs = static_cast<int>(std::max<long long>(left, 0));
    }
    pump(decoder_.unfinished() ? escWaitLeftMs() : waitMs);
  }
}

std::optional<KeyCode> CursesTerminal::peek() {
  pump(0);
  // The rest of a sequence that has begun comes within the ESC timeout.
  while (keys_.empty() && decoder_.unfinished()) pump(escWaitLeftMs());
  if (tooSmall_ || keys_.empty()) return std::nullopt;
  return keys_.front();
}

void CursesTerminal::pump(int timeoutMs) {
  if (!open_) hangUp();
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  int n = poll(fds, wakeFd_ >= 0 ? 2 : 1, timeoutMs);
  if (n > 0 && wakeFd_ >= 0 && (fds[1].revents & POLLIN)) handleWakeUps();
  if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char bytes[512];
    ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
      decoder_.feed(std::string_view(bytes, static_cast<size_t>(got)));
      lastByte_ = Clock::now();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      hangUp();
    }
  }
  decodeWaiting();
}

int CursesTerminal::escWaitLeftMs() const {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastByte_ + KeyDecoder::EscTimeout - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

void CursesTerminal::decodeWaiting() {
  bool timedOut = decoder_.unfinished() && escWaitLeftMs() == 0;
  while (auto e = decoder_.next(timedOut)) {
    switch (e->kind) {
      case KeyEvent::Kind::Key:
        if (tooSmall_)
          beep();  // the user cannot see what the key would do
        else
          keys_.push_back(e->key);
        break;
      case KeyEvent::Kind::Refused: beep(); break;
      case KeyEvent::Kind::Ignored: break;
      case KeyEvent::Kind::ControlByte: controlByte(e->key); break;
    }
  }
}

// A terminal that reports Ctrl+letter keys as sequences does not let the tty
// turn Ctrl+C, Ctrl+\ and Ctrl+Z into signals: that is done here instead.
void CursesTerminal::controlByte(KeyCode byte) {
  termios t{};
  tcgetattr(STDIN_FILENO, &t);
  auto is = [&](int cc) { return (t.c_lflag & ISIG) && t.c_cc[cc] != _POSIX_VDISABLE && t.c_cc[cc] == byte; };
  if (is(VINTR))
    std::raise(SIGINT);
  else if (is(VQUIT))
    std::raise(SIGQUIT);
  else if (is(VSUSP))
    std::raise(SIGTSTP);
  else
    beep();
}

void CursesTerminal::handleWakeUps() {
  char why[64];
  ssize_t got;
  while ((got = ::read(wakeFd_, why, sizeof why)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (why[i] == terminal_signals::Continued) {
        clearok(curscr, TRUE);
        fullRedraw_ = true;
        noticeShown_ = false;
        cursorMode_ = -1;
        shownShape_.reset();
      }
    }
    checkSize();  // a stop may hide a resize too
  }
}

void CursesTerminal::checkSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resizeterm(ws.ws_row, ws.ws_col);
  tooSmall_ = LINES < ScreenRows || COLS < ScreenCols;
  fullRedraw_ = true;
  noticeShown_ = false;
}

void CursesTerminal::hangUp() {
  // The terminal is gone: nothing can be asked of the user any more.
  restoreTerminal();
  std::signal(SIGHUP, SIG_DFL);
  std::raise(SIGHUP);
  std::_Exit(128 + SIGHUP);
}

// ---- output ---------------------------------------------------------------

void CursesTerminal::render() {
  if (!open_) return;
  if (wakeFd_ >= 0) handleWakeUps();  // a resize during long work shows at once
  batch_->begin();
  update();
  batch_->end();
}

void CursesTerminal::update() {
  if (tooSmall_) {
    drawNotice();
    return;
  }
  if (fullRedraw_ || screen_.version() != drawnVersion_) {
    if (fullRedraw_) {
      erase();
      mirror_.forget();
    } else {
      for (const ScrollMark& m : screen_.scrollsAfter(drawnVersion_))
        if (auto rows = rowScrollFor(m)) scrollRows(*rows);
    }
    drawCells();
    drawHintRow();
    drawnVersion_ = screen_.version();
    fullRedraw_ = false;
  }
  showCursor();
}

// Only the cells that curses does not hold yet, a run at a time: curses then
// works out what the terminal needs, and the program does not pass 2,000
// cells a key.
void CursesTerminal::drawCells() {
  mirror_.update(screen_, [this](int r, int c, std::span<const Cell> run) {
    cchar_t line[ScreenCols];
    for (size_t i = 0; i < run.size(); ++i) line[i] = glyph(run[i]);
    mvadd_wchnstr(r - 1, c - 1, line, static_cast<int>(run.size()));
  });
}

// The curses form of a cell, made once for each character and attribute.
const cchar_t& CursesTerminal::glyph(Cell cell) {
  auto& forAttr = cellCache_[cell.attr];
  if (!forAttr) {
    forAttr = std::make_unique<std::array<cchar_t, 256>>();
    CellStyle s = cellStyle(cell.attr, depth_);
    attr_t a = A_NORMAL;
    if (s.bold) a |= A_BOLD;
    if (s.blink) a |= A_BLINK;
    if (s.reverse) a |= A_REVERSE;
    for (int ch = 0; ch < 256; ++ch) {
      (*forAttr)[static_cast<size_t>(ch)] =
          cursesCell((*glyphs_)[static_cast<uint8_t>(ch)], a, s.pair == 0 && depth_ != ColourDepth::None ? greyOnBlack_ : s.pair);
    }
  }
  return (*forAttr)[cell.ch];
}

// Moves curses's rows as the buffer's scroll moved them, so that curses can
// scroll the terminal's region rather than send the rows again.
void CursesTerminal::scrollRows(const RowScroll& s) {
  scrollok(stdscr, TRUE);
  wsetscrreg(stdscr, s.top - 1, s.top + s.rows - 2);
  wscrl(stdscr, s.n);
  wsetscrreg(stdscr, 0, LINES - 1);
  scrollok(stdscr, FALSE);
  mirror_.scrollRows(s);
}

// A terminal with a row under the screen shows the key hint of the screen
// in hand there; at 25 rows nothing is drawn.
void CursesTerminal::drawHintRow() {
  if (LINES <= ScreenRows) return;
  const CellStyle s = cellStyle(attr(Black, Cyan), depth_);
  attr_t a = s.reverse ? A_REVERSE : A_NORMAL;
  const std::string& hint = screen_.hint();
  for (int c = 0; c < ScreenCols; ++c) {
    const bool blank = static_cast<size_t>(c) >= hint.size();
    const cchar_t cc = cursesCell((*glyphs_)[blank ? uint8_t{' '} : static_cast<uint8_t>(hint[static_cast<size_t>(c)])],
                                  hint.empty() ? A_NORMAL : a, hint.empty() ? 0 : s.pair);
    mvadd_wch(ScreenRows, c, &cc);
  }
}

void CursesTerminal::drawNotice() {
  if (noticeShown_) return;
  erase();
  const std::vector<std::string> notice = tooSmallNotice(COLS, LINES);
  for (size_t i = 0; i < notice.size() && static_cast<int>(i) < LINES; ++i)
    mvaddstr(static_cast<int>(i), 0, notice[i].c_str());
  curs_set(0);
  cursorMode_ = 0;
  refresh();
  noticeShown_ = true;
  fullRedraw_ = true;
}

// The cursor's place, mode and shape, written into the same batch as the
// screen's update.
void CursesTerminal::showCursor() {
  bool visible = screen_.cursorVisible() && screen_.cursorRow() >= 1 && screen_.cursorRow() <= ScreenRows &&
                 screen_.cursorCol() >= 1 && screen_.cursorCol() <= ScreenCols;
  if (visible) move(screen_.cursorRow() - 1, screen_.cursorCol() - 1);
  leaveok(stdscr, visible ? FALSE : TRUE);
  refresh();
  CursorShape shape = screen_.cursorShape();
  // Without cursor shapes, the terminal's very visible cursor stands for overwrite.
  int mode = !visible ? 0 : (!overwriteShape_.empty() || shape == CursorShape::Insert) ? 1 : 2;
  if (mode != cursorMode_) {
    if (curs_set(mode) == ERR && mode == 2) curs_set(1);
    cursorMode_ = mode;
  }
  if (visible && !overwriteShape_.empty() && shownShape_ != shape) {
    writeOut(shape == CursorShape::Insert ? insertShape_ : overwriteShape_, out_ ? batch_->fd() : STDOUT_FILENO);
    shownShape_ = shape;
  }
}

void CursesTerminal::beep() {
  if (open_)
    ::beep();
  else
    writeOut("\a");
}

}  // namespace

std::unique_ptr<Terminal> openTerminal(const ScreenBuffer& screen) { return std::make_unique<CursesTerminal>(screen); }

void restoreTerminal() {
  if (live != nullptr) live->restore();
}

}  // namespace kostra
