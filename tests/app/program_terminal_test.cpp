// The built program in a real terminal (tmux), as a user starts it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/records.h"
#include "support/app_fixture.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;

class Program : public ::testing::Test {
 protected:
  tmux::Session::Options inFolder() {
    tmux::Session::Options o;
    o.workDir = folder.path();
    return o;
  }
  testing::TempFolder folder;
};

TEST_F(Program, StartsInAnEmptyFolderShowsTheMenuAndEndsWithChoiceEight) {
  KOSTRA_REQUIRE_TMUX();
  tmux::Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(s.waitForText("Press Enter to continue...")) << s.dump();
  EXPECT_TRUE(s.waitForText("ESTIMATING PROGRAM"));
  EXPECT_TRUE(s.cell(23, 29).blink) << s.dump();
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  // The highlight on the first choice: light grey on black.
  ASSERT_TRUE(s.waitUntil([&] { return s.cell(11, 32).bg == 0 && s.cell(12, 32).bg == 7; })) << s.dump();
  EXPECT_NE(s.row(11).find(" 1. Estimates"), std::string::npos);
  s.send("8");
  s.send(keys::Enter);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 0);
  EXPECT_EQ(s.query("#{alternate_on}"), "0");
  for (const char* f : {"BDMASTER.DAT", "ESTIMATE.DAT", "CODATA.DAT", "BIDNAMES.DAT", "CUSTMRS.DAT"})
    EXPECT_TRUE(std::filesystem::exists(folder.path() / f)) << f;
}

TEST_F(Program, EscOnTheTitleEndsTheProgram) {
  KOSTRA_REQUIRE_TMUX();
  tmux::Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(s.waitForText("Press Enter to continue...")) << s.dump();
  s.send(keys::Esc);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 0);
}

TEST_F(Program, TellsItsUsageAndRefusesUnknownArguments) {
  KOSTRA_REQUIRE_TMUX();
  {
    tmux::Session s({KOSTRA_PROGRAM, "--version"}, inFolder());
    auto exit = s.waitForExit();
    ASSERT_TRUE(exit && exit->status);
    EXPECT_EQ(*exit->status, 0);
  }
  tmux::Session s({KOSTRA_PROGRAM, "--frobnicate"}, inFolder());
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status);
  EXPECT_EQ(*exit->status, 2);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "BDMASTER.DAT"));
}

}  // namespace
}  // namespace kostra

namespace kostra {
namespace {

// A data file whose stored declaration differs from the program's halts at
// start-up: the terminal is put back, the report goes to the terminal and to
// KOSTRA.ERR, and the program ends with a status that is not 0.
TEST_F(Program, AHaltRestoresTheTerminalReportsAndLogsIt) {
  KOSTRA_REQUIRE_TMUX();
  {
    TestPlatform tp;
    Kostra k(tp.platform, folder.path());
    for (DataFile* f : k.inOpeningOrder()) f->create();
    ASSERT_TRUE(k.errors.ok());
  }
  {
    // The record length on disk, at offset 19 of the header: 52 becomes 53.
    std::fstream data(folder.path() / "BDMASTER.DAT", std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(19);
    data.put(static_cast<char>(53));
  }
  tmux::Session::Options o = inFolder();
  o.recordOutput = true;
  tmux::Session s({KOSTRA_PROGRAM}, o);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 3);
  EXPECT_EQ(s.query("#{alternate_on}"), "0");
  std::string shown;
  for (const auto& line : s.history()) shown += line + "\n";
  EXPECT_NE(shown.find("ERROR IN OPEN"), std::string::npos) << shown;
  std::ifstream log(folder.path() / "KOSTRA.ERR");
  std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("ERROR IN OPEN"), std::string::npos) << logged;
  EXPECT_NE(logged.find("47"), std::string::npos) << logged;
}

}  // namespace
}  // namespace kostra

namespace kostra {
namespace {

// Everything the program wrote, its screens and then its last words.
std::string shownText(tmux::Session& s) {
  std::string shown;
  for (const auto& line : s.history()) shown += line + "\n";
  return shown;
}

std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Master items for a listing, made before the program starts.
void addMasterItems(const std::filesystem::path& folder, int count) {
  TestPlatform tp;
  Kostra k(tp.platform, folder);
  for (DataFile* f : k.inOpeningOrder()) f->create();
  for (int i = 0; i < count; ++i) {
    k.BDM.clear();
    k.BDM.MASTER = "M" + std::to_string(1000 + i);
    k.BDM.MTYPE = "M";
    k.BDM.MDESCR = "MATERIAL";
    k.BDM.add();
  }
}

// Where a text stands on the screen, as row and column of its first cell;
// {0, 0} when it is not there.
std::pair<int, int> placeOf(tmux::Session& s, std::string_view text) {
  const auto cells = s.cells();
  for (size_t r = 0; r < cells.size(); ++r) {
    std::string glyphs;
    std::vector<int> columns;
    for (size_t c = 0; c < cells[r].size(); ++c) {
      columns.insert(columns.end(), cells[r][c].glyph.size(), static_cast<int>(c) + 1);
      glyphs += cells[r][c].glyph;
    }
    const size_t at = glyphs.find(text);
    if (at != std::string::npos) return {static_cast<int>(r) + 1, columns[at]};
  }
  return {0, 0};
}

// A folder nobody may write: the program looks and prints, and each key that
// would write is refused with a word. The tests run as root, whom
// permissions do not stop, so the folder is a read-only bind mount of
// itself, made in a mount namespace of the program's own.
TEST_F(Program, AReadOnlyFolderOpensToLookAndRefusesEveryWrite) {
  KOSTRA_REQUIRE_TMUX();
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace may be made here";
  addMasterItems(folder.path(), 3);
  const auto before = fileText(folder.path() / "BDMASTER.DAT");
  const std::string dir = folder.path().string();
  const std::string script = "mount --bind '" + dir + "' '" + dir + "' && mount -o remount,bind,ro '" + dir +
                             "' && cd '" + dir + "' && exec '" + KOSTRA_PROGRAM + "'";
  tmux::Session s({"unshare", "-m", "sh", "-c", script}, inFolder());
  ASSERT_TRUE(s.waitForText("READ-ONLY FOLDER: LOOK AND PRINT, NOTHING CAN BE SAVED")) << s.dump();
  EXPECT_EQ(s.row(25).find("Program Stop"), std::string::npos);
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  s.send("3");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("M1002")) << s.dump();
  // A change, saved with F10: refused on the form's message line, which stays.
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("Record will be Changed")) << s.dump();
  s.send("X");
  s.send("\x1b[21~");  // F10
  EXPECT_TRUE(s.waitForText("READ-ONLY FOLDER")) << s.dump();
  s.send("\x1b[24~");  // F12: leave without saving
  ASSERT_TRUE(s.waitForText("M1002")) << s.dump();
  // A deletion, confirmed.
  s.send(keys::Del);
  ASSERT_TRUE(s.waitForText("Press Enter to DELETE")) << s.dump();
  s.send(keys::Enter);
  EXPECT_TRUE(s.waitForText("READ-ONLY FOLDER")) << s.dump();
  EXPECT_EQ(fileText(folder.path() / "BDMASTER.DAT"), before);
}

// Starts `kostra import master --csv big.csv` in the folder and kills it once
// its step journal is on disk: a save cut short. False when the import ended
// before one was seen.
bool importKilledWithItsJournal(const std::filesystem::path& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(folder.c_str()) != 0) _exit(127);
    ::execl(KOSTRA_PROGRAM, KOSTRA_PROGRAM, "import", "master", "--csv", "big.csv", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool seen = false;
  for (int status = 0; !seen && ::waitpid(pid, &status, WNOHANG) == 0;) {
    std::error_code ec;
    seen = std::filesystem::file_size(folder / "KOSTRA.JNL", ec) > 0 && !ec;
    if (!seen) ::usleep(200);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return seen && std::filesystem::exists(folder / "KOSTRA.JNL");
}

// A save cut short in a folder on a read-only file system cannot be
// finished there: the stop box is the access refused, row 25 and the last
// words say why and to open a copy.
TEST_F(Program, ASaveCutShortOnAReadOnlyFileSystemSaysToCopyTheFolder) {
  KOSTRA_REQUIRE_TMUX();
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace may be made here";
  {
    std::ofstream csv(folder.path() / "big.csv", std::ios::binary);
    csv << "number,type,description,unit,quantity,amount\r\n";
    for (int i = 0; i < 300000; ++i) csv << i << ",M,MATERIAL,EA,1,1.5\r\n";
  }
  addMasterItems(folder.path(), 0);
  bool cutShort = false;
  for (int attempt = 0; attempt < 3 && !cutShort; ++attempt) cutShort = importKilledWithItsJournal(folder.path());
  if (!cutShort) GTEST_SKIP() << "no kill came while the journal was on disk";
  const std::string dir = folder.path().string();
  const std::string script = "mount --bind '" + dir + "' '" + dir + "' && mount -o remount,bind,ro '" + dir +
                             "' && cd '" + dir + "' && exec '" + KOSTRA_PROGRAM + "'";
  tmux::Session::Options o = inFolder();
  o.recordOutput = true;
  tmux::Session s({"unshare", "-m", "sh", "-c", script}, o);
  ASSERT_TRUE(s.waitForText("BDMASTER: ACCESS DENIED")) << s.dump();
  EXPECT_TRUE(s.waitForText("UNFINISHED SAVE ON A READ-ONLY FILE SYSTEM: COPY THE FOLDER, OPEN THE COPY")) << s.dump();
  s.send(keys::Esc);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 4);
  std::string said = shownText(s);
  std::erase(said, '\n');  // the last words wrap at the terminal's width
  EXPECT_NE(said.find("but the file system is read-only: copy the folder somewhere writable (cp -a) and open the copy"),
            std::string::npos)
      << said;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "KOSTRA.JNL")) << "the journal is kept for the copy";
}

// check --repair cannot finish a save cut short on a read-only file system
// either: it says so, and to open a copy, rather than that --repair cannot
// mend what is left.
TEST_F(Program, RepairOfASaveCutShortOnAReadOnlyFileSystemSaysToCopyTheFolder) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace may be made here";
  {
    std::ofstream csv(folder.path() / "big.csv", std::ios::binary);
    csv << "number,type,description,unit,quantity,amount\r\n";
    for (int i = 0; i < 300000; ++i) csv << i << ",M,MATERIAL,EA,1,1.5\r\n";
  }
  addMasterItems(folder.path(), 0);
  bool cutShort = false;
  for (int attempt = 0; attempt < 3 && !cutShort; ++attempt) cutShort = importKilledWithItsJournal(folder.path());
  if (!cutShort) GTEST_SKIP() << "no kill came while the journal was on disk";
  const std::string dir = folder.path().string();
  const std::string command = "unshare -m sh -c \"mount --bind '" + dir + "' '" + dir +
                              "' && mount -o remount,bind,ro '" + dir + "' && cd '" + dir + "' && exec '" +
                              KOSTRA_PROGRAM + "' check --repair\" 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  char buf[4096];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) said.append(buf, got);
  const int status = ::pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("1 data file is not sound; a save was cut short in this folder"), std::string::npos) << said;
  EXPECT_NE(said.find("the file system is read-only: copy the folder somewhere writable (cp -a) and open the copy"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("not for --repair to mend"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "KOSTRA.JNL"));
}

// A listing printed where KOSTRA.ERR and PRINTOUT cannot be made says why
// on the menu's row, and where else it could go, not "see KOSTRA.ERR".
TEST_F(Program, AListingInAReadOnlyFolderSaysWhyItFailedAndWhereElseToPrint) {
  KOSTRA_REQUIRE_TMUX();
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace may be made here";
  addMasterItems(folder.path(), 3);
  const std::string dir = folder.path().string();
  const std::string script = "mount --bind '" + dir + "' '" + dir + "' && mount -o remount,bind,ro '" + dir +
                             "' && cd '" + dir + "' && exec '" + KOSTRA_PROGRAM + "'";
  tmux::Session s({"unshare", "-m", "sh", "-c", script}, inFolder());
  ASSERT_TRUE(s.waitForText("READ-ONLY FOLDER: LOOK AND PRINT, NOTHING CAN BE SAVED")) << s.dump();
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  s.send("5");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("Full Master List")) << s.dump();
  s.send("2");
  s.send(keys::Enter);
  EXPECT_TRUE(s.waitForText("PRINTING FAILED: Read-only file system; try KOSTRA_PRINTER=pdf:DIR")) << s.dump();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "PRINTOUT"));
}

// A long import on a terminal says how far it has come on one line of
// standard error, rewritten in place and cleared at the end; with standard
// error a file, it writes not a byte more than it always did.
TEST_F(Program, ALongImportShowsItsProgressOnATerminalOnly) {
  KOSTRA_REQUIRE_TMUX();
  {
    std::ofstream csv(folder.path() / "big.csv", std::ios::binary);
    csv << "number,type,description,unit,quantity,amount\r\n";
    for (int i = 0; i < 999999; ++i) csv << i << ",M,MATERIAL,EA,1,1.5\r\n";
  }
  addMasterItems(folder.path(), 0);
  const std::string import = std::string("'") + KOSTRA_PROGRAM + "' import master --csv big.csv";
  tmux::Session::Options o = inFolder();
  o.recordOutput = true;
  std::filesystem::create_directory(folder.path() / "piped");
  addMasterItems(folder.path() / "piped", 0);
  tmux::Session s({"sh", "-c", import + " >out.txt; cd piped && '" + KOSTRA_PROGRAM +
                                   "' import master --csv ../big.csv >out.txt 2>err.txt"},
                  o);
  auto exit = s.waitForExit(std::chrono::seconds(60));  // two imports of a million rows, each read twice
  ASSERT_TRUE(exit && exit->status) << s.dump();
  const std::string shown = s.output();
  const size_t line = shown.find("\rkostra: ");
  ASSERT_NE(line, std::string::npos) << "no progress line: " << shown;
  EXPECT_NE(shown.find(" of 999,999 rows", line), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left", line), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\n', line), std::string::npos) << "it ends cleared, on its own row: " << shown;
  EXPECT_NE(shown.rfind("\r"), std::string::npos);
  const std::string err = fileText(folder.path() / "piped" / "err.txt").substr(0, 2000);
  EXPECT_EQ(err, "") << "nothing where standard error is a file";
  EXPECT_NE(fileText(folder.path() / "piped" / "out.txt").find("imported 999999 master items"), std::string::npos)
      << err;
}

struct Destination {
  const char* name;
  const char* printer;  // KOSTRA_PRINTER
  const char* says;
  bool failed;
};

void PrintTo(const Destination& d, std::ostream* os) { *os << d.name; }

class AfterAReport : public Program, public ::testing::WithParamInterface<Destination> {};

// The estimate names listing from the file listings menu; the menu then says
// where it went, on the row below it, until the next key, which moves the
// highlight as it always does.
TEST_P(AfterAReport, TheMenuSaysWhereItWentUntilTheNextKey) {
  KOSTRA_REQUIRE_TMUX();
  const Destination& d = GetParam();
  tmux::Session::Options o = inFolder();
  o.env.push_back(std::string("KOSTRA_PRINTER=") + d.printer);
  tmux::Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("5\r");
  ASSERT_TRUE(s.waitForText("FILE LISTINGS")) << s.dump();
  s.send("1\r");
  ASSERT_TRUE(s.waitForText(d.says)) << s.dump();
  const auto [row, col] = placeOf(s, d.says);
  EXPECT_EQ(s.cell(row, col).bg, d.failed ? 1 : 7) << s.dump();  // red for a failure, else light grey
  if (std::string_view(d.says) == "Printed to PRINTOUT/") {
    const std::string shown = s.row(row);
    const size_t start = shown.find("PRINTOUT/");
    const std::string file = shown.substr(start, shown.find(".pdf", start) + 4 - start);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / file)) << file;
    EXPECT_NE(file.find("-names-listing.pdf"), std::string::npos) << file;
  }
  if (d.failed) {
    EXPECT_NE(fileText(folder.path() / "KOSTRA.ERR").find("Printer: "), std::string::npos);
  }

  // Down moves the highlight from the first listing to the second: the key
  // was not taken by the message.
  const auto second = placeOf(s, "2. Full Master List");
  ASSERT_NE(second.first, 0) << s.dump();
  EXPECT_NE(s.cell(second.first, second.second).bg, 0) << s.dump();
  s.send(keys::Down);
  ASSERT_TRUE(s.waitWhileText(d.says)) << s.dump();
  EXPECT_TRUE(s.waitUntil([&] { return s.cell(second.first, second.second).bg == 0; })) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, AfterAReport,
    ::testing::Values(Destination{"SpoolFolder", "", "Printed to PRINTOUT/", false},
                      Destination{"CommandThatSucceeds", "pipe:cat", "Sent to cat", false},
                      Destination{"CommandThatFails", "pipe:false", "PRINTING FAILED: see KOSTRA.ERR", true}),
    [](const auto& each) { return std::string(each.param.name); });

TEST_F(Program, AReportStoppedWithCtrlEscSaysSo) {
  KOSTRA_REQUIRE_TMUX();
  addMasterItems(folder.path(), 300);
  tmux::Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("5\r");
  ASSERT_TRUE(s.waitForText("FILE LISTINGS")) << s.dump();
  s.send(std::string("2\r") + std::string(keys::CtrlEsc));  // typed ahead: the stop key waits for the first line
  ASSERT_TRUE(s.waitForText("Stopped; printed to PRINTOUT/")) << s.dump();
  EXPECT_TRUE(s.waitForText("-master-listing.pdf")) << s.dump();
}

struct RefusedStart {
  const char* name;
  void (*prepare)(const std::filesystem::path& folder);
  const char* box;
  const char* advice;
};

void PrintTo(const RefusedStart& r, std::ostream* os) { *os << r.name; }

class StoppedAtStart : public Program, public ::testing::WithParamInterface<RefusedStart> {};

// The stop box at start-up, ended with Esc: status 4, and once the terminal
// is back its message, the folder and what to do about it.
TEST_P(StoppedAtStart, EndsWithStatusFourAndSaysWhyOnStandardError) {
  KOSTRA_REQUIRE_TMUX();
  const RefusedStart& c = GetParam();
  // A run of the program in this process holds the files' locks while it lives.
  TestPlatform holder;
  std::unique_ptr<Kostra> held;
  if (c.prepare) {
    c.prepare(folder.path());
  } else {
    held = std::make_unique<Kostra>(holder.platform, folder.path());
    for (DataFile* f : held->inOpeningOrder()) f->create();
  }
  tmux::Session::Options o = inFolder();
  o.recordOutput = true;
  tmux::Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(s.waitForText(c.box)) << s.dump();
  EXPECT_TRUE(s.waitForText("Program Stop")) << s.dump();
  s.send(keys::Esc);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 4);
  EXPECT_EQ(s.query("#{alternate_on}"), "0");
  const std::string said = shownText(s);
  EXPECT_NE(said.find(std::string("kostra: ended from the program-stop box: ") + c.box), std::string::npos) << said;
  EXPECT_NE(said.find("kostra: data folder: " + folder.path().string()), std::string::npos) << said;
  EXPECT_NE(said.find(c.advice), std::string::npos) << said;
  if (held) {
    EXPECT_NE(fileText(folder.path() / "KOSTRA.ERR").find(std::string("Ended from the program-stop box: ") + c.box),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, StoppedAtStart,
    ::testing::Values(
        RefusedStart{"SecondCopy", nullptr, "BDMASTER: FILE IS ALREADY LOCKED",
                     "another copy of the program (or a tool) has this folder's files open: "},  // the holder follows
        // A folder where the master file cannot be opened for writing (a
        // directory stands in for it, since the tests may run as root).
        RefusedStart{"AccessDenied",
                     [](const std::filesystem::path& f) { std::filesystem::create_directory(f / "BDMASTER.DAT"); },
                     "BDMASTER: ACCESS DENIED", "this user cannot write the folder or a file in it"},
        // The key file of the estimates' second key where the first belongs.
        RefusedStart{"KeyFileOfAnotherKey",
                     [](const std::filesystem::path& f) {
                       addMasterItems(f, 0);
                       std::filesystem::copy_file(f / "ESTIMATE.K02", f / "ESTIMATE.K01",
                                                  std::filesystem::copy_options::overwrite_existing);
                     },
                     "ESTIMATE: INVALID KEY FILE", "run kostra check --repair in this folder"}),
    [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace kostra
