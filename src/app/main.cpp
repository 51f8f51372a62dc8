// kostra: the estimating program. Started without arguments it runs the
// screens on the terminal, with its data files in the current directory; its
// first argument may name one of the command-line tools instead.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/tools/tools.h"
#include "platform/error_log.h"
#include "platform/printer/printer_destination.h"
#include "platform/terminal/system_clock.h"
#include "platform/terminal/terminal.h"
#include "screen/stop_box.h"

namespace {

constexpr int ExitHalt = 3;
constexpr int ExitUsage = 2;

const char* const kUsage =
    "Usage: kostra [--help | --version]\n"
    "       kostra print | export | import | check ...\n"
    "\n"
    "Runs the KOSTRA estimating program on this terminal. The data files\n"
    "(BDMASTER.DAT, ESTIMATE.DAT, CODATA.DAT, BIDNAMES.DAT, CUSTMRS.DAT and\n"
    "their key files) are kept in the current directory and created there on\n"
    "the first run.\n"
    "\n"
    "Printouts go where KOSTRA_PRINTER says:\n"
    "  (unset)          the folder PRINTOUT here: a .prn and a .pdf per report\n"
    "  file:PATH        the raw bytes appended to PATH (a printer device works too)\n"
    "  pipe:COMMAND     the raw bytes to a command's standard input, e.g. pipe:lp -o raw\n"
    "  pdf:DIR          only the PDF, into DIR\n"
    "  dir:DIR          the .prn and the .pdf, into DIR\n"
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
  try {
    terminal = openTerminal(screen);
  } catch (const TerminalError& e) {
    std::cerr << "kostra: " << e.what() << "\n";
    return 1;
  }
  screen.setPresenter([&terminal] { terminal->render(); });
  std::unique_ptr<Printer> printer = printerFromEnvironment(folder, clock);
  Platform platform{screen, terminal->keyboard(), terminal->speaker(), clock, *printer};

  auto failWith = [&](const std::string& report, int status) {
    screen.setPresenter(nullptr);
    terminal.reset();
    restoreTerminal();
    std::cerr << "kostra: " << report << "\n";
    appendToErrorLog(folder, report, clock.now());
    return status;
  };
  try {
    Kostra k(platform, folder);
    KOSTRA(k);
  } catch (const EndProgram&) {
    // Ended from the program-stop box: the files are closed on the way out.
  } catch (const Halt& h) {
    return failWith(h.report(), ExitHalt);
  } catch (const std::exception& e) {
    return failWith(std::string("ERROR: ") + e.what(), ExitHalt);
  }
  screen.setPresenter(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
    return ExitUsage;
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  if (ec) {
    std::cerr << "kostra: cannot use the current directory: " << ec.message() << "\n";
    return 1;
  }
  return runProgram(folder);
}
