#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "platform/doubles.h"
#include "platform/printer/file_printer.h"
#include "platform/printer/pdf_renderer.h"
#include "platform/printer/pipe_printer.h"
#include "platform/printer/printer_destination.h"
#include "platform/printer/spool_printer.h"
#include "reports/report.h"

extern char** environ;

namespace kostra {
namespace {

namespace fs = std::filesystem;
using namespace layout;

// Gives back cairo's and fontconfig's caches at the end, so a leak check sees
// only real leaks.
class CairoCaches : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const cairoCaches = ::testing::AddGlobalTestEnvironment(new CairoCaches);

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Runs a program (no shell) and returns what it wrote to standard output.
std::string run(std::vector<std::string> argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  EXPECT_EQ(rc, 0) << "cannot run " << argv[0] << " (poppler-utils is installed by scripts/setup.sh)";
  return text;
}

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The text of each page of a PDF (below, with the PDF's tests).
std::vector<std::string> pdfPages(const fs::path& pdf);

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kostra-printer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Prints a small report of `pages` pages, 66 lines each, to the printer.
  void printReport(Printer& printer, const std::string& name, int pages = 1) {
    Platform platform{t.screen, t.keyboard, t.speaker, t.clock, printer};
    StringVar tag(10);
    tag = name;
    Report report(platform, {name, Band{Line{text(1, "LISTING"), field(12, 21, tag), today(72, 79)}, blank(7)}, 54});
    for (int i = 0; i < pages * 54; ++i) report.print(Band{Line{text(3, "LINE " + std::to_string(i + 1))}});
    report.close();
  }

  // The bytes that report sends to a printer.
  std::string reportBytes(const std::string& name, int pages = 1) {
    MemoryPrinter memory;
    printReport(memory, name, pages);
    return memory.jobs.at(0).bytes;
  }

  std::string errorLog() const { return readFile(folder / "KOSTRA.ERR"); }

  fs::path folder;
  TestPlatform t;  // clock: 2026-03-07 09:30:00
};

// --- Destinations --------------------------------------------------------------

TEST_F(PrinterTest, TheSpoolFolderGetsARawFileAndAPdfOfEveryReport) {
  auto printer = printerFromSetting("", folder, t.clock);
  printReport(*printer, "NAMLST");
  printReport(*printer, "NAMLST");  // the same second: a name of its own
  printReport(*printer, "CUST/RPT");
  fs::path spool = folder / "PRINTOUT";
  EXPECT_EQ(filesIn(spool), (std::vector<std::string>{
                                "20260307-093000-CUST_RPT.pdf", "20260307-093000-CUST_RPT.prn",
                                "20260307-093000-NAMLST-2.pdf", "20260307-093000-NAMLST-2.prn",
                                "20260307-093000-NAMLST.pdf", "20260307-093000-NAMLST.prn"}));
  EXPECT_EQ(readFile(spool / "20260307-093000-NAMLST.prn"), reportBytes("NAMLST"));
  EXPECT_EQ(readFile(spool / "20260307-093000-NAMLST-2.pdf").substr(0, 5), "%PDF-");
  EXPECT_FALSE(fs::exists(folder / "KOSTRA.ERR"));
}

TEST_F(PrinterTest, PdfAndDirFoldersAreMadeAndGetTheirFiles) {
  printReport(*printerFromSetting("pdf:" + (folder / "pdfs/deep").string(), folder, t.clock), "CODLST");
  printReport(*printerFromSetting("dir:" + (folder / "both").string(), folder, t.clock), "CODLST");
  EXPECT_EQ(filesIn(folder / "pdfs/deep"), (std::vector<std::string>{"20260307-093000-CODLST.pdf"}));
  EXPECT_EQ(filesIn(folder / "both"),
            (std::vector<std::string>{"20260307-093000-CODLST.pdf", "20260307-093000-CODLST.prn"}));
  EXPECT_EQ(readFile(folder / "both/20260307-093000-CODLST.prn"), reportBytes("CODLST"));
}

TEST_F(PrinterTest, AFileGetsTheRawBytesAppended) {
  fs::path out = folder / "printer.out";
  writeFile(out, "BEFORE");
  auto printer = printerFromSetting("file:" + out.string(), folder, t.clock);
  printReport(*printer, "ONE");
  printReport(*printer, "TWO", 2);
  EXPECT_EQ(readFile(out), "BEFORE" + reportBytes("ONE") + reportBytes("TWO", 2));
}

TEST_F(PrinterTest, ATerminalDeviceTakesTheBytesUnchanged) {
  // A terminal in its usual mode turns LF into CR LF; the report's own CRs
  // and LFs must reach the printer as they are.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string device = ptsname(master);
  int keep = open(device.c_str(), O_RDWR | O_NOCTTY);  // holds the terminal and reads its mode
  ASSERT_GE(keep, 0);
  termios before;
  tcgetattr(keep, &before);
  ASSERT_TRUE(before.c_oflag & OPOST);

  FilePrinter printer(device, PrinterLog(folder, t.clock));
  auto job = printer.open("TTY", 66);
  job->write("A\nB\r\n\x0F");
  job->close();
  std::string got;
  char buffer[64];
  while (got.size() < 6) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "A\nB\r\n\x0F");
  termios after;
  tcgetattr(keep, &after);
  EXPECT_EQ(after.c_oflag, before.c_oflag) << "the terminal's mode is given back";
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  close(keep);
  close(master);
}

TEST_F(PrinterTest, APipeCommandGetsTheBytesWithoutAShell) {
  // With a shell the | would start touch and leave `marker` empty; without
  // one, tee gets both words as file names and writes the report to each.
  fs::path out = folder / "out";
  fs::path marker = folder / "marker";
  auto printer = printerFromSetting("pipe:tee  " + out.string() + "|touch\t" + marker.string(), folder, t.clock);
  printReport(*printer, "PIPED", 2);
  EXPECT_EQ(readFile(out.string() + "|touch"), reportBytes("PIPED", 2));
  EXPECT_EQ(readFile(marker), reportBytes("PIPED", 2));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(folder / "KOSTRA.ERR"));
}

// The command gets the program's environment without the database's
// connection string and libpq's password.
TEST_F(PrinterTest, APipeCommandNeverSeesTheDatabaseSetting) {
  const fs::path script = folder / "show-env", seen = folder / "env.txt";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nenv > '" << seen.string() << "'\ncat > /dev/null\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("KOSTRA_DATABASE", "postgresql://anna:secret@server/kostra", 1);
  ::setenv("PGPASSWORD", "secret", 1);
  ::setenv("KOSTRA_PRINTER_TEST_KEPT", "yes", 1);
  auto printer = printerFromSetting("pipe:" + script.string(), folder, t.clock);
  printReport(*printer, "PIPED", 1);
  ::unsetenv("KOSTRA_DATABASE");
  ::unsetenv("PGPASSWORD");
  ::unsetenv("KOSTRA_PRINTER_TEST_KEPT");
  const std::string env = readFile(seen);
  EXPECT_NE(env.find("KOSTRA_PRINTER_TEST_KEPT=yes"), std::string::npos) << env;
  EXPECT_EQ(env.find("KOSTRA_DATABASE"), std::string::npos) << env;
  EXPECT_EQ(env.find("secret"), std::string::npos) << env;
}

TEST_F(PrinterTest, SplitCommandSplitsOnBlanksOnly) {
  EXPECT_EQ(splitCommand("  lp -o raw\t-d 'my printer' "),
            (std::vector<std::string>{"lp", "-o", "raw", "-d", "'my", "printer'"}));
  EXPECT_TRUE(splitCommand(" \t ").empty());
}

TEST_F(PrinterTest, FailingDestinationsAreLoggedAndTheReportRunsOn) {
  struct Case {
    std::string spec;
    std::string logged;
  };
  const std::vector<Case> cases{
      {"pipe:false", "Printer: printer command false failed with exit status 1"},
      {"pipe:ls " + (folder / "missing").string(), "No such file or directory"},  // its error output
      {"pipe:kostra-no-such-command -x", "cannot start printer command kostra-no-such-command -x"},
      {"file:" + (folder / "missing/printer.out").string(), "cannot open"},
      {"dir:/proc/kostra-spool", "cannot make the folder /proc/kostra-spool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    fs::remove(folder / "KOSTRA.ERR");
    auto printer = printerFromSetting(c.spec, folder, t.clock);
    Platform platform{t.screen, t.keyboard, t.speaker, t.clock, *printer};
    Report report(platform, {"FAILS", Band{blank(10)}, 52});
    for (int i = 0; i < 100; ++i) report.print(Band{Line{text(1, "LINE")}});
    report.close();
    EXPECT_TRUE(report.closed());
    EXPECT_FALSE(report.stopped());
    EXPECT_NE(errorLog().find(c.logged), std::string::npos) << errorLog();
    EXPECT_NE(errorLog().find("2026-03-07 09:30:00 Printer: "), std::string::npos) << errorLog();
  }
}

// Where KOSTRA.ERR cannot be written (a read-only folder; here a folder of
// that name stands in, since the tests may run as root), a failure is kept
// on the job's outcome for the screen to say, and a logged one is not.
TEST_F(PrinterTest, AFailureTheErrorLogCannotTakeIsKeptOnTheOutcome) {
  writeFile(folder / "PRINTOUT", "a file where the spool folder goes");
  const struct {
    bool logWritable;
    std::string unlogged;
  } cases[] = {
      {true, ""},
      {false, "cannot make the folder " + (folder / "PRINTOUT").string() + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logWritable);
    fs::remove_all(folder / "KOSTRA.ERR");
    if (!c.logWritable) fs::create_directory(folder / "KOSTRA.ERR");
    auto printer = printerFromSetting("", folder, t.clock);
    printReport(*printer, "NAMLST");
    ASSERT_TRUE(printer->lastOutcome);
    EXPECT_TRUE(printer->lastOutcome->failed);
    EXPECT_EQ(printer->lastOutcome->unlogged, c.unlogged);
    // The next job starts afresh.
    fs::remove(folder / "PRINTOUT");
    printReport(*printer, "NAMLST");
    EXPECT_FALSE(printer->lastOutcome->failed);
    EXPECT_EQ(printer->lastOutcome->unlogged, "");
    fs::remove_all(folder / "PRINTOUT");
    writeFile(folder / "PRINTOUT", "again");
  }
}

TEST_F(PrinterTest, ACommandThatStopsReadingNeitherStopsNorKillsTheProgram) {
  // true reads nothing: writing to it breaks the pipe, which raises SIGPIPE.
  auto printer = printerFromSetting("pipe:true", folder, t.clock);
  auto job = printer->open("BIG", 66);
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 8; ++i) job->write(chunk);
  job->close();
  EXPECT_NE(errorLog().find("printer command true stopped reading the report"), std::string::npos) << errorLog();
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left waiting";
}

// What the screens are told of each job, through the report that closed it.
TEST_F(PrinterTest, EveryJobSaysWhereItWentAndWhetherItFailed) {
  using Kind = PrintOutcome::Kind;
  struct Case {
    std::string spec;
    Kind kind;
    std::string where;
    std::vector<std::string> files;
    bool failed;
  };
  const std::string pdfs = (folder / "pdfs").string();
  const std::vector<Case> cases{
      {"", Kind::File, "PRINTOUT/20260307-093000-names-listing.pdf",
       {"PRINTOUT/20260307-093000-names-listing.prn", "PRINTOUT/20260307-093000-names-listing.pdf"}, false},
      {"pdf:" + pdfs, Kind::File, "pdfs/20260307-093000-names-listing.pdf",
       {"pdfs/20260307-093000-names-listing.pdf"}, false},
      {"dir:" + (folder / "Quote.PDF").string(), Kind::File, "Quote.PDF", {"Quote.PDF"}, false},
      {"pdf:/proc/kostra.pdf", Kind::Unknown, "", {}, true},
      {"file:" + (folder / "lp.out").string(), Kind::File, "lp.out", {}, false},
      {"file:" + (folder / "missing/lp.out").string(), Kind::Unknown, "", {}, true},
      {"pipe:cat", Kind::Command, "cat", {}, false},
      {"pipe:false", Kind::Command, "false", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    fs::remove_all(folder / "PRINTOUT");
    auto printer = printerFromSetting(c.spec, folder, t.clock);
    printer->nameFilesBy([](std::string_view name) { return name == "NAMLST" ? "names-listing" : "other"; });
    printReport(*printer, "NAMLST");
    ASSERT_TRUE(printer->lastOutcome);
    const PrintOutcome& o = *printer->lastOutcome;
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.where, c.where);
    EXPECT_EQ(o.files, c.files);
    EXPECT_EQ(o.failed, c.failed);
    EXPECT_FALSE(o.stopped);
    for (const std::string& f : c.files) EXPECT_EQ(readFile(folder / f).substr(0, 1), f.ends_with(".prn") ? "\r" : "%");
  }
}

TEST_F(PrinterTest, AReportStoppedWithCtrlEscSaysSo) {
  auto printer = printerFromSetting("", folder, t.clock);
  Platform platform{t.screen, t.keyboard, t.speaker, t.clock, *printer};
  t.keyboard.push(key::CtrlEsc);
  Report report(platform, {"STOPS", Band{blank(10)}, 52});
  EXPECT_FALSE(report.print(Band{Line{text(1, "LINE")}}));
  ASSERT_TRUE(printer->lastOutcome);
  EXPECT_TRUE(printer->lastOutcome->stopped);
  EXPECT_EQ(printer->lastOutcome->where, "PRINTOUT/20260307-093000-STOPS.pdf");
}

// A single PDF file is replaced whole by each report; a link planted at its
// name is replaced too, and what it pointed to is left alone.
TEST_F(PrinterTest, APdfFileIsReplacedByEachReportAndNeverWrittenThroughALink) {
  const fs::path target = folder / "precious";
  writeFile(target, "KEEP");
  fs::create_symlink(target, folder / "quote.pdf");
  auto printer = printerFromSetting("pdf:" + (folder / "quote.pdf").string(), folder, t.clock);
  printReport(*printer, "FIRST");
  printReport(*printer, "SECOND", 2);
  EXPECT_EQ(readFile(target), "KEEP");
  EXPECT_FALSE(fs::is_symlink(folder / "quote.pdf"));
  EXPECT_EQ(pdfPages(folder / "quote.pdf").size(), 2u) << "the second report's two pages";
  EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"precious", "quote.pdf"}));
  EXPECT_FALSE(fs::exists(folder / "KOSTRA.ERR")) << errorLog();
}

// Links at the next spool names, to a file and to nowhere: the report takes
// the next free name and writes nothing through them.
TEST_F(PrinterTest, ALinkPlantedAtTheNextSpoolNameIsNeverWrittenThrough) {
  const fs::path spool = folder / "PRINTOUT";
  fs::create_directories(spool);
  const fs::path target = folder / "precious";
  writeFile(target, "KEEP");
  fs::create_symlink(target, spool / "20260307-093000-NAMLST.pdf");
  fs::create_symlink(folder / "nowhere", spool / "20260307-093000-NAMLST-2.prn");
  fs::create_symlink(folder / "nowhere", spool / "20260307-093000-NAMLST-3.pdf");
  printReport(*printerFromSetting("", folder, t.clock), "NAMLST");
  EXPECT_EQ(readFile(target), "KEEP");
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  EXPECT_EQ(filesIn(spool), (std::vector<std::string>{"20260307-093000-NAMLST-2.prn", "20260307-093000-NAMLST-3.pdf",
                                                      "20260307-093000-NAMLST-4.pdf", "20260307-093000-NAMLST-4.prn",
                                                      "20260307-093000-NAMLST.pdf"}));
  EXPECT_EQ(readFile(spool / "20260307-093000-NAMLST-4.prn"), reportBytes("NAMLST"));
  EXPECT_EQ(readFile(spool / "20260307-093000-NAMLST-4.pdf").substr(0, 5), "%PDF-");
}

// sleep takes nothing and does not end: within the limit the job gives up,
// the command is ended and the report goes on; a command still running after
// the report is ended likewise.
TEST_F(PrinterTest, APipeCommandThatTakesNothingIsEndedAtTheTimeLimit) {
  struct Case {
    size_t bytes;
    const char* logged;
  };
  for (Case c : {Case{1 << 20, "took nothing of the report for 300 ms; it was ended"},
                 Case{100, "did not end within 300 ms of the report's end; it was ended"}}) {
    SCOPED_TRACE(c.logged);
    fs::remove(folder / "KOSTRA.ERR");
    PipePrinter printer({"sleep", "600"}, PrinterLog(folder, t.clock), std::chrono::milliseconds(300));
    auto job = printer.open("HANGS", 66);
    job->write(std::string(c.bytes, 'x'));
    job->close();
    EXPECT_TRUE(job->outcome().failed);
    EXPECT_NE(errorLog().find("Printer: printer command sleep 600 " + std::string(c.logged)), std::string::npos)
        << errorLog();
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the command was ended and waited for";
    EXPECT_EQ(errno, ECHILD);
  }
}

// A FIFO named as the destination file whose reader opened it and takes
// nothing: within the limit the job gives up and the report goes on; one
// whose reader takes everything gets the report whole.
TEST_F(PrinterTest, AFifoWhoseReaderTakesNothingFailsThePrintAtTheTimeLimit) {
  const fs::path fifo = folder / "printer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  FilePrinter printer(fifo, PrinterLog(folder, t.clock), std::chrono::milliseconds(300));
  auto job = printer.open("HANGS", 66);
  job->write(std::string(1 << 20, 'x'));  // far more than the FIFO holds
  job->write("more");
  job->close();
  EXPECT_TRUE(job->outcome().failed);
  EXPECT_NE(errorLog().find("the reader of " + fifo.string() + " took nothing of the report for 300 ms"),
            std::string::npos)
      << errorLog();

  fs::remove(folder / "KOSTRA.ERR");
  // What the first job left in the FIFO is taken first.
  char left[1 << 16];
  while (::read(reader, left, sizeof left) > 0) {
  }
  std::string got;
  std::thread drain([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
      else if (n == 0 && got.size() >= (1u << 20)) break;
      else ::usleep(1000);
    }
  });
  auto whole = printer.open("TAKEN", 66);
  whole->write(std::string(1 << 20, 'y'));
  whole->close();
  drain.join();
  ::close(reader);
  EXPECT_FALSE(whole->outcome().failed) << errorLog();
  EXPECT_EQ(got, std::string(1 << 20, 'y'));
}

TEST_F(PrinterTest, ValuesThatNameNoDestinationPrintToTheSpoolFolder) {
  for (std::string spec : {"printer", "lpt1:", "file:", "pipe: ", "pdf:"}) {
    SCOPED_TRACE(spec);
    fs::remove(folder / "KOSTRA.ERR");
    auto printer = printerFromSetting(spec, folder, t.clock);
    auto* spool = dynamic_cast<SpoolPrinter*>(printer.get());
    ASSERT_NE(spool, nullptr);
    EXPECT_EQ(spool->folder(), folder / "PRINTOUT");
    EXPECT_NE(errorLog().find(spec), std::string::npos) << errorLog();
  }
}

TEST_F(PrinterTest, TheEnvironmentChoosesTheDestination) {
  setenv("KOSTRA_PRINTER", ("file:" + (folder / "lp").string()).c_str(), 1);
  auto file = printerFromEnvironment(folder, t.clock);
  ASSERT_NE(dynamic_cast<FilePrinter*>(file.get()), nullptr);
  EXPECT_EQ(dynamic_cast<FilePrinter*>(file.get())->path(), folder / "lp");

  setenv("KOSTRA_PRINTER", "pipe:lp -o raw", 1);
  auto pipe = printerFromEnvironment(folder, t.clock);
  ASSERT_NE(dynamic_cast<PipePrinter*>(pipe.get()), nullptr);
  EXPECT_EQ(dynamic_cast<PipePrinter*>(pipe.get())->command(), (std::vector<std::string>{"lp", "-o", "raw"}));

  setenv("KOSTRA_PRINTER", "", 1);
  EXPECT_NE(dynamic_cast<SpoolPrinter*>(printerFromEnvironment(folder, t.clock).get()), nullptr);
  unsetenv("KOSTRA_PRINTER");
  auto spool = printerFromEnvironment(folder, t.clock);
  ASSERT_NE(dynamic_cast<SpoolPrinter*>(spool.get()), nullptr);
  EXPECT_EQ(dynamic_cast<SpoolPrinter*>(spool.get())->files(), SpoolFiles::RawAndPdf);
  EXPECT_FALSE(fs::exists(folder / "KOSTRA.ERR"));
}

// --- The PDF ---------------------------------------------------------------------

// pdftotext's pages: the text of each, split at the form feeds it puts between them.
std::vector<std::string> pdfPages(const fs::path& pdf) {
  std::string text = run({"pdftotext", "-layout", pdf.string(), "-"});
  std::vector<std::string> pages;
  size_t start = 0, ff;
  while ((ff = text.find('\f', start)) != std::string::npos) {
    pages.push_back(text.substr(start, ff - start));
    start = ff + 1;
  }
  return pages;
}

struct Word {
  double x, y;
};

// The value of an attribute in a tag of pdftotext's -bbox output.
double attribute(const std::string& tag, const std::string& name) {
  size_t at = tag.find(name + "=\"");
  return at == std::string::npos ? -1000 : std::stod(tag.substr(at + name.size() + 2));
}

// Where pdftotext finds a word on the first page it appears on.
Word wordAt(const fs::path& pdf, const std::string& word) {
  std::string html = run({"pdftotext", "-bbox", pdf.string(), "-"});
  size_t end = html.find(">" + word + "</word>");
  size_t start = end == std::string::npos ? end : html.rfind("<word ", end);
  if (start == std::string::npos) {
    ADD_FAILURE() << word << " not found in\n" << html;
    return {-1, -1};
  }
  std::string tag = html.substr(start, end - start);
  return {attribute(tag, "xMin"), attribute(tag, "yMin")};
}

// The page's lines as pdftotext lays them out, with runs of blanks made one.
std::vector<std::string> wordsByLine(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    lines.push_back(joined);
  }
  return lines;
}

TEST_F(PrinterTest, APdfPageForEveryReportPageOfItsLength) {
  struct Case {
    int pageLength;
    int pages;
    const char* size;
  };
  for (Case c : {Case{66, 2, "612 x 792 pts (letter)"}, Case{60, 3, "612 x 720 pts"}, Case{66, 1, "612 x 792"}}) {
    SCOPED_TRACE(std::to_string(c.pageLength) + " lines, " + std::to_string(c.pages) + " pages");
    MemoryPrinter memory;
    Platform platform{t.screen, t.keyboard, t.speaker, t.clock, memory};
    int body = c.pageLength - 11;
    Report report(platform, {"PAGES", Band{Line{text(29, "MASTER LISTING"), today(66, 73)}, blank(6)}, body});
    for (int i = 0; i < (c.pages - 1) * body + 1; ++i)
      report.print(Band{Line{text(2, "ITEM" + std::to_string(i + 1))}});
    report.close();
    ASSERT_EQ(memory.jobs[0].pageLength, c.pageLength);

    fs::path pdf = folder / "pages.pdf";
    ASSERT_EQ(renderPdf(memory.jobs[0].bytes, c.pageLength, pdf, "PAGES"), "");
    std::string info = run({"pdfinfo", pdf.string()});
    EXPECT_NE(info.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       " + std::string(c.size)), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           PAGES"), std::string::npos) << info;

    std::vector<std::string> pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), static_cast<size_t>(c.pages));
    for (const std::string& page : pages) EXPECT_NE(page.find("MASTER LISTING"), std::string::npos) << page;
    EXPECT_NE(pages.back().find("ITEM" + std::to_string((c.pages - 1) * body + 1)), std::string::npos);
    EXPECT_NE(pages[0].find(" 3/07/26"), std::string::npos);
  }
}

TEST_F(PrinterTest, ThePdfPrintsAtTenAndSeventeenCharactersAnInchAndSixLinesAnInch) {
  // Column c starts (c - 1) pitches from the left margin; line n is n - 1
  // sixths of an inch down.
  const std::string stream =
      "\rNORMAL    TEN\r\n\r\n\r\x0F\n\rCONDENSED SEVENTEEN\n\rCR\rOVER\x12\r\n\r\n\r\n\r\n\r\n\rNEXT";
  fs::path pdf = folder / "pitch.pdf";
  ASSERT_EQ(renderPdf(stream, 66, pdf), "");
  Word normal = wordAt(pdf, "NORMAL"), ten = wordAt(pdf, "TEN");
  Word condensed = wordAt(pdf, "CONDENSED"), seventeen = wordAt(pdf, "SEVENTEEN");
  Word next = wordAt(pdf, "NEXT"), over = wordAt(pdf, "OVER");
  EXPECT_NEAR(normal.x, 18.0, 0.5);  // a quarter-inch margin
  EXPECT_NEAR(ten.x - normal.x, 10 * 72.0 / 10, 0.5);
  EXPECT_NEAR(seventeen.x - condensed.x, 10 * 72.0 / 17, 0.5);
  EXPECT_NEAR(condensed.x, normal.x, 0.5);
  EXPECT_NEAR(over.x, normal.x, 0.5) << "CR returns to column 1";
  EXPECT_NEAR(condensed.y - normal.y, 3 * 12.0, 0.5);
  EXPECT_NEAR(next.y - normal.y, 9 * 12.0, 0.5);
}

TEST_F(PrinterTest, ThePdfShowsThePcCharacterSet) {
  fs::path pdf = folder / "glyphs.pdf";
  ASSERT_EQ(renderPdf("\r\xC4\xC4\xC4 caf\x82 \xAB\r\n\r", 66, pdf), "");
  std::vector<std::string> pages = pdfPages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("─── café ½"), std::string::npos) << pages[0];
}

// The DC2 that a stopped condensed report ends with moves no paper: the PDF
// has the report's one page and no more.
TEST_F(PrinterTest, AStoppedCondensedReportDrawsNoExtraPage) {
  MemoryPrinter memory;
  Platform platform{t.screen, t.keyboard, t.speaker, t.clock, memory};
  {
    Report report(platform, {"STOPPED", Band{Line{text(1, SI)}, Line{text(1, "CONDENSED HEADING")}}, 60});
    report.print(Band{Line{text(1, "LINE 1")}});
    t.keyboard.push(key::CtrlEsc);
    report.checkStopKey();
  }
  const std::string& bytes = memory.jobs.at(0).bytes;
  ASSERT_EQ(bytes.back(), '\x12');
  fs::path pdf = folder / "stopped.pdf";
  ASSERT_EQ(renderPdf(bytes, memory.jobs[0].pageLength, pdf), "");
  EXPECT_NE(run({"pdfinfo", pdf.string()}).find("Pages:           1\n"), std::string::npos);
}

TEST_F(PrinterTest, AnEmptyStreamIsOneBlankPage) {
  fs::path pdf = folder / "empty.pdf";
  ASSERT_EQ(renderPdf("", 60, pdf), "");
  EXPECT_NE(run({"pdfinfo", pdf.string()}).find("Pages:           1\n"), std::string::npos);
  EXPECT_NE(renderPdf("x", 66, folder / "no/such/folder/x.pdf"), "");
}

TEST_F(PrinterTest, TheSpoolPdfReadsLikeThePrintedPage) {
  auto printer = printerFromSetting("pdf:" + folder.string(), folder, t.clock);
  printReport(*printer, "NAMLST", 2);
  fs::path pdf = folder / "20260307-093000-NAMLST.pdf";
  std::vector<std::string> pages = pdfPages(pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(wordsByLine(pages[0]).at(0), "LISTING NAMLST 3/07/26") << pages[0];
  EXPECT_NE(pages[0].find("LINE 54"), std::string::npos);
  EXPECT_NE(pages[1].find("LINE 108"), std::string::npos);
  EXPECT_NE(run({"pdfinfo", pdf.string()}).find("Page size:       612 x 792 pts (letter)"), std::string::npos);
}

}  // namespace
}  // namespace kostra
