#include "app/tools/tools.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/exit_report.h"
#include "app/tools/tool_error.h"
#include "data/keyed_file.h"
#include "platform/error_log.h"
#include "platform/terminal/system_clock.h"

namespace kostra::tools {
namespace {

// A tool is named by its first word, or by its first two where one verb
// has a tool for each object (kostra import estimate).
struct Tool {
  const char* name;
  int (*run)(const std::vector<std::string_view>&);
  const char* const* usage;
  const char* object = nullptr;
};

const Tool Tools[] = {
    {"print", runPrint, &PrintUsage},
    {"export", runExport, &ExportUsage},
    {"import", runImportEstimate, &ImportEstimateUsage, "estimate"},
    {"import", runImport, &ImportUsage},
    {"check", runCheck, &CheckUsage},
    {"totals", runTotals, &TotalsUsage},
    {"copy", runCopy, &CopyUsage},
    {"reprice", runReprice, &RepriceUsage},
    {"db", runDb, &DbUsage},
    {"spread", runSpread, &SpreadUsage},
    {"history", runHistory, &HistoryUsage},
    {"restore", runRestore, &RestoreUsage},
    {"seal", runSeal, &SealUsage},
    {"verify", runVerify, &VerifyUsage},
    {"quotes", runQuotesImport, &QuotesImportUsage, "import"},
    {"quotes", runQuotesCarry, &QuotesCarryUsage, "carry"},
    {"quotes", runQuotes, &QuotesUsage},
};

const Tool* toolNamed(std::string_view word) {
  for (const Tool& t : Tools)
    if (word == t.name) return &t;
  return nullptr;
}

const Tool* toolFor(const std::vector<std::string_view>& words) {
  for (const Tool& t : Tools)
    if (words[0] == t.name && (!t.object || (words.size() > 1 && words[1] == t.object))) return &t;
  return nullptr;
}

// A halt of the keyed-file layer: reported as the program reports it.
int halted(const Halt& h) {
  std::cerr << "kostra: " << h.report() << "\n" << adviceFor(h.code, 0);
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  SystemClock clock;
  if (!ec) appendToErrorLog(folder, h.report(), clock.now());
  return ExitHalt;
}

}  // namespace

const char* const ToolsSummary =
    "Tools (each with --help):\n"
    "  kostra print REPORT [options]     print a report or listing without the screens\n"
    "  kostra export FILE --csv [--out PATH]\n"
    "                                    write master, names, companies, customers or\n"
    "                                    one estimate's items as CSV\n"
    "  kostra import master --csv PATH [--replace-existing]\n"
    "                                    add (or change) master items from CSV\n"
    "  kostra import estimate --estimate N --csv PATH [--replace-existing]\n"
    "                                    add (or change) an estimate's lines from CSV\n"
    "  (exports and imports take --delimiter , ; or tab and --decimal-comma)\n"
    "  kostra check [--repair]           look at the data files and key files, and mend them\n"
    "  kostra totals --estimate N [--csv | --json]\n"
    "                                    the figures of the main estimate's totals block\n"
    "  kostra copy estimate --from A --to B [--name TEXT]\n"
    "                                    make a new estimate B from estimate A\n"
    "  kostra reprice --estimate N [--type T]... [--dry-run] [--csv]\n"
    "                                    bring an estimate's amounts up to the master file\n"
    "  kostra db init | load FOLDER | dump FOLDER\n"
    "                                    the shared database KOSTRA_DATABASE names: make\n"
    "                                    its tables, fill them from a folder, write them out\n"
    "  kostra spread --estimate N (--markup P | --bid T) [--lock ITEM]... [--apply] [--csv]\n"
    "                                    set the bid items' prices from the costs (balanced bid)\n"
    "  kostra history [--estimate N] [--since TIME] [--csv]\n"
    "                                    every change kept in the history, field by field\n"
    "  kostra restore --estimate N --as-of TIME --as M\n"
    "                                    estimate N as it was at TIME, as the new estimate M\n"
    "  kostra seal --estimate N [--company C --customer U] [--out FILE]\n"
    "                                    a seal of the estimate's records and printouts\n"
    "  kostra verify SEALFILE            whether a sealed estimate is unchanged\n"
    "  kostra quotes --estimate N [--csv] | import --estimate N --csv PATH\n"
    "         | carry --estimate N --item I --order O --vendor V [--dry-run]\n"
    "                                    subcontractor and supplier quotes: list them\n"
    "                                    leveled, import them, carry one into the estimate\n"
    "Exit status: 0 done, 1 refused or failed, 2 wrong usage, 3 halted by a file error.\n";

bool isToolCommand(std::string_view word) { return toolNamed(word) != nullptr; }

int runTool(const std::vector<std::string_view>& words) {
  const Tool* tool = words.empty() ? nullptr : toolFor(words);
  if (!tool) return ExitUsage;
  const std::vector<std::string_view> rest(words.begin() + 1, words.end());
  try {
    return tool->run(rest);
  } catch (const ToolError& e) {
    std::cerr << "kostra " << tool->name << ": " << e.what() << "\n";
    if (e.status == ExitUsage)
      std::cerr << "(kostra " << tool->name << (tool->object ? std::string(" ") + tool->object : "")
                << " --help shows how to use it)\n";
    return e.status;
  } catch (const Halt& h) {
    return halted(h);
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "kostra " << tool->name << ": " << e.what() << "\n";
    return ExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "kostra " << tool->name << ": ERROR: " << e.what() << "\n";
    return ExitHalt;
  }
}

}  // namespace kostra::tools
