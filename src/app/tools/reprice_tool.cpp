// kostra reprice --estimate N [--type T]... [--dry-run] [--csv]: an
// estimate's amounts brought up to the master file, as F6 in the estimate
// items list does; the change list on standard output.

#include <iostream>
#include <sstream>

#include "app/tools/progress.h"
#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "estimates/reprice.h"
#include "format/print_pattern.h"
#include "run/cost_types.h"

namespace kostra::tools {

namespace {

// Brings one estimate's line amounts up to the master file, or just lists what would change. The
// --type options are taken out of the command line first, the rest is parsed, and a plan is worked
// out for the chosen estimate. Unless it is a dry run or nothing changes, the plan is applied, and
// only then is it printed as a table or as CSV, so a failed reprice prints no change list. Both
// printers read the same plan and format amounts with the same two patterns.
constexpr const char* AmountPattern = "-######0.0000";
constexpr const char* ChangePattern = "-##########0.00";

// Leading blanks are dropped here so that each printer does its own aligning. If the text is all
// blanks, find_first_not_of gives npos; std::min turns that into the size, and substr then returns
// an empty string instead of throwing.
std::string number(double v, const char* pattern) {
  const std::string s = formatNumber(v, pattern);
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

// The --type options, taken out of the words (the option may be given
// again for each type); the letters chosen, the cost types when none is given.
std::string typesAsked(std::vector<std::string_view>& words) {
  std::string types;
  std::vector<std::string_view> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string given;
    if (words[i] == "--type") {
      if (i + 1 == words.size()) throw usageError("--type needs a value");
      given = std::string(words[++i]);
    } else if (words[i].starts_with("--type=")) {
      given = std::string(words[i].substr(7));
    } else {
      rest.push_back(words[i]);
      continue;
    }
    const std::string letter = typeLetter(given, repriceTypes(), "--type");
    // Each letter is kept once, in the order first given: options that resolve to X, B and X give
    // "XB".
    if (types.find(letter) == std::string::npos) types += letter;
  }
  // The caller's list is left without any --type, because the option lists runReprice hands to
  // Arguments do not name it.
  words = rest;
  return types.empty() ? defaultRepriceTypes() : types;
}

// A line whose master is missing keeps its old amount but gets empty cells for the new amount and
// the change, so its row still has all eight fields.
void printCsv(const RepricePlan& plan) {
  std::ostringstream out;
  out << csvRecord({"item", "order", "master", "type", "old amount", "new amount", "extension change", "status"});
  for (const RepriceLine& l : plan.lines)
    out << csvRecord({guardFormula(pcToUtf8(l.item)), std::to_string(l.order), guardFormula(pcToUtf8(l.master)),
                      pcToUtf8(l.type), number(l.oldAmount, AmountPattern),
                      l.masterMissing ? "" : number(l.newAmount, AmountPattern),
                      l.masterMissing ? "" : number(l.extensionChange, ChangePattern),
                      l.masterMissing ? "MASTER MISSING" : "changed"});
  // The total row reuses the amount columns: a cost going from 100 to 112.5 puts 100 under old
  // amount, 112.5 under new amount and 12.5 under extension change, with its label in the status
  // column.
  out << csvRecord({"", "", "", "", number(plan.costBefore, ChangePattern), number(plan.costAfter, ChangePattern),
                    number(plan.costAfter - plan.costBefore, ChangePattern), "TOTAL COST"});
  if (plan.bidAfter != plan.bidBefore)
    out << csvRecord({"", "", "", "", number(plan.bidBefore, ChangePattern), number(plan.bidAfter, ChangePattern),
                      number(plan.bidAfter - plan.bidBefore, ChangePattern), "TOTAL BID"});
  std::cout << out.str();
}

void printTable(const RepricePlan& plan) {
  std::ostringstream out;
  // Pads but never cuts: "7" at width 3, set right, becomes two blanks and a 7, while a value at
  // or over the width comes back whole and pushes the rest of its row along.
  auto cell = [](std::string s, size_t width, bool right) {
    if (s.size() >= width) return s;
    return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
  };
  out << "Item  Ord  Master  T    Old Amount    New Amount  Ext. Change\n";
  for (const RepriceLine& l : plan.lines) {
    out << cell(pcToUtf8(l.item), 4, false) << "  " << cell(std::to_string(l.order), 3, true) << "  "
        << cell(pcToUtf8(l.master), 6, false) << "  " << cell(pcToUtf8(l.type), 1, false) << "  "
        << cell(number(l.oldAmount, AmountPattern), 12, true) << "  ";
    if (l.masterMissing) out << "MASTER MISSING\n";
    else
      out << cell(number(l.newAmount, AmountPattern), 12, true) << "  "
          << cell(number(l.extensionChange, ChangePattern), 11, true) << "\n";
  }
  // A falling total brings its own minus sign, so only the plus is added here: 100 to 112.5 shows
  // a change of +12.50. An unchanged total gets a plus too.
  auto total = [&](const char* label, double before, double after) {
    out << label << ": " << number(before, ChangePattern) << " -> " << number(after, ChangePattern) << " ("
        << (after >= before ? "+" : "") << number(after - before, ChangePattern) << ")\n";
  };
  total("TOTAL COST", plan.costBefore, plan.costAfter);
  if (plan.bidAfter != plan.bidBefore) total("TOTAL BID", plan.bidBefore, plan.bidAfter);
  std::cout << out.str();
}

// Said with the change list when bid lines are repriced.
std::string bidWarning(bool dryRun) {
  return std::string("type ") + BidLetter + ": bid prices set by hand or by F7 " + (dryRun ? "would be" : "are") +
         " replaced by their master's amounts";
}

// The type letters come from the cost type table.
const std::string RepriceUsageText = withLetters(
    "Usage: kostra reprice --estimate N [--type T]... [--dry-run] [--csv]\n"
    "\n"
    "Brings the amounts of estimate N up to the master file of the current\n"
    "directory: every line of the chosen types whose master item exists takes\n"
    "its master's amount; description, unit and quantity stay as they are.\n"
    "Lines whose master no longer exists are listed as MASTER MISSING and left\n"
    "alone. The change list is printed: item, order, master, type, old and new\n"
    "amount and the change of the line's extension, then TOTAL COST before and\n"
    "after (and TOTAL BID when bid lines change). All lines change or none.\n"
    "Bid lines (type B) hold unit prices that may have been set by hand or by\n"
    "a balanced bid: they are repriced only when --type B is given.\n"
    "\n"
    "Options:\n"
    "  --estimate N   the estimate repriced\n"
    "  --type T       only lines of type T (one of {letters}); give it again\n"
    "                 for more types; without it the cost types, every type but B\n"
    "  --dry-run      print the change list and write nothing\n"
    "  --csv          the change list as CSV with a heading row\n",
    lineTypeLetters());

}  // namespace

// Points into RepriceUsageText, so that string must stay defined above it and unchanged. Both are
// set during static initialization; initializers in other source files must not read this pointer.
const char* const RepriceUsage = RepriceUsageText.c_str();

int runReprice(const std::vector<std::string_view>& given) {
  std::vector<std::string_view> words = given;
  const std::string types = typesAsked(words);
  Arguments a(words, {{"--estimate"}, {"--dry-run", "--csv"}});
  if (a.helpAsked()) {
    std::cout << RepriceUsage;
    return 0;
  }
  if (!a.positional().empty()) throw usageError("unexpected '" + a.positional()[0] + "'");
  const std::optional<std::string> estimate = a.value("--estimate");
  if (!estimate) throw usageError("say which estimate to reprice: --estimate N");

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse, !a.flag("--dry-run"));
  Kostra& k = run.k();
  chooseEstimate(k, *estimate);
  // The number comes from k.SELESTNO, not from the typed text, so chooseEstimate has to run first.
  const std::optional<RepricePlan> plan = planReprice(k, k.SELESTNO.text(), types);
  if (!plan) throw ToolError(k.errors.text.empty() ? "the estimate could not be read" : k.errors.text);
  if (!a.flag("--dry-run") && plan->changed() > 0) {
    Progress progress("repricing", "lines", plan->changed());
    const bool applied = applyReprice(k, *plan, [&](size_t n, size_t) { progress.at(n); });
    progress.clear();
    if (!applied) {
      // A refused reprice has two causes told apart here: an error set in k.errors means a file
      // operation failed, and no error means the data no longer matched the plan.
      if (!k.errors.ok()) throw ToolError(k.EST.messageName() + ": " + k.errors.text + "; nothing was repriced");
      throw ToolError("the estimate or a master price changed while the reprice was worked out; nothing was repriced");
    }
  }
  const bool dryRun = a.flag("--dry-run");
  if (a.flag("--csv")) printCsv(*plan);
  else printTable(*plan);
  // With --csv the warning goes to standard error, so that standard output holds nothing but CSV
  // records; with the table it follows the list.
  if (repricesBids(types)) (a.flag("--csv") ? std::cerr << "kostra reprice: " : std::cout) << bidWarning(dryRun) << "\n";
  std::cerr << "kostra reprice: estimate " << pcToUtf8(plan->estimateNo) << ": " << plan->changed()
            << (plan->changed() == 1 ? " line" : " lines") << (a.flag("--dry-run") ? " would change" : " changed")
            << ", " << plan->missing() << " with the master missing\n";
  return 0;
}

}  // namespace kostra::tools
