// The program in a real terminal (tmux) as a user types into it: numbers
// typed over a value, numbers refused, rates with a sign and rates the form
// cannot show, F1 and the key hint, the cursor on an option field, a crash,
// and a locale that is not UTF-8.

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "data/records.h"
#include "support/app_fixture.h"
#include "support/records.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;
using tmux::Session;

// A NaN with a payload of its own: found again on disk only if its eight
// bytes were written back as they were read.
constexpr uint64_t MarkedNaN = 0x7FF8DEADBEEF0001ull;

class TypedAtTheTerminal : public ::testing::Test {
 protected:
  void SetUp() override { KOSTRA_REQUIRE_TMUX(); }

  Session::Options inFolder(int rows = 25) {
    Session::Options o;
    o.workDir = folder.path();
    o.rows = rows;
    return o;
  }
  // Writes records into the folder's files before the program starts.
  template <class Fill>
  void prepare(Fill fill) {
    TestPlatform tp;
    Kostra k(tp.platform, folder.path());
    for (DataFile* f : k.inOpeningOrder()) f->create();
    ASSERT_TRUE(k.errors.ok());
    fill(k);
  }
  template <class Read>
  void readBack(Read read) {
    TestPlatform tp;
    Kostra k(tp.platform, folder.path());
    for (DataFile* f : k.inOpeningOrder()) f->open();
    ASSERT_TRUE(k.errors.ok()) << k.errors.text;
    read(k);
  }
  size_t occurrences(const char* file, uint64_t bits) {
    std::ifstream in(folder.path() / file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char pattern[8];
    std::memcpy(pattern, &bits, sizeof pattern);
    size_t n = 0;
    for (size_t at = bytes.find(std::string_view(pattern, 8)); at != std::string::npos;
         at = bytes.find(std::string_view(pattern, 8), at + 1))
      ++n;
    return n;
  }
  static void quit(Session& s) {
    s.send("8");
    s.send(keys::Enter);
  }
  testing::TempFolder folder;
};

// A master item's quantity and amount typed over, one refusal on the way.
TEST_F(TypedAtTheTerminal, NumbersTypedOverAValueReplaceItAndATextThatIsNoNumberIsRefused) {
  prepare([](Kostra& k) { testing::addMaster(k, {"M1", "M", "Pipe", "EA", 1, 25.5}); });
  Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("3");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("25.5000")) << s.dump();
  s.send(keys::Enter);  // change M1
  ASSERT_TRUE(s.waitForText("Record will be Changed")) << s.dump();
  s.send(keys::Enter);  // on to the type: no cursor over its highlighted choice
  ASSERT_TRUE(s.waitUntil([&] { return !s.cursor().visible; })) << s.dump();
  s.send(keys::Enter);
  s.send(keys::Enter);
  s.send(keys::Enter);  // the quantity, 1
  s.send("40");
  ASSERT_TRUE(s.waitForText("QTY   :  40 ")) << s.dump();
  s.send(keys::Enter);
  s.send("1..5");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("NOT A NUMBER")) << s.dump();
  EXPECT_TRUE(s.waitForText("1..5")) << "what was typed stays to be corrected" << s.dump();
  for (int i = 0; i < 4; ++i) s.send(keys::Backspace);
  s.send("30");
  s.send(keys::Enter);  // the amount, and the item is saved
  ASSERT_TRUE(s.waitForText("30.0000")) << s.dump();
  EXPECT_TRUE(s.waitForText("40.0000")) << s.dump();
  s.send(keys::CtrlEsc);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  quit(s);
  ASSERT_TRUE(s.waitForExit()) << s.dump();
  readBack([](Kostra& k) {
    const std::vector<testing::MasterItem> items = testing::readMasterItems(k);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].qty, 40);
    EXPECT_EQ(items[0].amt, 30);
  });
}

// An estimate item changed as a user types it, saved with Enter and with F10
// (which takes the fields as Ctrl+Enter does): a text that is no number of
// its field's kind is refused either way, as typed, and never stored in part.
TEST_F(TypedAtTheTerminal, AnItemFormRefusesATypedTextThatIsNoNumberByEnterAndByF10) {
  prepare([](Kostra& k) {
    testing::addName(k, {"00100", "WORKED EXAMPLE", "", {}});
    testing::addEstimateLine(k, {"00100", "1", 1, "", "B", "BID", "EA", 2, 100});
  });
  Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(tmux::atFirstEstimate(s, "BID")) << s.dump();
  s.send(keys::Enter);  // change item 1
  ASSERT_TRUE(s.waitForText("Record will be Changed")) << s.dump();
  s.send(keys::Enter);  // the item number, on to the order number
  s.send("7.5");
  s.send(keys::F10);
  ASSERT_TRUE(s.waitForText("A WHOLE NUMBER, PLEASE")) << s.dump();
  EXPECT_TRUE(s.waitForText("7.5")) << "what was typed stays to be corrected" << s.dump();
  s.send(keys::CtrlHome);
  s.send("7");
  s.send(keys::Enter);  // order 7; the type, description and unit as they are
  s.send(keys::Enter);
  s.send(keys::Enter);
  s.send(keys::Enter);
  s.send("2,15");
  ASSERT_TRUE(s.waitForText("USE . FOR DECIMALS")) << "said as the comma is typed" << s.dump();
  s.send(keys::Enter);
  EXPECT_TRUE(s.waitForText("2,15")) << s.dump();
  for (int i = 0; i < 3; ++i) s.send(keys::Backspace);
  s.send(".15");
  s.send(keys::Enter);  // the amount, 2.15
  s.send("1O");
  ASSERT_TRUE(s.waitForText("NOT A NUMBER, E.G. -12.5")) << s.dump();
  s.send(keys::F10);
  EXPECT_TRUE(s.waitForText("ESTIMATE ITEM")) << "the form stays open" << s.dump();
  s.send(keys::Backspace);
  s.send("0");
  s.send(keys::F10);  // quantity 10, and the item is saved
  ASSERT_TRUE(s.waitWhileText("Record will be Changed")) << s.dump();
  s.send(keys::CtrlEsc);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  quit(s);
  ASSERT_TRUE(s.waitForExit()) << s.dump();
  readBack([](Kostra& k) {
    const std::vector<testing::EstimateLine> lines = testing::readEstimateLines(k);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ord, 7);
    EXPECT_EQ(lines[0].amt, 2.15);
    EXPECT_EQ(lines[0].qty, 10);
  });
}

// An estimate name from an older file: a rate it cannot show and a discount.
// A rate is typed over (refused once), a discount typed, the comment changed;
// everything else is written back as it was.
TEST_F(TypedAtTheTerminal, RatesTakeASignAndARateTheFormCannotShowIsKeptAsStored) {
  prepare([](Kostra& k) {
    NamesFile& n = k.BNM;
    n.clear();
    n.NAMNO = "E1";
    n.NAMDSC = "Job";
    n.DE1 = 0.1;
    n.NAMEBRDN = std::bit_cast<double>(MarkedNaN);
    n.NAMLBRDN = -0.25;
    n.NAMCOMNT = "old";
    testing::added(k, n);
  });
  ASSERT_EQ(occurrences("BIDNAMES.DAT", MarkedNaN), 1u);
  Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("2");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("Job")) << s.dump();
  s.send(keys::Enter);  // change E1
  ASSERT_TRUE(s.waitForText("Record will be Changed")) << s.dump();
  EXPECT_TRUE(s.waitForText("******")) << s.dump();
  EXPECT_TRUE(s.waitForText("-.2500")) << s.dump();
  s.send(keys::Enter);
  s.send(keys::Enter);
  s.send(keys::Enter);  // the direct E rate, 0.1
  s.send("10");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("0.15 = 15 %, -0.9999 TO 9.9999")) << s.dump();
  s.send("0.12");
  s.send(keys::Enter);  // on to the rate the form cannot show: left as it is
  s.send(keys::Enter);
  s.send(keys::Enter);  // the L description, then its direct rate
  s.send("-.05");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("-.0500")) << s.dump();
  for (int i = 0; i < 12; ++i) s.send(keys::Enter);  // on to the comment
  s.send(keys::CtrlHome);
  s.send("NEW");
  s.send(keys::Enter);  // saved
  ASSERT_TRUE(s.waitWhileText("Record will be Changed")) << s.dump();
  s.send(keys::CtrlEsc);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  quit(s);
  ASSERT_TRUE(s.waitForExit()) << s.dump();

  EXPECT_EQ(occurrences("BIDNAMES.DAT", MarkedNaN), 1u) << "the unshown rate's bytes as they were";
  readBack([](Kostra& k) {
    NamesFile& n = k.BNM;
    ASSERT_EQ(n.records(), 1u);
    n.set(n.ESTNAMKY);
    n.next();
    EXPECT_EQ(n.NAMCOMNT.trimmed(), "NEW");
    EXPECT_EQ(n.DE1, 0.12);
    EXPECT_EQ(n.DL1, -0.05);
    EXPECT_EQ(n.NAMLBRDN, -0.25);
    EXPECT_EQ(std::bit_cast<uint64_t>(static_cast<double>(n.NAMEBRDN)), MarkedNaN);
  });
}

// F1 on a menu, a list and a form, the key hint on the 26th row, and nothing
// under the screen at 25 rows.
TEST_F(TypedAtTheTerminal, F1AnswersOnEveryScreenAndASpareRowShowsTheKeys) {
  prepare([](Kostra& k) { testing::addMaster(k, {"M1", "M", "Pipe", "EA", 1, 2}); });
  Session s({KOSTRA_PROGRAM}, inFolder(26));
  ASSERT_TRUE(s.waitForText("Press Enter to continue...")) << s.dump();
  EXPECT_TRUE(s.waitForRow(26, "F1 Help  Enter Continue")) << s.dump();
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForRow(26, "F1 Help  Up/Down or the digit Choose")) << s.dump();
  const std::vector<std::string> menu = s.lines();
  struct Stop {
    const char* title;
    const char* hint;
  };
  auto helpOpensAndCloses = [&](const Stop& at) {
    const std::vector<std::string> before = s.lines();
    s.send("\x1bOP");  // F1
    ASSERT_TRUE(s.waitForText(at.title)) << s.dump();
    EXPECT_TRUE(s.waitForText("Press any key to go back"));
    EXPECT_TRUE(s.waitForRow(26, at.hint));
    s.send("z");
    ASSERT_TRUE(s.waitWhileText(at.title)) << s.dump();
    EXPECT_TRUE(s.waitUntil([&] { return s.lines() == before; })) << "the screen as it was" << s.dump();
  };
  helpOpensAndCloses({"Keys in the main menu", "F1 Help  Up/Down"});
  s.send("3");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForRow(26, "F1 Help  Ins Add")) << s.dump();
  helpOpensAndCloses({"Keys in the master file", "F1 Help  Ins Add"});
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForRow(26, "F1 Help  Enter Next  F10 Save")) << s.dump();
  helpOpensAndCloses({"Keys in a form", "F1 Help  Enter Next"});
  s.send(keys::CtrlEsc);
  s.send(keys::CtrlEsc);
  ASSERT_TRUE(s.waitUntil([&] { return s.lines() == menu; })) << s.dump();
  quit(s);
  ASSERT_TRUE(s.waitForExit()) << s.dump();

  Session small({KOSTRA_PROGRAM}, inFolder(25));
  ASSERT_TRUE(tmux::atMainMenu(small));
  EXPECT_EQ(small.lines().size(), 25u);
  EXPECT_EQ(small.lines().back().find("F1 Help"), std::string::npos) << small.dump();
}

// The program killed by a fault while it shows its screens: the shell gets
// its terminal back as it was, and Ctrl+C interrupts there again.
TEST_F(TypedAtTheTerminal, AfterACrashTheShellHasItsTerminalBack) {
  for (int sig : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    Session::Options o = inFolder();
    o.recordOutput = true;
    o.env = {"PS1=shell> "};
    Session s({"bash", "--norc", "--noprofile", "-i"}, o);
    ASSERT_TRUE(s.waitForText("shell>")) << s.dump();
    s.send(std::string("ulimit -c 0; ") + KOSTRA_PROGRAM + "\r");
    ASSERT_TRUE(tmux::atMainMenu(s));

    std::ifstream children("/proc/" + std::to_string(s.pid()) + "/task/" + std::to_string(s.pid()) + "/children");
    int program = 0;
    children >> program;
    ASSERT_GT(program, 0);
    ::kill(program, sig);
    ASSERT_TRUE(s.waitUntil([&] { return s.query("#{alternate_on}") == "0"; })) << s.dump();
    ASSERT_TRUE(s.waitForText("shell>")) << s.dump();

    const std::string out = s.output();
    auto undoneAfter = [&](std::string_view done, std::string_view undo) {
      auto d = out.rfind(done), u = out.rfind(undo);
      return d != std::string::npos && u != std::string::npos && u > d;
    };
    EXPECT_TRUE(undoneAfter("\x1b[>1u", "\x1b[<u")) << "kitty flags popped";
    EXPECT_TRUE(undoneAfter("\x1b[>4;2m", "\x1b[>4m")) << "modifyOtherKeys reset";
    EXPECT_TRUE(undoneAfter("\x1b[?25l", "\x1b[?25h")) << "cursor shown";
    EXPECT_NE(out.rfind("\x1b[0 q"), std::string::npos) << "cursor shape back to the terminal's own";

    s.send("sleep 30; echo slept\r");
    s.send("\x03");
    s.send("echo interrupted\r");
    EXPECT_TRUE(s.waitForText("interrupted", tmux::milliseconds(3000))) << s.dump();
    const std::vector<std::string> lines = s.lines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "slept"), lines.end()) << s.dump();
  }
}

// Outside a UTF-8 locale the frames come from the terminal's line-drawing
// set: no UTF-8 reaches the terminal, and it holds the frame as line-drawing
// characters (shown here in their VT100 codes, l q k for a top edge).
TEST_F(TypedAtTheTerminal, OutsideUtf8TheFramesUseTheTerminalsLineDrawingSet) {
  Session::Options o = inFolder();
  o.env = {"LC_ALL=C"};
  o.recordOutput = true;
  Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(tmux::atMainMenu(s));
  ASSERT_TRUE(s.waitForText("Select a choice and press Enter"));
  EXPECT_TRUE(s.row(5).ends_with("lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk")) << s.dump();
  EXPECT_TRUE(s.row(8).ends_with("x           M A I N   M E N U          x")) << s.dump();
  const std::string out = s.output();
  const size_t shiftOut = out.find('\x0e'), frame = out.find("lqqqq");
  EXPECT_TRUE(shiftOut != std::string::npos && frame != std::string::npos && shiftOut < frame)
      << "the line-drawing set switched on before the frame";
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0)
      << "nothing but ASCII sent";
  quit(s);
  ASSERT_TRUE(s.waitForExit()) << s.dump();
}

// In an ISO 8859-1 locale text goes out, and typing comes in, in that
// encoding: é is byte 0xE9 both ways, and 0x82 in the data file.
TEST_F(TypedAtTheTerminal, InALatin1LocaleTextIsSentAndReadInItsEncoding) {
  const std::filesystem::path locales = folder.path() / "locales";
  std::filesystem::create_directory(locales);
  const std::string make = "localedef -i fr_FR -f ISO-8859-1 '" + (locales / "fr_FR.ISO-8859-1").string() +
                           "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make an ISO 8859-1 locale here";
  prepare([](Kostra& k) { testing::addCustomer(k, {"C1", "Caf\x82"}); });
  Session::Options o = inFolder();
  o.env = {"LOCPATH=" + locales.string(), "LC_ALL=fr_FR.ISO-8859-1"};
  o.recordOutput = true;
  Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(s.waitForText("Press Enter to continue...")) << s.dump();
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitUntil([&] { return s.output().find("M A I N") != std::string::npos; })) << s.dump();
  s.send("7");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitUntil([&] { return s.output().find("Caf\xE9") != std::string::npos; })) << s.dump();
  EXPECT_EQ(s.output().find("\xC3\xA9"), std::string::npos) << "no UTF-8";
  s.send(keys::Ins);
  ASSERT_TRUE(s.waitUntil([&] { return s.output().find("Record will be Added") != std::string::npos; }));
  s.send("C2\r");
  s.send("No\xEBl");
  s.send("\x1b[21~");  // F10: checks the rest and saves
  ASSERT_TRUE(s.waitUntil([&] { return s.output().find("No\xEBl") != std::string::npos; })) << s.dump();
  s.send(keys::CtrlEsc);
  s.send(keys::CtrlEsc);
  ASSERT_TRUE(s.waitForExit()) << s.dump();
  readBack([](Kostra& k) {
    const std::vector<testing::Customer> stored = testing::readCustomers(k);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(trimRight(stored[1].name), "No\x89l");
  });
}

}  // namespace
}  // namespace kostra
