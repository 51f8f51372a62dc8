// The real terminal backend as a user meets it: the demo program run in tmux,
// keys sent as the bytes terminals send, the screen read back with its colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tmux_session.h"

namespace kostra {
namespace {

using tmux::Session;

// The program under test. KOSTRA_TERMINAL_DEMO is a macro set from outside this source and has to
// expand to a string. Sessions start it as argv[0], and the shell test types it at a prompt.
const std::string Demo = KOSTRA_TERMINAL_DEMO;
constexpr const char* TitleText = "KOSTRA terminal check";

// The trailing blank closes the number: without it a wait for "Keys read: 1" would also be
// satisfied by "Keys read: 12".
std::string keysRead(int n) { return "Keys read: " + std::to_string(n) + " "; }

// The demo, started and showing its screen.
struct DemoRun {
  // Starts the demo itself, with args placed after the program's path. Only the session is made
  // here; a test calls started() before it relies on the screen.
  explicit DemoRun(std::vector<std::string> args = {}, Session::Options options = {})
      : session(withDemo(std::move(args)), std::move(options)) {}
  struct Command {
    std::vector<std::string> argv;
  };
  // Runs any command line as given, so that the demo can be started from inside it, as the shell
  // test does by typing its path.
  DemoRun(Command c, Session::Options options) : session(std::move(c.argv), std::move(options)) {}
  static std::vector<std::string> withDemo(std::vector<std::string> args) {
    args.insert(args.begin(), Demo);
    return args;
  }
  // Waiting for a count of 0 as well as the title ties the screen to the member keys, which starts
  // at 0. A key that had already been counted would make this fail.
  bool started() { return session.waitForText(TitleText) && session.waitForText(keysRead(0)); }
  // Sends one key's bytes and waits until the demo has read it.
  ::testing::AssertionResult press(std::string_view bytes) {
    // The counter is raised before the wait, so row 5 must show exactly one more key than before.
    // After a failure the counter is already ahead of the screen, which is why callers use ASSERT
    // and stop there.
    session.send(bytes);
    if (!session.waitForRow(5, keysRead(++keys)))
      return ::testing::AssertionFailure() << "no key read for " << describe(bytes) << session.dump();
    return ::testing::AssertionSuccess();
  }
  // Cuts the key's name out of row 4, counted from 1. The label "Last key: " is 10 characters
  // long, and the name ends at the first double blank, since a name such as "a character not in
  // the PC set" has single blanks inside. With no double blank the rest of the row is taken;
  // without the label the answer is "?".
  std::string lastKey() {
    std::string r = session.row(4);
    auto at = r.find("Last key: ");
    if (at == std::string::npos) return "?";
    std::string name = r.substr(at + 10);
    return name.substr(0, name.find("  "));
  }
  static std::string describe(std::string_view bytes) {
    std::string s;
    for (char c : bytes) {
      // Two hex digits, a blank and the terminating null need four of the six bytes. The cast to
      // unsigned char in the next statement keeps a byte such as 0xe2 from being sign-extended
      // into ffffffe2.
      char buf[6];
      std::snprintf(buf, sizeof buf, "%02x ", static_cast<unsigned char>(c));
      s += buf;
    }
    return s;
  }
  Session session;
  // The number of keys the demo should have read so far. press() keeps it in step; a test that
  // sends a key through session.send and expects it to be read has to raise it by hand, or the
  // next press() waits for the wrong count.
  int keys = 0;
};

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { KOSTRA_REQUIRE_TMUX(); }
};

// The bytes are a null-terminated string, so a form that contains a zero byte cannot be listed
// here. The name is what the demo writes after "Last key: ".
struct KeyForm {
  const char* bytes;
  const char* name;
};

// Every form of the key table, as a terminal sends it.
const KeyForm keyTable[] = {
    {"\x1b", "Esc"},
    {"\x1b[27u", "Esc"},
    {"\r", "Enter"},
    {"\x1b[13u", "Enter"},
    {"\x1b[13;5u", "Ctrl+Enter"},
    {"\x1b[27;5;13~", "Ctrl+Enter"},
    {"\n", "Ctrl+Enter"},
    {"\x1b[21~", "Ctrl+Enter"},
    {"\x1b[27;5u", "Ctrl+Esc"},
    {"\x1b[27;5;27~", "Ctrl+Esc"},
    {"\x1b[24~", "Ctrl+Esc"},
    {"\x1b[5;5~", "Ctrl+PgUp"},
    {"\x1b[6;5~", "Ctrl+PgDn"},
    {"\x1b[1;5D", "Ctrl+Left"},
    {"\x1b[1;5C", "Ctrl+Right"},
    {"\x1b[1;5H", "Ctrl+Home"},
    {"\x1b[1;5F", "Ctrl+End"},
    {"\x1b[2~", "Ins"},
    {"\x1b[2~", "Ins"},  // twice: back to overwrite
    {"\x1b[3~", "Del"},
    {"\x1b[H", "Home"},
    {"\x1bOH", "Home"},
    {"\x1b[1~", "Home"},
    {"\x1b[F", "End"},
    {"\x1bOF", "End"},
    {"\x1b[4~", "End"},
    {"\x1b[5~", "PgUp"},
    {"\x1b[6~", "PgDn"},
    {"\x1b[A", "Up"},
    {"\x1bOA", "Up"},
    {"\x1b[B", "Down"},
    {"\x1bOB", "Down"},
    {"\x1b[C", "Right"},
    {"\x1bOC", "Right"},
    {"\x1b[D", "Left"},
    {"\x1bOD", "Left"},
    {"\x1b[Z", "Shift+Tab"},
    {"\t", "Tab"},
    {"\x7f", "Backspace"},
    {"\x08", "Backspace"},
    {"a", "char 97"},
    {"\xc3\xa9", "char 130"},     // é
    {"\xe2\x96\x88", "char 219"}, // █
};

TEST_F(TerminalTest, EveryKeyOfTheTableArrives) {
  DemoRun demo;
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  for (const KeyForm& k : keyTable) {
    // Each form is sent only after the one before has been read. The table opens with a lone Esc,
    // which is also the first byte of the longer sequences, so bytes sent right behind it could be
    // taken as its continuation.
    ASSERT_TRUE(demo.press(k.bytes));
    EXPECT_EQ(demo.lastKey(), k.name) << DemoRun::describe(k.bytes);
  }
}

// Each refused sequence is followed by a plain "z". The z has to be the next key counted and
// named, which shows that nothing of the refused bytes was left over as a key.
TEST_F(TerminalTest, RefusedInputBeepsAndGivesNoKey) {
  Session::Options o;
  o.recordOutput = true;
  DemoRun demo(std::vector<std::string>{}, o);
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  // Counts the bell bytes in everything recorded so far, so it needs recordOutput. Callers compare
  // it with an earlier count and not with a fixed number.
  auto bells = [&] {
    std::string out = demo.session.output();
    return std::count(out.begin(), out.end(), '\a');
  };
  for (std::string_view refused : {"\x1b[23~", "\x01", "\x1b[1;5A"}) {
    auto before = bells();
    demo.session.send(refused);
    ASSERT_TRUE(demo.press("z"));
    EXPECT_EQ(demo.lastKey(), "char 122") << DemoRun::describe(refused);
    // Exactly one more bell is expected for a whole sequence, not one for each byte: "\x1b[1;5A"
    // is six bytes and one beep. The wait allows for a recording that lags behind the screen.
    EXPECT_TRUE(demo.session.waitUntil([&] { return bells() == before + 1; })) << DemoRun::describe(refused);
  }
}

// A character the PC set lacks is a key of its own, for the window to refuse
// where it is typed with a word, never a silent loss.
TEST_F(TerminalTest, ACharacterWithoutAPcFormIsAKeyThatSaysSo) {
  DemoRun demo(std::vector<std::string>{});
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  // The three characters take 3, 2 and 4 bytes in UTF-8. press() expects the count to rise by one
  // for each, so the bytes must be joined into one character before it is looked up.
  for (std::string_view typed : {"\xe2\x82\xac", "\xc3\x80", "\xf0\x9f\x98\x80"}) {  // €, À, an emoji
    ASSERT_TRUE(demo.press(typed));
    EXPECT_EQ(demo.lastKey(), "a character not in the PC set") << DemoRun::describe(typed);
  }
}

// The Linux console: 8 colours, no key reports asked for, the bell tuned to
// 150 Hz / 160 ms while the program runs and given back after.
TEST_F(TerminalTest, LinuxConsoleTunesTheBell) {
  Session::Options o;
  o.term = "linux";
  o.recordOutput = true;
  DemoRun demo(std::vector<std::string>{}, o);
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  // cell(row, column) counts from 1, while the grid from cells() counts from 0: cell(2, 1) here is
  // cells[1][0] in the tests below. Yellow is colour 3 with bold on a terminal of 8 colours.
  EXPECT_EQ(demo.session.cell(2, 1).glyph, "\u2554");
  EXPECT_EQ(demo.session.cell(2, 1).fg, 3);
  EXPECT_TRUE(demo.session.cell(2, 1).bold);
  // Sent without press() because no key may come of it. The press() that follows still waits for a
  // count of 1, so a count that had moved on to 2 would not match.
  demo.session.send("\x1b[25~");       // Shift+F1 there: refused
  ASSERT_TRUE(demo.press("\x1b[1~"));  // Home: the one key read
  EXPECT_EQ(demo.lastKey(), "Home");
  ASSERT_TRUE(demo.press("\x1b\t"));  // the console's Shift+Tab, as its description names it
  EXPECT_EQ(demo.lastKey(), "Shift+Tab");
  demo.session.send("\x11");
  ASSERT_TRUE(demo.session.waitForExit());
  std::string out = demo.session.output();
  // The first tuning is compared with the last reset. Both must be found before the order means
  // anything: npos is the largest value, so a missing reset alone would pass the test of off
  // against on.
  auto on = out.find("\x1b[10;150]\x1b[11;160]"), off = out.rfind("\x1b[10]\x1b[11]");
  EXPECT_NE(on, std::string::npos);
  EXPECT_NE(off, std::string::npos);
  EXPECT_GT(off, on);
  // These two sequences ask for the kitty and the modifyOtherKeys key reports. Neither may appear
  // anywhere in the output on this terminal type.
  EXPECT_EQ(out.find("\x1b[>1u"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[>4;2m"), std::string::npos);
}

TEST_F(TerminalTest, ScreenShowsFrameGlyphsAndColours) {
  DemoRun demo;
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  // One snapshot serves all the colour checks. Its rows and columns count from 0, while
  // session.row() counts from 1, so cells[8 + row] and row(9 + row) are the same screen row.
  auto cells = demo.session.cells();
  ASSERT_GE(cells.size(), 25u) << demo.session.dump();

  // Every byte shows as its glyph, one cell each: nothing reached the terminal as a control.
  for (int row = 0; row < 8; ++row) {
    // Eight rows of 32 bytes cover all 256 values, control codes included; row 1, for example,
    // holds bytes 32 to 63. The right border is then checked at column 80, because a glyph that
    // took no cell or two cells would have shifted it.
    std::string bytes;
    for (int b = row * 32; b < row * 32 + 32; ++b) bytes.push_back(static_cast<char>(b));
    EXPECT_NE(demo.session.row(9 + row).find(cp437ToUtf8(bytes)), std::string::npos) << "row " << row << demo.session.dump();
    ASSERT_GE(cells[8 + row].size(), 80u);
    EXPECT_EQ(cells[8 + row][79].glyph, "\u2551") << "row " << row;
  }
  EXPECT_EQ(demo.session.row(2), "\u2554" + std::string() + [] {
    std::string s;
    for (int i = 0; i < 78; ++i) s += "\u2550";
    return s;
  }() + "\u2557");

  // Frame yellow on blue, title white on blue, help black on cyan to the last cell.
  const tmux::Cell& corner = cells[1][0];
  EXPECT_EQ(corner.glyph, "\u2554");
  // On this terminal the bright colours have numbers of their own: yellow is 3 + 8 = 11, so bold
  // must stay off. The test for 8 colours expects the same corner as 3 with bold.
  EXPECT_EQ(corner.fg, 11);
  EXPECT_EQ(corner.bg, 4);
  EXPECT_FALSE(corner.bold);
  EXPECT_EQ(cells[0][29].fg, 15);
  EXPECT_EQ(cells[0][29].bg, 4);
  ASSERT_GE(cells[24].size(), 80u);
  EXPECT_EQ(cells[24][79].glyph, "\u00bb");
  EXPECT_EQ(cells[24][79].fg, 0);
  EXPECT_EQ(cells[24][79].bg, 6);

  // The 16 foregrounds in PC order, the 8 backgrounds, blink.
  static constexpr int cursesOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int fg = 0; fg < 16; ++fg) {
    const tmux::Cell& c = cells[17][11 + fg];
    EXPECT_EQ(c.fg, cursesOf[fg & 7] + (fg & 8)) << "PC colour " << fg;
    EXPECT_EQ(c.bg, 0) << "PC colour " << fg;
  }
  for (int bg = 0; bg < 8; ++bg) EXPECT_EQ(cells[17][29 + bg].bg, cursesOf[bg]) << "PC background " << bg;
  EXPECT_TRUE(cells[18][2].blink);
  // The same column one row higher does not blink, so the attribute belongs to the sample and has
  // not spread over the screen.
  EXPECT_FALSE(cells[17][2].blink);
}

TEST_F(TerminalTest, EightColourTerminalShowsBrightAsBold) {
  Session::Options o;
  o.term = "xterm";
  DemoRun demo(std::vector<std::string>{}, o);
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  auto cells = demo.session.cells();
  EXPECT_EQ(cells[1][0].fg, 3);  // yellow = bold brown
  EXPECT_TRUE(cells[1][0].bold);
  EXPECT_EQ(cells[1][0].bg, 4);
  // Column 11 + n holds the sample of PC foreground n. Colours 9 and 1 both come out as 4 here,
  // and bold alone tells them apart.
  EXPECT_EQ(cells[17][11 + 9].fg, 4);  // light blue = bold blue
  EXPECT_TRUE(cells[17][11 + 9].bold);
  EXPECT_EQ(cells[17][11 + 1].fg, 4);
  EXPECT_FALSE(cells[17][11 + 1].bold);
}

TEST_F(TerminalTest, CursorPlacedHiddenAndShaped) {
  Session::Options o;
  o.recordOutput = true;
  DemoRun demo(std::vector<std::string>{}, o);
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  ASSERT_TRUE(demo.press("a"));  // "Last key: char 97": cursor after the name
  // "Last key: char 97" is 17 characters, 10 for the label and 7 for the name. With the cursor
  // just behind it at column 20, the text starts at column 3.
  EXPECT_TRUE(demo.session.waitUntil([&] {
    auto c = demo.session.cursor();
    return c.visible && c.row == 4 && c.col == 20;
  })) << demo.session.cursor().row << "," << demo.session.cursor().col;
  EXPECT_NE(demo.session.output().find("\x1b[2 q"), std::string::npos);  // overwrite: block

  ASSERT_TRUE(demo.press("\x1b[2~"));
  ASSERT_TRUE(demo.session.waitForRow(6, "Cursor: insert"));
  // The shape sequence is looked for in the recorded bytes, because it leaves no text on the
  // screen. The wait covers the time between the changed row and the recording.
  EXPECT_TRUE(demo.session.waitUntil([&] { return demo.session.output().find("\x1b[6 q") != std::string::npos; }));

  // The demo switches the cursor off at one "h" and on again at the next. Both presses are also
  // counted as ordinary keys.
  ASSERT_TRUE(demo.press("h"));
  EXPECT_TRUE(demo.session.waitUntil([&] { return !demo.session.cursor().visible; }));
  ASSERT_TRUE(demo.press("h"));
  EXPECT_TRUE(demo.session.waitUntil([&] { return demo.session.cursor().visible; }));
}

TEST_F(TerminalTest, PeekShowsTheWaitingKeyWithoutTakingIt) {
  DemoRun demo;
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  ASSERT_TRUE(demo.press("P"));
  EXPECT_TRUE(demo.session.waitForRow(7, "Peek: none "));
  // Sent without press() because the count is checked only after the peek has ended. The arrow key
  // goes out once "waiting" shows, so the peek has begun before there is a key to find.
  demo.session.send("p");
  ASSERT_TRUE(demo.session.waitForRow(7, "Peek: waiting")) << demo.session.dump();
  demo.session.send("\x1b[A");
  ASSERT_TRUE(demo.session.waitForRow(7, "Peek: Up")) << demo.session.dump();
  demo.keys++;                                 // 'p' itself
  // By now P and p make two keys, so the arrow has to be the third. If the peek had consumed it,
  // this count would not be reached.
  ASSERT_TRUE(demo.session.waitForRow(5, keysRead(demo.keys + 1))) << demo.session.dump();
  EXPECT_EQ(demo.lastKey(), "Up");             // the peeked key is read next
  demo.keys++;
  ASSERT_TRUE(demo.press("P"));
  // A second peek finds nothing, so the arrow was delivered once and did not stay in the queue.
  EXPECT_TRUE(demo.session.waitForRow(7, "Peek: none "));
}

TEST_F(TerminalTest, SmallTerminalShowsNoticeUntilResized) {
  Session::Options o;
  o.cols = 70, o.rows = 20;
  DemoRun demo(std::vector<std::string>{}, o);
  // started() cannot be used yet, since the notice stands where the demo's screen would be. It
  // names both the size needed and the size found.
  ASSERT_TRUE(demo.session.waitForText("at least 80 x 25")) << demo.session.dump();
  EXPECT_TRUE(demo.session.waitForText("70 x 20"));
  demo.session.send("a");  // not seen by the user: refused
  demo.session.resize(80, 25);
  // started() asks for a count of 0, which proves that the "a" typed under the notice was dropped
  // and not kept for later.
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  // One column too few is enough to bring the notice back, although the 25 rows are still there.
  demo.session.resize(79, 25);
  ASSERT_TRUE(demo.session.waitForText("79 x 25")) << demo.session.dump();
  demo.session.resize(100, 30);
  ASSERT_TRUE(demo.session.waitForText(TitleText)) << demo.session.dump();
  ASSERT_TRUE(demo.press("x"));
  EXPECT_EQ(demo.lastKey(), "char 120");
}

TEST_F(TerminalTest, LargerTerminalShowsScreenTopLeft) {
  Session::Options o;
  o.cols = 100, o.rows = 30;
  DemoRun demo(std::vector<std::string>{}, o);
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  auto lines = demo.session.lines();
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_TRUE(lines[1].starts_with("\u2554"));
  // The terminal is 100 columns wide, yet the line ends with the frame's corner: the 20 columns to
  // its right stay blank. The loop below checks the same for rows 26 to 30.
  EXPECT_TRUE(lines[1].ends_with("\u2557"));  // column 80, nothing after it
  EXPECT_NE(lines[24].find("Ctrl+Q end"), std::string::npos);
  for (int r = 25; r < 30; ++r) EXPECT_EQ(lines[r], "") << "row " << r + 1;
}

TEST_F(TerminalTest, TerminalThatCannotPlaceTheCursorIsRefused) {
  Session::Options o;
  o.term = "dumb";
  // The session is made directly, because a DemoRun is waited for by its screen and this program
  // has to end before it draws one. The message is compared as a whole line, so nothing else may
  // share that line.
  Session s({Demo}, o);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit) << s.dump();
  EXPECT_EQ(exit->status, 2);
  auto lines = s.history();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "terminal_demo: the terminal type \"dumb\" cannot place the cursor"),
            lines.end())
      << s.dump();
}

// After the program, the terminal is as it was: ordinary screen, cursor shown,
// key reports undone (the last of each request is followed by its undoing).
void expectRestored(Session& s) {
  EXPECT_EQ(s.query("#{alternate_on}"), "0");
  // A timeout of zero looks once. The text is meant to be absent, and any longer wait would only
  // delay each passing run.
  EXPECT_FALSE(s.waitForText(TitleText, tmux::milliseconds(0))) << s.dump();
  std::string out = s.output();
  // Compares the last request with the last undoing: requests at 10 and 400 with an undoing at 250
  // fail, as the second request is still in force. A request that was never made passes, so
  // callers that count on one have to check for it themselves.
  auto undoneAfter = [&](std::string_view done, std::string_view undo) {
    auto d = out.rfind(done), u = out.rfind(undo);
    return d == std::string::npos || (u != std::string::npos && u > d);
  };
  EXPECT_TRUE(undoneAfter("\x1b[?25l", "\x1b[?25h")) << "cursor shown again";
  EXPECT_TRUE(undoneAfter("\x1b[>1u", "\x1b[<u")) << "kitty flags popped";
  EXPECT_TRUE(undoneAfter("\x1b[>4;2m", "\x1b[>4m")) << "modifyOtherKeys reset";
  EXPECT_TRUE(undoneAfter("\x1b[6 q", "\x1b[2 q")) << "cursor shape reset";
}

TEST_F(TerminalTest, EveryWayOutRestoresTheTerminal) {
  // A way out ends either with an exit status or by a signal. A status of nullopt means death by a
  // signal is expected, and the member signal is 0 when the end is brought on by typing.
  struct Way {
    const char* what;
    std::vector<std::string> args;
    std::string key;  // typed to end it, or empty for a signal
    int signal;
    std::optional<int> status;
  } ways[] = {
      {"Ctrl+Q, normal end", {}, "\x11", 0, 3},
      {"exit() with the terminal open", {"exit"}, "\x11", 0, 4},
      {"halt with its report", {"halt"}, "\x11", 0, 1},
      {"SIGTERM", {}, "", SIGTERM, std::nullopt},
      {"SIGHUP", {}, "", SIGHUP, std::nullopt},
      {"SIGINT", {}, "", SIGINT, std::nullopt},
      {"Ctrl+C typed", {}, "\x03", 0, std::nullopt},
      {"Ctrl+C reported as a kitty key", {}, "\x1b[99;5u", 0, std::nullopt},
      {"Ctrl+C reported by modifyOtherKeys", {}, "\x1b[27;5;99~", 0, std::nullopt},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    Session::Options o;
    o.recordOutput = true;
    DemoRun demo(w.args, o);
    ASSERT_TRUE(demo.started()) << demo.session.dump();
    if (!w.key.empty())
      demo.session.send(w.key);
    else
      demo.session.kill(w.signal);
    auto exit = demo.session.waitForExit();
    ASSERT_TRUE(exit) << demo.session.dump();
    if (w.status) {
      EXPECT_EQ(exit->status, w.status);
    } else {
      // The Ctrl+C ways send no signal of their own, so their 0 stands for SIGINT here. In the two
      // reported forms, 99 is the code of "c" and 5 is the modifier value for Ctrl.
      EXPECT_EQ(exit->signal, w.signal ? w.signal : SIGINT);
    }
    expectRestored(demo.session);
    // Without this check expectRestored would also pass for a program that never asked for key
    // reports.
    EXPECT_NE(demo.session.output().find("\x1b[>1u\x1b[>4;2m"), std::string::npos) << "key reports requested";
    if (w.args == std::vector<std::string>{"halt"}) {
      // The report must be readable after the end, so it is looked for among the lines of the
      // ordinary screen and its history, once expectRestored has shown that screen to be back.
      auto lines = demo.session.history();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "HALT REPORT: the demo stopped on Ctrl+Q"), lines.end())
          << demo.session.dump();
    }
  }
}

// Ctrl+Z under a shell with job control: the shell's screen while stopped, the
// program's screen again after fg.
TEST_F(TerminalTest, StopAndContinueUnderAShell) {
  Session::Options o;
  o.recordOutput = true;
  // A fixed prompt gives the test a text to wait for. The options --norc and --noprofile keep
  // startup files from changing it, and -i makes bash interactive, which gives it job control.
  o.env = {"PS1=shell> "};
  DemoRun demo(DemoRun::Command{{"bash", "--norc", "--noprofile", "-i"}}, o);
  ASSERT_TRUE(demo.session.waitForText("shell>")) << demo.session.dump();
  demo.session.send(Demo + "\r");
  ASSERT_TRUE(demo.started()) << demo.session.dump();
  ASSERT_TRUE(demo.press("\x1b[2~"));  // insert shape, to be undone while stopped
  demo.session.send("\x1a");
  ASSERT_TRUE(demo.session.waitForText("Stopped")) << demo.session.dump();
  // The title may be gone for other reasons, so tmux is asked directly: 0 means the ordinary
  // screen is shown, and 1 after fg means the program has taken the alternate screen again.
  EXPECT_EQ(demo.session.query("#{alternate_on}"), "0");
  expectRestored(demo.session);
  demo.session.send("fg\r");
  ASSERT_TRUE(demo.session.waitForText(TitleText)) << demo.session.dump();
  EXPECT_EQ(demo.session.query("#{alternate_on}"), "1");
  ASSERT_TRUE(demo.session.waitForRow(6, "Cursor: insert")) << demo.session.dump();
  // The count goes on from the key pressed before the stop, so this waits for "Keys read: 2". The
  // demo has to keep its state across stop and continue.
  ASSERT_TRUE(demo.press("b"));
  EXPECT_EQ(demo.lastKey(), "char 98");
  demo.session.send("\x11");
  ASSERT_TRUE(demo.session.waitForText("shell>")) << demo.session.dump();
  // The second call is not satisfied by the undoing done at the stop: it looks at the last request
  // of each kind, and those made again after fg come later.
  expectRestored(demo.session);
  demo.session.send("exit\r");
  EXPECT_TRUE(demo.session.waitForExit());
}

}  // namespace
}  // namespace kostra
