// kostra print: every report and listing, compared byte for byte with what
// the screens print when the user chooses the same things in the reports menu
// or the file listings menu (driven through the doubles, on the same day).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "reports/menus/listings_menu.h"
#include "reports/menus/report_menu.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

constexpr KeyCode Pause = ScriptedKeyboard::Pause;

enum class Menu { Reports, Listings };

// Keys typed: characters of text, and keys by code.
struct Keys {
  Keys(std::initializer_list<std::variant<KeyCode, const char*>> parts) {
    for (const auto& p : parts) {
      if (std::holds_alternative<KeyCode>(p)) {
        codes.push_back(std::get<KeyCode>(p));
      } else {
        for (const char* c = std::get<const char*>(p); *c; ++c) codes.push_back(static_cast<unsigned char>(*c));
      }
    }
  }
  std::vector<KeyCode> codes;
};

struct PrintCase {
  const char* name;
  std::vector<std::string> args;  // after "print"
  Menu menu;
  Keys keys;  // from the menu to the report, and out of the menu again
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

const KeyCode Enter = key::Enter, Down = key::Down;

// The second estimate, company and customer, so that a choice shows.
const PrintCase Cases[] = {
    {"MainEstimate", {"main-estimate", "--estimate", "00200"}, Menu::Reports,
     {"1", Enter, "00200", Enter, Pause, "7", Enter}},
    {"BidItems", {"bid-items", "--estimate", "00200"}, Menu::Reports, {"2", Enter, "00200", Enter, Pause, "7", Enter}},
    {"CostsByType", {"costs-by-type", "--estimate", "00200", "--type", "L"}, Menu::Reports,
     {"3", Enter, "00200", Enter, "L", Enter, Pause, "7", Enter}},
    {"ListByMaster", {"list-by-master", "--estimate", "00200", "--type", "m"}, Menu::Reports,
     {"4", Enter, "00200", Enter, "M", Enter, Pause, "7", Enter}},
    {"FullListing", {"full-listing", "--estimate", "00200"}, Menu::Reports,
     {"5", Enter, "00200", Enter, Pause, "7", Enter}},
    {"Quote", {"quote", "--estimate", "00200", "--company", "02", "--customer", "c2"}, Menu::Reports,
     {"6", Enter, "00200", Enter, Down, Enter, "C2", Enter, Enter, Pause, "7", Enter}},
    {"Names", {"names"}, Menu::Listings, {"1", Enter, Pause, "6", Enter}},
    {"Master", {"master"}, Menu::Listings, {"2", Enter, Pause, "6", Enter}},
    {"MasterByType", {"master-by-type", "--type", "S"}, Menu::Listings, {"3", Enter, "S", Enter, Pause, "6", Enter}},
    {"Companies", {"companies"}, Menu::Listings, {"4", Enter, Pause, "6", Enter}},
    {"Customers", {"customers"}, Menu::Listings, {"5", Enter, Pause, "6", Enter}},
};

class PrintTool : public ToolTest, public ::testing::WithParamInterface<PrintCase> {
 protected:
  PrintTool() {
    k->BDM.setBulk(true);  // many records: written at once
    k->EST.setBulk(true);
    for (int i = 0; i < 30; ++i) {
      const std::string n = std::to_string(100 + i);
      addMaster("M" + n, std::string(1, "BELMOS"[i % 6]), "MASTER ITEM " + n, "EA", 1 + i, 2.5 * i);
    }
    addName("00100", "SMALL SHED", 0.1, 0.2);
    addName("00200", "SCHOOL GYM", 0.15, 0.25);
    addLine("00100", "1", 1, "M100", "B", "SHED", 1, 5000);
    // Enough items for several pages of every estimate report.
    for (int item = 1; item <= 24; ++item) {
      const std::string it = std::to_string(item);
      addLine("00200", it, 1, "M100", "B", "BID ITEM " + it, 2 + item, 1000.0 + item);
      addLine("00200", it, 2, "M101", "E", "CRANE", 1.5, 80.125);
      addLine("00200", it, 3, "M102", "L", "CARPENTER", 3, 42.4);
      addLine("00200", it, 4, "M103", "M", "LUMBER", 12.333, 3.17);
    }
    k->BDM.setBulk(false);
    k->EST.setBulk(false);
    addCompany("01", "ACME BUILDERS");
    addCompany("02", "BETA CONSTRUCTION");
    addCustomer("C1", "CITY OF SPRINGFIELD");
    addCustomer("C2", "COUNTY SCHOOL BOARD");
  }

  // What the screens print for the case's keys, today.
  std::string printedThroughTheScreens(const PrintCase& c) {
    tp.clock.time = today();
    tp.printer.jobs.clear();
    for (KeyCode key : c.keys.codes) keys().push(key);
    if (c.menu == Menu::Reports) SHOWRPMENU(*k);
    else LISTMENU(*k);
    EXPECT_EQ(keys().left(), 0u);
    EXPECT_EQ(tp.printer.jobs.size(), 1u);
    return tp.printer.jobs.empty() ? std::string() : tp.printer.jobs.back().bytes;
  }
};

TEST_P(PrintTool, PrintsWhatTheScreensPrint) {
  const PrintCase& c = GetParam();
  std::vector<std::string> args{"print"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {"--to", "file:tool.prn"});
  // Printed again should midnight fall between the two.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DateTime day = today();
    const std::string screens = printedThroughTheScreens(c);
    std::filesystem::remove(at("tool.prn"));
    const ToolResult r = tool(args);
    if (today().day != day.day) continue;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(readFile(at("tool.prn")), screens);
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryReport, PrintTool, ::testing::ValuesIn(Cases),
                         [](const auto& each) { return std::string(each.param.name); });

class PrintToolChoices : public ToolTest {
 protected:
  PrintToolChoices() {
    addName("00100", "SMALL SHED");
    addCompany("01", "ACME BUILDERS");
    addCustomer("C1", "CITY OF SPRINGFIELD");
  }
};

// A wrong choice is refused before anything is printed, naming what is wrong.
TEST_F(PrintToolChoices, AWrongChoiceIsRefusedAndNothingIsPrinted) {
  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Refusal cases[] = {
      {{"print"}, 2, "name one report"},
      {{"print", "estimate"}, 2, "there is no report 'estimate'"},
      {{"print", "main-estimate"}, 2, "main-estimate needs --estimate"},
      {{"print", "main-estimate", "--estimate", "00999"}, 1, "there is no estimate number 00999 in BIDNAMES.DAT"},
      {{"print", "main-estimate", "--estimate", "123456"}, 2, "longer than 5 characters"},
      {{"print", "quote", "--estimate", "00100", "--company", "01"}, 2, "quote needs --customer"},
      {{"print", "quote", "--estimate", "00100", "--company", "07", "--customer", "C1"}, 1,
       "there is no company number 07 in CODATA.DAT"},
      {{"print", "quote", "--estimate", "00100", "--company", "01", "--customer", "C9"}, 1,
       "there is no customer number C9 in CUSTMRS.DAT"},
      {{"print", "costs-by-type", "--estimate", "00100", "--type", "B"}, 2, "--type 'B' is not one of E L M O S"},
      {{"print", "master-by-type", "--type", "X"}, 2, "--type 'X' is not one of B E L M O S"},
      {{"print", "names", "--estimate", "00100"}, 2, "names takes no --estimate"},
      {{"print", "names", "--to", "LPT1"}, 2, "--to 'LPT1' is not a destination"},
      {{"print", "names", "--to", "file:"}, 2, "names no path"},
      {{"print", "names", "--copies", "2"}, 2, "unknown option '--copies'"},
  };
  for (const Refusal& c : cases) {
    const ToolResult r = tool(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
  EXPECT_FALSE(std::filesystem::exists(at("PRINTOUT")));
}

TEST_F(PrintToolChoices, WithoutToItPrintsWhereKostraPrinterSays) {
  ASSERT_EQ(tool({"print", "customers", "--to", "file:given.prn"}).status, 0);
  const ToolResult r = tool({"print", "customers"}, "file:variable.prn");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(at("variable.prn")), readFile(at("given.prn")));
  EXPECT_FALSE(readFile(at("given.prn")).empty());
}

TEST_F(PrintToolChoices, APrinterThatFailsIsAFailure) {
  const ToolResult r = tool({"print", "names", "--to", "file:no-such-folder/names.prn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the printer destination failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no-such-folder/names.prn"), std::string::npos) << r.err;
  // Where KOSTRA.ERR cannot be written either (a read-only folder; a folder
  // of that name stands in, as the tests may run as root), the tool says
  // the failure itself rather than ending as if it had printed.
  std::filesystem::remove(at("KOSTRA.ERR"));
  std::filesystem::create_directory(at("KOSTRA.ERR"));
  writeFile(at("PRINTOUT"), "a file where the spool folder goes");
  const ToolResult unlogged = tool({"print", "names"});
  EXPECT_EQ(unlogged.status, 1) << unlogged.out;
  EXPECT_NE(unlogged.err.find("the printer destination failed: cannot make the folder "), std::string::npos)
      << unlogged.err;
  EXPECT_NE(unlogged.err.find("(--to pdf:DIR prints into a folder elsewhere)"), std::string::npos) << unlogged.err;
  EXPECT_EQ(unlogged.out, "");
}

// On success the tool names every file it made, one a line, and nothing else:
// the spool's date and time are the system's, so they are matched by shape.
TEST_F(PrintToolChoices, NamesTheFilesItMadeOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // a pattern
  };
  const std::string stamp = "20[0-9]{6}-[0-9]{6}";
  const Case cases[] = {
      {{"print", "names"}, "PRINTOUT/" + stamp + "-names-listing\\.prn\nPRINTOUT/" + stamp + "-names-listing\\.pdf\n"},
      {{"print", "main-estimate", "--estimate", "00100", "--to", "pdf:quotes"},
       "quotes/" + stamp + "-main-estimate-00100\\.pdf\n"},
      {{"print", "master-by-type", "--type", "M", "--to", "dir:both"},
       "both/" + stamp + "-master-by-type-listing\\.prn\nboth/" + stamp + "-master-by-type-listing\\.pdf\n"},
      {{"print", "quote", "--estimate", "00100", "--company", "01", "--customer", "C1", "--to", "pdf:out/quote.pdf"},
       "out/quote\\.pdf\n"},
      {{"print", "customers", "--to", "file:customers.prn"}, ""},
  };
  for (const Case& c : cases) {
    const ToolResult r = tool(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    ASSERT_EQ(r.status, 0) << shown << "\n" << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << shown << "\n" << r.out;
    std::istringstream lines(r.out);
    for (std::string file; std::getline(lines, file);)
      EXPECT_TRUE(std::filesystem::is_regular_file(at(file))) << file;
  }
  EXPECT_EQ(readFile(at("out/quote.pdf")).substr(0, 5), "%PDF-");
}

// Enough master items for a listing far larger than a pipe holds.
class PrintToolBigListing : public ToolTest {
 protected:
  PrintToolBigListing() {
    k->BDM.setBulk(true);
    for (int i = 0; i < 2000; ++i) addMaster("M" + std::to_string(10000 + i), "M", "MATERIAL", "EA", 1, 2);
    k->BDM.setBulk(false);
  }
};

// A FIFO whose reader goes away after the first byte: the write fails, which
// is logged and makes the tool fail, instead of SIGPIPE ending it.
TEST_F(PrintToolBigListing, AFifoWhoseReaderGoesAwayIsAFailureNotASignal) {
  const std::filesystem::path fifo = at("printer.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not the tool's
  ASSERT_GE(reader, 0);
  std::thread readOneByte([reader] {
    char byte;
    for (int i = 0; i < 2000 && ::read(reader, &byte, 1) != 1; ++i) ::usleep(5000);
    ::close(reader);
  });
  const ToolResult r = tool({"print", "master", "--to", "file:" + fifo.string()});
  readOneByte.join();
  EXPECT_EQ(r.status, 1) << "not ended by a signal\n" << r.err;
  EXPECT_NE(r.err.find("the printer destination failed"), std::string::npos) << r.err;
  EXPECT_NE(readFile(at("KOSTRA.ERR")).find("Broken pipe"), std::string::npos) << readFile(at("KOSTRA.ERR"));
}

// Past the limit on file sizes a write fails (EFBIG) instead of SIGXFSZ
// ending the tool.
TEST_F(PrintToolBigListing, AWritePastTheFileSizeLimitIsAFailureNotASignal) {
  closeFiles();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit limit{32 * 1024, 32 * 1024};
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || quiet < 0 || ::chdir(folder().c_str()) != 0) _exit(127);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execl(KOSTRA_EXECUTABLE, KOSTRA_EXECUTABLE, "print", "master", "--to", "file:big.prn", nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  reopen();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(readFile(at("KOSTRA.ERR")).find("cannot write big.prn: File too large"), std::string::npos)
      << readFile(at("KOSTRA.ERR"));
}

}  // namespace
}  // namespace kostra::testing
