// kostra: the estimating program. Started without arguments it runs the
// screens on the terminal, with its data files in the current directory; its
// first argument may name one of the command-line tools instead.

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/database_setting.h"
#include "app/exit_report.h"
#include "app/tools/tools.h"
#include "data/network_fs.h"
#include "platform/error_log.h"
#include "platform/printer/printer_destination.h"
#include "platform/terminal/system_clock.h"
#include "platform/terminal/terminal.h"
#include "reports/menus/printout.h"
#include "screen/message_line.h"
#include "screen/stop_box.h"

namespace {

const char* const kUsage =
    "Usage: kostra [--help | --version]\n"
    "       kostra print | export | import | check ...\n"
    "\n"
    "Runs the KOSTRA estimating program on this terminal. The data files\n"
    "(BDMASTER.DAT, ESTIMATE.DAT, CODATA.DAT, BIDNAMES.DAT, CUSTMRS.DAT and\n"
    "their key files) are kept in the current directory and created there on\n"
    "the first run. With KOSTRA_DATABASE set to a PostgreSQL connection string\n"
    "(postgresql://HOST/DATABASE) they are the tables of that shared database.\n"
    "\n"
    "Printouts go where KOSTRA_PRINTER says:\n"
    "  (unset)          the folder PRINTOUT here: a .prn and a .pdf per report\n"
    "  file:PATH        the raw bytes appended to PATH (a printer device works too)\n"
    "  pipe:COMMAND     the raw bytes to a command's standard input, e.g. pipe:lp -o raw\n"
    "  pdf:DIR          only the PDF, into DIR\n"
    "  dir:DIR          the .prn and the .pdf, into DIR\n"
    "  pdf:FILE.pdf     the PDF as that one file, replaced by each report\n"
    "\n"
    "Exit status: 0 ended by the user, 1 could not start, 2 wrong usage,\n"
    "3 halted by a file error, 4 ended from the program-stop box.\n"
    "\n"
    "Options:\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n";

int runProgram(const std::filesystem::path& folder) {
  using namespace kostra;
  ScreenBuffer screen;
  SystemClock clock;
  std::unique_ptr<Terminal> terminal;
  // With a shared database the folder keeps only the error log and the printouts.
  std::unique_ptr<Database> database;
  try {
    database = databaseFromSetting();
  } catch (const DatabaseUnreachable& e) {
    std::cerr << "kostra: " << e.what() << "\n";
    return exit_status::CannotStart;
  }
  if (std::string why = database ? "" : sharedFolderRefusal(folder); !why.empty()) {
    std::cerr << "kostra: " << why << "\n";
    return exit_status::CannotStart;
  }
  try {
    terminal = openTerminal(screen);
  } catch (const TerminalError& e) {
    std::cerr << "kostra: " << e.what() << "\n";
    return exit_status::CannotStart;
  }
  screen.setPresenter([&terminal] { terminal->render(); });
  std::unique_ptr<Printer> printer = printerFromEnvironment(folder, clock);
  Platform platform{screen, terminal->keyboard(), terminal->speaker(), clock, *printer};

  // The terminal is put back before anything is said on it, and the data
  // files closed before the shell gets the folder back.
  std::optional<Kostra> k;
  auto endWith = [&](const std::string& logged, const std::string& said, int status) {
    k.reset();
    screen.setPresenter(nullptr);
    terminal.reset();
    restoreTerminal();
    std::cerr << said;
    appendToErrorLog(folder, logged, clock.now());
    return status;
  };
  try {
    k.emplace(platform, folder);
    if (database) {
      database->watchWaits(waitsOnMessageRow(screen));
      k->useDatabase(std::move(database));
    }
    namePrintouts(*k);
    KOSTRA(*k);
  } catch (const EndProgram& e) {
    // The box leaves the error state as it found it: it still names the error.
    const int code = k ? k->errors.code : 0, osError = k ? k->errors.osError : 0;
    return endWith("Ended from the program-stop box: " + e.message + " (in " + folder.string() + ")",
                   stopBoxEnding(e.message, code, osError, folder), exit_status::EndedFromStopBox);
  } catch (const Halt& h) {
    return endWith(h.report(), haltEnding(h.report(), h.code, folder), exit_status::Halted);
  } catch (const std::exception& e) {
    const std::string report = std::string("ERROR: ") + e.what();
    return endWith(report, haltEnding(report, 0, folder), exit_status::Halted);
  }
  k.reset();
  screen.setPresenter(nullptr);
  return exit_status::Done;
}

}  // namespace

int main(int argc, char** argv) {
  // A printer device or pipe whose reader went away, or a file past the size
  // limit, makes the write fail with an error the destination logs, instead
  // of ending the program with the terminal left raw.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && kostra::tools::isToolCommand(args[0])) return kostra::tools::runTool(args);
  if (!args.empty()) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << kUsage << kostra::tools::ToolsSummary;
      return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
      std::cout << "kostra " << kostra::ProgramVersion << "\n";
      return 0;
    }
    std::cerr << "kostra: unknown argument '" << args[0] << "'\n\n" << kUsage << kostra::tools::ToolsSummary;
    return kostra::exit_status::Usage;
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  if (ec) {
    std::cerr << "kostra: cannot use the current directory: " << ec.message() << "\n";
    return kostra::exit_status::CannotStart;
  }
  return runProgram(folder);
}
