// kostra print REPORT: one report or listing, chosen as its prompt would
// choose it, printed by the same procedure the screens call.

#include <algorithm>
#include <iostream>
#include <string>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "platform/printer/pipe_printer.h"
#include "reports/menus/printout.h"
#include "reports/menus/report_table.h"
#include "run/cost_types.h"

namespace kostra::tools {
namespace {

// Returns the entry that reportByToolName points to, not a copy; an unknown name is a usage error.
const ReportEntry& reportNamed(const std::string& name) {
  if (const ReportEntry* r = reportByToolName(name)) return *r;
  throw usageError("there is no report '" + name + "'");
}

// An option is given exactly when the report uses it.
void requireOption(const Arguments& a, const ReportEntry& r, const std::string& option, bool used) {
  if (used && !a.value(option)) throw usageError(std::string(r.toolName) + " needs " + option);
  if (!used && a.value(option)) throw usageError(std::string(r.toolName) + " takes no " + option);
}

// A destination as KOSTRA_PRINTER takes it; the program would quietly print a
// wrong one to the spool folder, a command line says so.
void checkDestination(const std::string& destination) {
  // The first colon divides the kind from the rest, so file:a:b keeps a:b as its path. Without a
  // colon the whole text becomes the kind and the rest is empty.
  const size_t colon = destination.find(':');
  const std::string kind = destination.substr(0, colon), rest = colon == std::string::npos ? "" : destination.substr(colon + 1);
  const bool known = kind == "file" || kind == "pipe" || kind == "pdf" || kind == "dir";
  if (!known || colon == std::string::npos)
    throw usageError("--to '" + destination + "' is not a destination: file:PATH, pipe:COMMAND, pdf:DIR or dir:DIR");
  // For a pipe the test is whether splitCommand finds a word, for the other kinds whether any text
  // follows the colon.
  if (kind == "pipe" ? splitCommand(rest).empty() : rest.empty())
    throw usageError("--to '" + destination + "' names no " + (kind == "pipe" ? "command" : "path"));
}

// Printer failures go to the error log only; a tool says so and fails.
void throwIfLogged(ErrorLogWatch& log, const std::string& what) {
  const std::string added = log.added();
  if (!added.empty()) throw ToolError(what + ":\n" + added);
}

// A printout that cannot be final is printed only as a draft.
void refuseUnlessDraft(const ReportEntry& r, const std::vector<std::string>& problems, bool draft) {
  if (problems.empty() || draft) return;
  for (const std::string& p : problems) std::cerr << r.toolName << ": " << pcToUtf8(p) << "\n";
  throw ToolError(std::to_string(problems.size()) + (problems.size() == 1 ? " problem keeps" : " problems keep") +
                  " the " + r.toolName + " from being final; nothing was printed (--draft prints it marked DRAFT)");
}

// The help, with a line for each report of the table.
const std::string& printUsageText() {
  static const std::string text = [] {
    std::string t =
    "Usage: kostra print REPORT [options]\n"
    "\n"
    "Prints a report or a listing without the screens, from the data files in the\n"
    "current directory, exactly as the reports menu or the file listings menu\n"
    "prints it on the same day.\n"
    "\n"
    "Reports:\n";
    for (const ReportEntry& r : reportTable()) {
      std::string name = r.toolName;
      name.resize(std::max<size_t>(name.size() + 1, 15), ' ');
      const std::string letters = r.type == TypeAsked::LineType ? lineTypeLetters() : costTypeLetters();
      t += "  " + name + withLetters(r.toolHelp, letters) + "\n";
    }
    return t +
    "\n"
    "Options:\n"
    "  --estimate N   the estimate number; --company C and --customer U likewise.\n"
    "                 A company number shared by several companies takes the\n"
    "                 first of them in the list.\n"
    "  --type T       the type letter\n"
    "  --draft        print a bid form that cannot be final yet, marked DRAFT\n"
    "                 on every page (without it, such a form is refused and\n"
    "                 what keeps it from being final is listed)\n"
    "  --threshold F  the subcontractor listing's least share of the total bid,\n"
    "                 a fraction (0.005, half a per cent, without it)\n"
    "  --to DEST      where to print, as KOSTRA_PRINTER takes it: file:PATH,\n"
    "                 pipe:COMMAND ARGS, pdf:DIR or dir:DIR (pdf:FILE.pdf writes\n"
    "                 that one file; file:/dev/stdout writes the printer bytes to\n"
    "                 standard output). Without it, KOSTRA_PRINTER decides, as in\n"
    "                 the program.\n"
    "\n"
    "Done, it writes the path of each file it made (the .prn and .pdf of a\n"
    "folder destination, the one PDF file) on standard output, one a line.\n";
  }();
  return text;
}

// A share of the total bid as a fraction from 0 to 1: 0.005 is half a per cent.
double shareOf(const std::string& given) {
  char* end = nullptr;
  const double v = std::strtod(given.c_str(), &end);
  if (given.empty() || *end != '\0' || !(v >= 0 && v <= 1))
    throw usageError("--threshold '" + given + "' is not a fraction from 0 to 1 (0.005 is half a per cent)");
  return v;
}

}  // namespace

// Set during static initialisation, so the report table and the letter lists that printUsageText
// reads must be usable by then.
const char* const PrintUsage = printUsageText().c_str();

int runPrint(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate", "--type", "--company", "--customer", "--to", "--threshold"}, {"--draft"}});
  if (a.helpAsked()) {
    std::cout << PrintUsage;
    return 0;
  }
  if (a.positional().size() != 1) throw usageError("name one report");
  const ReportEntry& r = reportNamed(a.positional()[0]);
  requireOption(a, r, "--estimate", r.ofEstimate);
  requireOption(a, r, "--type", r.type != TypeAsked::None);
  requireOption(a, r, "--company", r.quotation);
  requireOption(a, r, "--customer", r.quotation);
  if (a.flag("--draft") && !r.refusals) throw usageError(std::string(r.toolName) + " takes no --draft");
  if (!r.takesThreshold && a.value("--threshold")) throw usageError(std::string(r.toolName) + " takes no --threshold");
  const std::optional<std::string> to = a.value("--to");
  if (to) checkDestination(*to);
  std::string type;
  if (r.type == TypeAsked::CostType) type = typeLetter(*a.value("--type"), costTypeLetters(), "--type");
  if (r.type == TypeAsked::LineType) type = typeLetter(*a.value("--type"), lineTypeLetters(), "--type");

  const std::filesystem::path folder = std::filesystem::current_path();
  ErrorLogWatch log(folder);
  ToolRun run(folder, to);
  if (const std::string added = log.added(); !added.empty()) std::cerr << added;  // as the program, it prints on
  run.openToRead();

  Kostra& k = run.k();
  namePrintouts(k);
  if (r.promptResets) r.promptResets(k);
  if (r.ofEstimate) chooseEstimate(k, *a.value("--estimate"));
  if (r.quotation) {
    chooseCompany(k, *a.value("--company"));
    chooseCustomer(k, *a.value("--customer"));
  }
  if (r.type == TypeAsked::CostType) k.SELTYPE = type;
  if (r.type == TypeAsked::LineType) k.LSTTYPE = type;
  if (r.refusals) refuseUnlessDraft(r, r.refusals(k), a.flag("--draft"));
  k.draftPrintout = a.flag("--draft");
  if (const std::optional<std::string> share = a.value("--threshold")) k.subcontractorShare = shareOf(*share);
  r.procedure(k);
  throwIfLogged(log, "the printer destination failed");
  // Where the error log cannot be written (a read-only folder) the failure is said here.
  if (const std::optional<PrintOutcome>& done = k.platform.printer.lastOutcome; done && !done->unlogged.empty())
    throw ToolError("the printer destination failed: " + done->unlogged +
                    " (--to pdf:DIR prints into a folder elsewhere)");
  // A script learns the names the files took.
  if (const std::optional<PrintOutcome>& done = k.platform.printer.lastOutcome)
    for (const std::string& file : done->files) std::cout << file << "\n";
  return 0;
}

}  // namespace kostra::tools
