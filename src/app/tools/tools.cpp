/*
 * Holds the table of the command-line tools and runs the one that a command line names. Lookup,
 * the program's --help summary and the manual pages are all drawn from this table, so its order is
 * the order users see. runTool finds the entry, passes the remaining words to its function and
 * turns the exceptions that come out into a message on standard error and an exit status. The
 * summary text is put together once at start-up and kept for the whole run.
 */
#include "app/tools/tools.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/exit_report.h"
#include "app/tools/progress.h"
#include "app/tools/tool_error.h"
#include "data/keyed_file.h"
#include "estimates/seal_file.h"
#include "platform/error_log.h"
#include "platform/terminal/system_clock.h"

namespace kostra::tools {
namespace {

// Every tool: how it is called and what it does, as the program's --help
// lists them in this order, what runs it and its own --help.
const Tool Tools[] = {
    {"print", nullptr, "print REPORT [options]", "print a report or listing without the screens", runPrint,
     &PrintUsage},
    {"export", nullptr, "export FILE --csv [--out PATH]",
     "write master, names, companies, customers or\none estimate's items as CSV", runExport, &ExportUsage,
     "(kostra export bidform --estimate N (--csv | --json) [--draft]: the owner's bid form)"},
    {"import", nullptr, "import master --csv PATH [--replace-existing]", "add (or change) master items from CSV",
     runImport, &ImportUsage},
    {"import", "estimate", "import estimate --estimate N --csv PATH [--replace-existing]",
     "add (or change) an estimate's lines from CSV", runImportEstimate, &ImportEstimateUsage},
    {"import", "schedule", "import schedule --estimate N --csv PATH [--step S] [--apply]",
     "an owner's bid schedule as bid items, kept as\nthe owner wrote it; again: an addendum", runImportSchedule,
     &ImportScheduleUsage, "(exports and imports take --delimiter , ; or tab and --decimal-comma)"},
    {"check", nullptr, "check [--repair]", "look at the data files and key files, and mend them", runCheck,
     &CheckUsage},
    {"totals", nullptr, "totals --estimate N [--csv | --json]", "the figures of the main estimate's totals block",
     runTotals, &TotalsUsage},
    {"results", nullptr, "results add ... | import --csv PATH | list [--owner O] [--csv]",
     "bid results: lettings, our rank, win rate; the\ncost at bid time from the estimate's seal", runResults, &ResultsUsage},
    {"compare", nullptr, "compare --estimate A (--with B | --as-of TIME) [--csv | --json]",
     "what changed between two versions of an estimate", runCompare, &CompareUsage},
    {"copy", nullptr, "copy estimate --from A --to B [--name TEXT]", "make a new estimate B from estimate A", runCopy,
     &CopyUsage},
    {"reprice", nullptr, "reprice --estimate N [--type T]... [--dry-run] [--csv]",
     "bring an estimate's amounts up to the master file", runReprice, &RepriceUsage},
    {"db", nullptr, "db init | load FOLDER | dump FOLDER",
     "the shared database KOSTRA_DATABASE names: make\nits tables, fill them from a folder, write them out", runDb,
     &DbUsage},
    {"spread", nullptr, "spread --estimate N (--markup P | --bid T) [--lock ITEM]... [--remainder ITEM] [--apply] [--csv]",
     "set the bid items' prices from the costs (balanced bid)", runSpread, &SpreadUsage},
    {"history", nullptr, "history [--estimate N] [--since TIME] [--csv]",
     "every change kept in the history, field by field", runHistory, &HistoryUsage},
    {"restore", nullptr, "restore --estimate N --as-of TIME --as M",
     "estimate N as it was at TIME, as the new estimate M", runRestore, &RestoreUsage},
    {"seal", nullptr, "seal --estimate N [--company C --customer U] [--out FILE]",
     "a seal of the estimate's records and printouts", runSeal, &SealUsage},
    {"verify", nullptr, "verify SEALFILE", "whether a sealed estimate is unchanged", runVerify, &VerifyUsage},
    {"alternates", nullptr, "alternates --estimate N [--csv | --json] | link ... | unlink ...",
     "a base estimate's additive and deductive alternates:\nthe bid summary, linking and unlinking", runAlternates,
     &AlternatesUsage},
    {"crew", nullptr, "crew list | show C | apply --estimate N --crew C ...",
     "crews, and the quantities of the lines they own\n(apply: --item I --per-shift U --hours H, or\n--all-items; --dry-run)",
     runCrew, &CrewUsage},
    {"crews", nullptr, "crews import --csv PATH | export --csv", "the crews and their members as CSV", runCrews,
     &CrewsUsage},
    {"quotes", nullptr, "quotes --estimate N [--csv]", "an estimate's subcontractor and supplier quotes, leveled",
     runQuotes, &QuotesUsage},
    {"quotes", "import", "quotes import --estimate N --csv PATH", "add an estimate's quotes from CSV",
     runQuotesImport, &QuotesImportUsage},
    {"quotes", "carry", "quotes carry --estimate N --item I --order O --vendor V [--dry-run]",
     "carry a quote's leveled price into the lines it covers", runQuotesCarry, &QuotesCarryUsage},
};

// Looks at the verb alone. Several entries may share one, as the import tools do, and the first is
// returned, so this answers whether a verb exists and not which tool to run.
const Tool* toolNamed(std::string_view word) {
  for (const Tool& t : Tools)
    if (word == t.name) return &t;
  return nullptr;
}

// The tool of the verb and its object where there is one (kostra import
// estimate), else the verb's tool without an object.
const Tool* toolFor(const std::vector<std::string_view>& words) {
  // Two passes let an entry with an object win wherever it stands in the table. "import estimate"
  // is found in the first pass. "import master" matches no object there, so the second pass gives
  // the plain import tool. `words` must not be empty, which runTool checks beforehand.
  for (const Tool& t : Tools)
    if (words[0] == t.name && t.object && words.size() > 1 && words[1] == t.object) return &t;
  for (const Tool& t : Tools)
    if (words[0] == t.name && !t.object) return &t;
  return nullptr;
}

// The summary's second column starts here; a call too long for the first
// column has its summary on the next line.
constexpr size_t SummaryColumn = 36;

// Lays out one tool for the --help list. The lead "  kostra " takes 9 characters, so a synopsis of
// up to 26 leaves room for its summary on the same line. "check [--repair]" makes 25 characters in
// all and is padded with 11 spaces to 36.
std::string summaryOf(const Tool& t) {
  std::string out = "  kostra " + std::string(t.synopsis);
  // The comparison is strict so that at least one space parts the two columns. A call of exactly
  // 36 characters already moves its summary to the next line.
  if (out.size() < SummaryColumn) out.resize(SummaryColumn, ' ');
  else out += "\n" + std::string(SummaryColumn, ' ');
  for (char c : std::string_view(t.summary)) {
    out += c;
    // Later lines of a summary are indented to the same column, so the table's texts need only a
    // bare line break.
    if (c == '\n') out += std::string(SummaryColumn, ' ');
  }
  out += "\n";
  // The note gets a line of its own, indented by two and not set in the summary column.
  if (t.note) out += "  " + std::string(t.note) + "\n";
  return out;
}

const std::string& toolsSummaryText() {
  // Built on the first call and not changed afterwards, so pointers into the text stay valid.
  // ToolsSummary relies on this.
  static const std::string text = [] {
    std::string t = "Tools (each with --help):\n";
    for (const Tool& tool : Tools) t += summaryOf(tool);
    return t + "Exit status: 0 done, 1 refused or failed, 2 wrong usage, 3 halted by a file error.\n";
  }();
  return text;
}

// A halt of the keyed-file layer: reported as the program reports it.
int halted(const Halt& h) {
  // The message goes out before the log is tried, so the user sees the halt even when the log
  // cannot be written.
  std::cerr << "kostra: " << h.report() << "\n" << adviceFor(h.code, 0);
  std::error_code ec;
  // The error_code form does not throw when the current folder cannot be found. The log entry is
  // then left out, and the status is 3 all the same.
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  SystemClock clock;
  if (!ec) appendToErrorLog(folder, h.report(), clock.now());
  return ExitHalt;
}

}  // namespace

// Points into the static string above, so it needs no copy. It is filled during start-up, and
// since the order of that between source files is not fixed, a static initialiser elsewhere must
// not count on it.
const char* const ToolsSummary = toolsSummaryText().c_str();

// The span refers to the static table itself, so it stays valid for the whole run.
std::span<const Tool> toolTable() { return Tools; }

std::vector<ToolPage> toolPages() {
  std::vector<ToolPage> pages;
  // The table holds the address of each usage pointer, and the pointer is read only here, at the
  // call. The table therefore does not depend on the usage texts of other source files being set
  // before it.
  for (const Tool& t : Tools) pages.push_back({std::string(t.name) + (t.object ? std::string(" ") + t.object : ""), *t.usage});
  return pages;
}

// Only the verb counts: "import" followed by an unknown object is still a tool command, and
// runTool then gives it to the plain import tool.
bool isToolCommand(std::string_view word) { return toolNamed(word) != nullptr; }

// The handlers are tried from top to bottom, so std::exception has to stay last. ToolError and
// filesystem_error derive from it, and placed below it they would end with status 3 instead of
// their own.
int runTool(const std::vector<std::string_view>& words) {
  const Tool* tool = words.empty() ? nullptr : toolFor(words);
  // Nothing is printed for an empty or unknown command. The caller learns of it from status 2
  // alone.
  if (!tool) return ExitUsage;
  // Only the verb is dropped. For "quotes carry --item 3" the tool is given "carry", "--item" and
  // "3", so the object is still the first word.
  const std::vector<std::string_view> rest(words.begin() + 1, words.end());
  try {
    return tool->run(rest);
  } catch (const ToolError& e) {
    clearProgressLine();
    std::cerr << "kostra " << tool->name << ": " << e.what() << "\n";
    // The hint is for wrong usage only. It names the object too, as in "kostra import estimate
    // --help", because that tool has a help text of its own.
    if (e.status == ExitUsage)
      std::cerr << "(kostra " << tool->name << (tool->object ? std::string(" ") + tool->object : "")
                << " --help shows how to use it)\n";
    return e.status;
  } catch (const SealError& e) {
    // A seal that cannot be read or trusted refuses the work, as a ToolError does.
    clearProgressLine();
    std::cerr << "kostra " << tool->name << ": " << e.what() << "\n";
    return ExitFailure;
  } catch (const Halt& h) {
    // Differs from the other handlers in that the report also goes to the error log of the current
    // folder.
    return halted(h);
  } catch (const std::filesystem::filesystem_error& e) {
    // Counts as failed work with status 1, whereas an unforeseen exception below ends with 3.
    std::cerr << "kostra " << tool->name << ": " << e.what() << "\n";
    return ExitFailure;
  } catch (const std::exception& e) {
    // The word ERROR sets these apart from refusals. NoKeyboard's logic_error arrives here, for
    // example.
    std::cerr << "kostra " << tool->name << ": ERROR: " << e.what() << "\n";
    return ExitHalt;
  }
}

}  // namespace kostra::tools
