// kostra print REPORT: one report or listing, chosen as its prompt would
// choose it, printed by the same procedure the screens call.

#include <iostream>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "platform/printer/pipe_printer.h"
#include "reports/menus/printout.h"
#include "reports/procedures/costs_by_type.h"
#include "reports/procedures/item_reports.h"
#include "reports/procedures/listings.h"
#include "reports/procedures/main_estimate.h"

namespace kostra::tools {
namespace {

// The type a report is printed for, and where its prompt keeps it.
enum class TypeChoice {
  None,
  CostType,    // E L M O S, in SELTYPE (TYPLKUP3, TYPLKUP4)
  MasterType,  // B E L M O S, in LSTTYPE (TMASLST)
};

struct ReportChoice {
  const char* name;
  bool estimate;
  TypeChoice type;
  bool quotation;  // a company and a customer as well
  void (*prompt)(Kostra&);  // what the prompt clears when its window opens
  void (*report)(Kostra&);
};

void clearTypeTotals(Kostra& k) {
  k.ETOTAL = 0;
  k.LTOTAL = 0;
  k.MTOTAL = 0;
  k.OTOTAL = 0;
  k.STOTAL = 0;
}
void clearTypeApplied(Kostra& k) { k.TYPAPPLIED = 0; }
void nothing(Kostra&) {}

// Each report with what its prompt chooses: an estimate, a type, a company
// and a customer.
constexpr ReportChoice Reports[] = {
    {"main-estimate", true, TypeChoice::None, false, clearTypeTotals, ALESTR},      // TYPLKUP2
    {"bid-items", true, TypeChoice::None, false, nothing, BDONLY},                  // ESTFILT2
    {"costs-by-type", true, TypeChoice::CostType, false, clearTypeApplied, CTYRPT},  // TYPLKUP3
    {"list-by-master", true, TypeChoice::CostType, false, nothing, ESTMLIST},       // TYPLKUP4
    {"full-listing", true, TypeChoice::None, false, nothing, PRESTM},               // ESTFILT4
    {"quote", true, TypeChoice::None, true, nothing, QUOTE},                        // QTEDATA
    {"names", false, TypeChoice::None, false, nothing, NAMLST},
    {"master", false, TypeChoice::None, false, nothing, FMASLST},
    {"master-by-type", false, TypeChoice::MasterType, false, nothing, PTMASLST},    // TMASLST
    {"companies", false, TypeChoice::None, false, nothing, CODLST},
    {"customers", false, TypeChoice::None, false, nothing, CUSTRPT},
};

const ReportChoice& reportNamed(const std::string& name) {
  for (const ReportChoice& r : Reports)
    if (name == r.name) return r;
  throw usageError("there is no report '" + name + "'");
}

// An option is given exactly when the report uses it.
void requireOption(const Arguments& a, const ReportChoice& r, const std::string& option, bool used) {
  if (used && !a.value(option)) throw usageError(std::string(r.name) + " needs " + option);
  if (!used && a.value(option)) throw usageError(std::string(r.name) + " takes no " + option);
}

// A destination as KOSTRA_PRINTER takes it; the program would quietly print a
// wrong one to the spool folder, a command line says so.
void checkDestination(const std::string& destination) {
  const size_t colon = destination.find(':');
  const std::string kind = destination.substr(0, colon), rest = colon == std::string::npos ? "" : destination.substr(colon + 1);
  const bool known = kind == "file" || kind == "pipe" || kind == "pdf" || kind == "dir";
  if (!known || colon == std::string::npos)
    throw usageError("--to '" + destination + "' is not a destination: file:PATH, pipe:COMMAND, pdf:DIR or dir:DIR");
  if (kind == "pipe" ? splitCommand(rest).empty() : rest.empty())
    throw usageError("--to '" + destination + "' names no " + (kind == "pipe" ? "command" : "path"));
}

// Printer failures go to the error log only; a tool says so and fails.
void throwIfLogged(ErrorLogWatch& log, const std::string& what) {
  const std::string added = log.added();
  if (!added.empty()) throw ToolError(what + ":\n" + added);
}

}  // namespace

const char* const PrintUsage =
    "Usage: kostra print REPORT [options]\n"
    "\n"
    "Prints a report or a listing without the screens, from the data files in the\n"
    "current directory, exactly as the reports menu or the file listings menu\n"
    "prints it on the same day.\n"
    "\n"
    "Reports:\n"
    "  main-estimate  --estimate N            the main estimate\n"
    "  bid-items      --estimate N            the bid items\n"
    "  costs-by-type  --estimate N --type T   the costs of type T (E L M O S)\n"
    "  list-by-master --estimate N --type T   the lines of type T by master number\n"
    "  full-listing   --estimate N            every line of the estimate\n"
    "  quote          --estimate N --company C --customer U   the quotation\n"
    "  names                                  the estimate names listing\n"
    "  master                                 the full master list\n"
    "  master-by-type --type T                the master list of type T (B E L M O S)\n"
    "  companies                              the company data listing\n"
    "  customers                              the customer listing\n"
    "\n"
    "Options:\n"
    "  --estimate N   the estimate number; --company C and --customer U likewise.\n"
    "                 A company number shared by several companies takes the\n"
    "                 first of them in the list.\n"
    "  --type T       the type letter\n"
    "  --to DEST      where to print, as KOSTRA_PRINTER takes it: file:PATH,\n"
    "                 pipe:COMMAND ARGS, pdf:DIR or dir:DIR (pdf:FILE.pdf writes\n"
    "                 that one file; file:/dev/stdout writes the printer bytes to\n"
    "                 standard output). Without it, KOSTRA_PRINTER decides, as in\n"
    "                 the program.\n"
    "\n"
    "Done, it writes the path of each file it made (the .prn and .pdf of a\n"
    "folder destination, the one PDF file) on standard output, one a line.\n";

int runPrint(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate", "--type", "--company", "--customer", "--to"}, {}});
  if (a.helpAsked()) {
    std::cout << PrintUsage;
    return 0;
  }
  if (a.positional().size() != 1) throw usageError("name one report");
  const ReportChoice& r = reportNamed(a.positional()[0]);
  requireOption(a, r, "--estimate", r.estimate);
  requireOption(a, r, "--type", r.type != TypeChoice::None);
  requireOption(a, r, "--company", r.quotation);
  requireOption(a, r, "--customer", r.quotation);
  const std::optional<std::string> to = a.value("--to");
  if (to) checkDestination(*to);
  std::string type;
  if (r.type == TypeChoice::CostType) type = typeLetter(*a.value("--type"), "ELMOS", "--type");
  if (r.type == TypeChoice::MasterType) type = typeLetter(*a.value("--type"), "BELMOS", "--type");

  const std::filesystem::path folder = std::filesystem::current_path();
  ErrorLogWatch log(folder);
  ToolRun run(folder, to);
  if (const std::string added = log.added(); !added.empty()) std::cerr << added;  // as the program, it prints on
  run.openToRead();

  Kostra& k = run.k();
  namePrintouts(k);
  r.prompt(k);
  if (r.estimate) chooseEstimate(k, *a.value("--estimate"));
  if (r.quotation) {
    chooseCompany(k, *a.value("--company"));
    chooseCustomer(k, *a.value("--customer"));
  }
  if (r.type == TypeChoice::CostType) k.SELTYPE = type;
  if (r.type == TypeChoice::MasterType) k.LSTTYPE = type;
  r.report(k);
  throwIfLogged(log, "the printer destination failed");
  // A script learns the names the files took.
  if (const std::optional<PrintOutcome>& done = k.platform.printer.lastOutcome)
    for (const std::string& file : done->files) std::cout << file << "\n";
  return 0;
}

}  // namespace kostra::tools
