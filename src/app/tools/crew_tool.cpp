// kostra crew list|show|apply and kostra crews import|export: the crews and
// their members without the screens, and a crew's production applied to the
// items of an estimate, as F8 in the crews and items lists does.

#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/import_rows.h"
#include "app/tools/output_file.h"
#include "app/tools/pc_text.h"
#include "app/tools/progress.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/step.h"
#include "estimates/crews.h"
#include "format/print_pattern.h"

namespace kostra::tools {

namespace {

// Cuts the leading blanks of the formatted number, so that it can stand in a sentence or be
// aligned anew by cell(). A result of blanks alone gives npos, which std::min turns into the size:
// substr then returns an empty string instead of throwing.
std::string number(double v, const char* pattern) {
  const std::string s = formatNumber(v, pattern);
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

std::string lowerCase(std::string s) {
  // std::tolower is undefined for negative values other than EOF, and a char above 127 is negative
  // where char is signed, so the byte goes through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Pads and does not cut: a value as wide as the column or wider comes back whole and pushes the
// rest of its line to the right.
std::string cell(std::string s, size_t width, bool right) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

// A crew code given on the command line, as the crew form stores it.
std::string crewCode(const std::string& given, Kostra& k) { return keyNumber(given, k.CRW.CODE, "crew"); }

// Returns a crew or throws, so callers have no empty case to handle. A code that is not in the
// file and a read that failed both give an empty optional; k.errors.code tells them apart, and
// only the first is worded as a missing crew.
Crew crewNamed(Kostra& k, const std::string& given) {
  const std::string code = crewCode(given, k);
  std::optional<Crew> crew = readCrew(k, code);
  if (!crew && k.errors.code == err::RecordNotFound)
    throw ToolError("there is no crew " + pcToUtf8(code) + " in " + k.CRW.fileName());
  if (!crew) throw ToolError(k.CRW.messageName() + ": " + k.errors.text);
  return *crew;
}

// The option is read with the default dialect whatever the locale: 7.5 is taken, 7,5 and 1,000 are
// refused. Zero is refused too, because the units a shift are what count x hours is divided by.
double positiveNumber(const std::string& given, const char* option) {
  std::string problem;
  const std::optional<double> v = readNumberCell(given, CsvDialect{}, problem);
  if (!v) throw usageError(std::string(option) + " '" + visible(given) + "' " + problem);
  if (!(*v > 0)) throw usageError(std::string(option) + " must be more than 0");
  return *v;
}

// --- crew list, crew show -------------------------------------------------

int listCrews(Kostra& k, bool csv) {
  const std::vector<Crew> crews = readCrews(k);
  // An empty list is a valid answer, so a failed read can be told only from k.errors.
  if (!k.errors.ok()) throw ToolError(k.CRW.messageName() + ": " + k.errors.text);
  std::ostringstream out;
  if (csv) out << csvRecord({"crew", "description", "members"});
  else out << "Crew    Description                     Members\n";
  for (const Crew& c : crews) {
    // Code and description are free text, so guardFormula puts an apostrophe before one that
    // starts like a formula, and a spreadsheet shows it as text.
    if (csv)
      out << csvRecord({guardFormula(pcToUtf8(c.code)), guardFormula(pcToUtf8(c.description)), pcToUtf8(c.makeUp())});
    else
      out << cell(pcToUtf8(c.code), 6, false) << "  " << cell(pcToUtf8(c.description), 30, false) << "  "
          << pcToUtf8(c.makeUp()) << "\n";
  }
  std::cout << out.str();
  return 0;
}

int showCrew(const Crew& c, bool csv) {
  std::ostringstream out;
  if (csv) {
    out << csvRecord({"crew", "master", "type", "description", "unit", "count", "amount"});
    // A member whose master item is missing gets an empty amount, not a number, so that it cannot
    // be taken for an item that costs nothing. The table says MASTER MISSING in the description's
    // place.
    for (const CrewMember& m : c.members)
      out << csvRecord({guardFormula(pcToUtf8(c.code)), guardFormula(pcToUtf8(m.master)), pcToUtf8(m.type),
                        guardFormula(pcToUtf8(m.description)), guardFormula(pcToUtf8(m.unit)), numberCell(m.count),
                        m.masterMissing ? "" : numberCell(m.amount)});
  } else {
    out << "crew " << pcToUtf8(c.code) << "  " << pcToUtf8(c.description) << "\n";
    out << "Master  T  Description           Unit       Count      Amount\n";
    double hour = 0;
    for (const CrewMember& m : c.members) {
      out << cell(pcToUtf8(m.master), 6, false) << "  " << cell(pcToUtf8(m.type), 1, false) << "  "
          << cell(m.masterMissing ? "MASTER MISSING" : pcToUtf8(m.description), 20, false) << "  "
          << cell(pcToUtf8(m.unit), 4, false) << "  " << cell(number(m.count, "-######0.0000"), 10, true) << "  "
          << cell(number(m.amount, "-######0.0000"), 10, true) << "\n";
      // The crew's cost for an hour is the sum of count x amount: 5 labourers at 30.00 and 1
      // excavator at 80.00 give 150.00 + 80.00 = 230.00.
      hour += m.count * m.amount;
    }
    out << "crew hour at the master file's amounts, before burdens: " << number(hour, "-#########0.00") << "\n";
  }
  std::cout << out.str();
  return 0;
}

// --- crew apply -------------------------------------------------------------

void printPlans(const std::vector<CrewPlan>& plans, bool csv) {
  // The whole list is built in memory and printed at the end. A refused plan is one line or row
  // with its reason; the others give their lines, then the notes, and in the table the cost before
  // and after.
  std::ostringstream out;
  if (csv)
    out << csvRecord({"item", "order", "master", "type", "old quantity", "new quantity", "cost change", "status"});
  for (const CrewPlan& p : plans) {
    if (!csv) out << "item " << pcToUtf8(p.item) << ": " << pcToUtf8(p.refusal.empty() ? p.summary() : p.refusal) << "\n";
    // The empty cells keep the row at the eight columns of the heading, with the reason under
    // status.
    if (csv && !p.refusal.empty())
      out << csvRecord({guardFormula(pcToUtf8(p.item)), "", "", "", "", "", "", pcToUtf8(p.refusal)});
    if (!p.refusal.empty()) continue;
    if (!csv) out << "  Ord  Master  T  Old Quantity  New Quantity    Cost change\n";
    for (const CrewLine& l : p.lines) {
      // Quantities are per unit of the item, so the difference is multiplied by the item's
      // quantity and then by the line's amount. With 100 units, 0.5 becoming 0.4 and an amount of
      // 30, the change is 100 x -0.1 x 30 = -300.00.
      const double change = p.itemQuantity * (l.newQuantity - l.oldQuantity) * l.amount;
      if (csv)
        out << csvRecord({guardFormula(pcToUtf8(l.item)), std::to_string(l.order), guardFormula(pcToUtf8(l.master)),
                          pcToUtf8(l.type), numberCell(l.oldQuantity), numberCell(l.newQuantity),
                          number(change, "-##########0.00"), l.changes() ? "changed" : "unchanged"});
      else
        out << "  " << cell(std::to_string(l.order), 3, true) << "  " << cell(pcToUtf8(l.master), 6, false) << "  "
            << cell(pcToUtf8(l.type), 1, false) << "  " << cell(number(l.oldQuantity, "-#####0.0000"), 12, true)
            << "  " << cell(number(l.newQuantity, "-#####0.0000"), 12, true) << "  "
            << cell(number(change, "-##########0.00"), 13, true) << "\n";
    }
    // A note with order 0 is about a master that has no line in the item, so there is no order
    // number to print. With another order it is about a line that exists and is left alone.
    for (const CrewNote& n : p.notes) {
      if (csv)
        out << csvRecord({guardFormula(pcToUtf8(p.item)), n.order ? std::to_string(n.order) : "",
                          guardFormula(pcToUtf8(n.master)), "", "", "", "", n.order == 0 ? "no line" : "left alone"});
      else
        out << "  " << pcToUtf8(n.master) << ": " << lowerCase(n.text()) << "\n";
    }
    if (!csv)
      out << "  cost of the crew's lines before burdens: " << number(p.costBefore, "-##########0.00") << " -> "
          << number(p.costAfter, "-##########0.00") << "\n";
  }
  std::cout << out.str();
}

// Works in three stages: make the plans, print them and stop at a refusal, then write them all in
// one call. Nothing is written before the last stage, so whatever throws earlier leaves the
// estimate as it was.
int applyCrew(Kostra& k, const Arguments& a) {
  const std::optional<std::string> estimate = a.value("--estimate"), given = a.value("--crew");
  if (!estimate) throw usageError("say which estimate: --estimate N");
  if (!given) throw usageError("say which crew: --crew C");
  const bool all = a.flag("--all-items");
  // With --all-items the production comes from what is kept with each item, so an option that
  // gives one for a single item would contradict it and is refused rather than ignored.
  if (all && (a.has("--item") || a.has("--per-shift") || a.has("--hours") || a.has("--lines")))
    throw usageError("--all-items takes each item's own production: no --item, --per-shift, --hours or --lines");
  // The calls below take the estimate from k.SELESTNO, so the choice has to come before any plan
  // is made.
  chooseEstimate(k, *estimate);
  const std::string code = crewCode(*given, k);

  std::vector<CrewPlan> plans;
  if (all) {
    crewNamed(k, code);  // a crew that is not there is refused, not "no items"
    // No value means that planning failed, with the text in k.errors. An empty list is no failure:
    // no item has this crew's production, and the run ends with "0 items, 0 lines".
    std::optional<std::vector<CrewPlan>> found = planCrewForItems(k, k.SELESTNO.text(), code);
    if (!found) throw ToolError(k.errors.text);
    plans = std::move(*found);
  } else {
    const std::optional<std::string> item = a.value("--item"), perShift = a.value("--per-shift"),
                                     hours = a.value("--hours");
    if (!item) throw usageError("say which item: --item I (or --all-items)");
    if (!perShift) throw usageError("say how much a shift: --per-shift U");
    if (!hours) throw usageError("say the hours of a shift: --hours H");
    const std::string itemNo = keyNumber(*item, k.EST.ESTITM, "item");
    // The braces fill the members in their declared order and are evaluated from left to right, so
    // a bad --per-shift is reported before a bad --hours. The lines start empty and are settled
    // next.
    ProductionAsked asked{code, positiveNumber(*perShift, "--per-shift"), positiveNumber(*hours, "--hours"), ""};
    // A --lines that is given wins, even with an empty value, which is how an item goes back to
    // its crew members' lines. Without the option the stored choice is carried over, and with
    // nothing stored the text stays empty.
    if (const std::optional<std::string> lines = a.value("--lines")) {
      std::string problem;
      const std::optional<std::string> pc = utf8ToPc(*lines, problem);
      if (!pc) throw usageError("--lines '" + visible(*lines) + "' " + problem);
      asked.lines = *pc;
    } else if (const std::optional<ProductionAsked> stored = storedProduction(k, k.SELESTNO.text(), itemNo)) {
      asked.lines = stored->lines;  // the item keeps the lines it named
    }
    // storedProduction gives no value both when nothing is stored and when the read failed, so the
    // error is tested here, before planCrew can go on with the wrong lines.
    if (!k.errors.ok()) throw ToolError(k.PRD.messageName() + ": " + k.errors.text);
    std::optional<CrewPlan> plan = planCrew(k, k.SELESTNO.text(), itemNo, asked);
    if (!plan) throw ToolError(k.errors.text);
    plans.push_back(std::move(*plan));
  }

  // The list comes before the refusal below, so that the user sees the plans of all the items and
  // not only the first one refused.
  printPlans(plans, a.flag("--csv"));
  // One refused item stops the whole run: with ten items and one refusal, the other nine are not
  // written either.
  for (const CrewPlan& p : plans)
    if (!p.refusal.empty()) throw ToolError("item " + pcToUtf8(p.item) + ": " + pcToUtf8(p.refusal) + "; nothing was written");
  int changed = 0;
  for (const CrewPlan& p : plans) changed += p.changedLines();
  const bool dryRun = a.flag("--dry-run");
  // A dry run has passed the same planning and the same refusals by now; it leaves out only the
  // write and says "would change" in the summary.
  if (!dryRun) {
    std::string why;
    if (!applyCrewPlans(k, plans, why)) throw ToolError(pcToUtf8(why) + "; nothing was written");
  }
  // The summary goes to standard error, so that standard output holds the change list alone and
  // can be sent to a CSV file.
  std::cerr << "kostra crew: estimate " << pcToUtf8(k.SELESTNO.text()) << ", crew " << pcToUtf8(code) << ": "
            << plans.size() << (plans.size() == 1 ? " item, " : " items, ") << changed
            << (changed == 1 ? " line" : " lines") << (dryRun ? " would change" : " changed") << "\n";
  return 0;
}

// --- crews export, crews import ---------------------------------------------

enum Col { CrewCol, Description, Master, Count, ColumnCount };
// The order must be that of Col, because checkedCrews uses Col's values as indexes into the
// positions that columnsOf finds for these columns. A new column has to be added in both places,
// and in the heading that exportCrews writes.
const std::vector<ImportColumn> Columns = {{"crew", true}, {"description", true}, {"master", true}, {"count", true}};

// Writes what importCrews reads: the crew's code and description are repeated on each member's
// row, so every row can be understood alone. Without dialect options the default dialect is used.
int exportCrews(Kostra& k, const Arguments& a) {
  const CsvDialect d = dialectOf(a).value_or(CsvDialect{});
  const std::vector<Crew> crews = readCrews(k);
  if (!k.errors.ok()) throw ToolError(k.CRW.messageName() + ": " + k.errors.text);
  std::string out = csvRecord({"crew", "description", "master", "count"}, d);
  for (const Crew& c : crews) {
    const std::string code = guardFormula(pcToUtf8(c.code)), descr = guardFormula(pcToUtf8(c.description));
    if (c.members.empty()) out += csvRecord({code, descr, "", ""}, d);  // kept, with no members
    for (const CrewMember& m : c.members)
      out += csvRecord({code, descr, guardFormula(pcToUtf8(m.master)), numberCell(m.count, d)}, d);
  }
  // The text is complete before the output is opened, so a failed read of the crews does not
  // replace an existing file.
  if (const std::optional<std::string> path = a.value("--out")) writeOutput(*path, out);
  else writeStandardOutput(out);
  return 0;
}

// One crew gathered from its rows. The line is that of the first row accepted for it, which later
// messages refer to, and the description is taken from that row. Whether the crew exists decides
// later between replacing and adding a record.
struct CrewRows {
  int line = 0;
  std::string code, description;
  std::vector<std::pair<std::string, double>> members;  // master, count
  bool exists = false;
};

// Every row checked against the master file and the crews already there;
// the crews in the order they first appear.
std::vector<CrewRows> checkedCrews(Kostra& k, const ImportFile& file, bool replace) {
  // The file may have its columns in another order, so fields are reached through this table:
  // r.fields[at[Master]], not r.fields[Master].
  const std::vector<size_t> at = columnsOf(file, Columns);
  CellCheck cells(file.dialect);
  std::vector<CrewRows> crews;
  // The key is the value of the crew index and not the text of the cell, so two spellings that the
  // data file holds to be the same crew end up in one entry.
  std::map<std::string, size_t> byCode;               // folded code -> index
  std::map<std::pair<size_t, std::string>, int> seen;  // crew, master -> line
  // Bad rows are collected and the loop goes on, so that one run reports them all.
  std::vector<BadRow> bad;
  // The heading is record 0, so 11 records are 10 rows. An empty file is tested first, since 0 - 1
  // in an unsigned size would be a huge total.
  Progress progress("checking", "rows", file.records.empty() ? 0 : file.records.size() - 1);  // after the heading
  for (size_t i = 1; i < file.records.size(); ++i) {
    progress.step();
    const CsvRecord& r = file.records[i];
    cells.startRow();
    // With a wrong number of fields the positions in the table could lie outside the row or point
    // at the wrong cell, so no other check is made on it.
    if (!cells.fieldCount(r, ColumnCount)) {
      bad.push_back({r.line, cells.reasons()});
      continue;
    }
    const std::string code = asKeyNumber(cells.text(r.fields[at[CrewCol]], "crew", k.CRW.CODE.length(), true, true));
    const std::string descr = cells.text(r.fields[at[Description]], "description", k.CRW.DESCR.length(), false, false);
    const std::string master =
        asKeyNumber(cells.text(r.fields[at[Master]], "master", k.BDM.MASTER.length(), false, true));
    // A row with neither master nor count stands for a crew without members, as exportCrews writes
    // it. If just one of the two is filled the row is held to be a member and has to pass the
    // checks for both.
    const bool memberless = trimRight(master).empty() && isEmptyCell(r.fields[at[Count]]);
    const double count = memberless ? 0 : cells.number(r.fields[at[Count]], "count");
    if (!memberless && !crewCountFits(count)) cells.refuse("count must be more than 0 and less than 1000");
    if (!memberless && trimRight(master).empty()) cells.refuse("master is required with a count");
    // The master file is read only for a row that is good so far, so a row already refused costs
    // no read and gets no further reason from it.
    if (!memberless && !trimRight(master).empty() && cells.rowIsGood()) {
      k.BDM.clear();
      k.BDM.MASTER = master;
      k.BDM.get(k.BDM.MASKY);
      // A missing master is the row's fault: the error is cleared, because k.errors is shared and
      // would otherwise still stand when later code tests it. Any other error means that the file
      // cannot be read, and ends the import.
      if (k.errors.code == err::RecordNotFound) {
        k.errors.clear();
        cells.refuse("master " + pcToUtf8(master) + " is not in the master file");
      } else if (!k.errors.ok()) {
        throw ToolError(k.BDM.messageName() + ": " + k.errors.text);
      } else if (const std::string t = k.BDM.MTYPE.text(); CrewMemberTypes.find(t[0]) == std::string_view::npos) {
        cells.refuse("master " + pcToUtf8(master) + " is of type " + pcToUtf8(t) + ", not L, E or O");
      }
    }
    // A refused row leaves before its crew is entered below. If a crew's first row is bad, its
    // next good row is the one that supplies the description and the line number.
    if (!cells.rowIsGood()) {
      bad.push_back({r.line, cells.reasons()});
      continue;
    }
    k.CRW.clear();
    k.CRW.CODE = code;
    const std::string key = k.CRW.CRWKY.valueOf(k.CRW.record());
    // The index stored is the place the crew will get in the vector: with two crews present, a new
    // one gets 2. This holds only while every key that is added is followed by the push_back
    // below. For a known crew, where points to the earlier entry.
    auto [where, added] = byCode.emplace(key, crews.size());
    if (added) {
      CrewRows c;
      c.line = r.line;
      c.code = code;
      c.description = descr;
      k.CRW.get(k.CRW.CRWKY);
      // Not found is the usual answer for a new crew and no error. It is cleared after the test so
      // that it does not reach the next read.
      c.exists = k.errors.ok();
      if (!c.exists && k.errors.code != err::RecordNotFound) throw ToolError(k.CRW.messageName() + ": " + k.errors.text);
      k.errors.clear();
      // Tested only where the crew first appears, so a crew of six members that is there already
      // gives one bad row and not six. The crew is still put in the list, so that its later rows
      // can be checked against it.
      if (c.exists && !replace)
        cells.refuse("crew " + pcToUtf8(code) + " is there already (--replace-existing replaces it)");
      crews.push_back(std::move(c));
    }
    CrewRows& c = crews[where->second];
    // Later rows may repeat the description or leave it empty; another text is refused, as it
    // would be unclear which one to store. Trailing blanks make no difference: after "Pipe crew",
    // both an empty cell and "Pipe crew " are accepted.
    if (trimRight(descr) != trimRight(c.description) && !trimRight(descr).empty())
      cells.refuse("crew " + pcToUtf8(code) + " has the description of line " + std::to_string(c.line) + " already");
    if (!memberless) {
      k.CRM.clear();
      k.CRM.CREW = code;
      k.CRM.MASTER = master;
      const std::string memberKey = k.CRM.CRMKY.valueOf(k.CRM.record());
      // emplace does not overwrite, so on a second occurrence twice still holds the line of the
      // first, which the message names. The crew's index is part of the key, as the same master
      // may be in several crews.
      auto [twice, first] = seen.emplace(std::make_pair(where->second, memberKey), r.line);
      if (!first)
        cells.refuse("master " + pcToUtf8(master) + " is in crew " + pcToUtf8(code) + " already on line " +
                     std::to_string(twice->second));
      else
        c.members.emplace_back(master, count);
    }
    // Catches the reasons added since the earlier test. A row refused there has left the loop
    // already, so it is not listed twice.
    if (!cells.rowIsGood()) bad.push_back({r.line, cells.reasons()});
  }
  if (!bad.empty()) refuseBadRows(file, bad);
  return crews;
}

// All rows are checked before the step begins, so what can fail from here on is the data files.
// Each failure throws before step.commit(), which is what the words "nothing was imported" rest
// on.
int importCrews(Kostra& k, const Arguments& a, const ImportFile& file) {
  const std::vector<CrewRows> crews = checkedCrews(k, file, a.flag("--replace-existing"));
  auto failed = [&](const DataFile& f) {
    return ToolError(f.messageName() + ": " + k.errors.text + "; nothing was imported");
  };
  // The crew records and the member records belong together, so both files are in one step: a crew
  // must not be stored with only some of its members.
  Step step({&k.CRW, &k.CRM});
  if (!k.errors.ok()) throw failed(k.CRW);
  int members = 0, replaced = 0;
  Progress progress("writing", "crews", crews.size());
  for (const CrewRows& c : crews) {
    progress.step();
    k.CRW.clear();
    k.CRW.CODE = c.code;
    // A crew that exists is read first, so that put() has its record to rewrite. Its old members
    // are removed before the new ones are added; otherwise those missing from the file would stay,
    // and those in both would be there twice.
    if (c.exists) {
      k.CRW.get(k.CRW.CRWKY);
      if (!k.errors.ok()) throw failed(k.CRW);
      removeCrewMembers(k, c.code);
      if (!k.errors.ok()) throw failed(k.CRM);
      ++replaced;
    }
    // Set after the read above, which fills the record from the file and would overwrite a
    // description set earlier.
    k.CRW.DESCR = c.description;
    if (c.exists) k.CRW.put();
    else k.CRW.add();
    if (!k.errors.ok()) throw failed(k.CRW);
    for (const auto& [master, count] : c.members) {
      k.CRM.clear();
      k.CRM.CREW = c.code;
      k.CRM.MASTER = master;
      k.CRM.COUNT = count;
      k.CRM.add();
      if (!k.errors.ok()) throw failed(k.CRM);
      ++members;
    }
  }
  step.commit();
  progress.clear();
  // The commit reports through k.errors as well, so success may be printed only after this test.
  if (!k.errors.ok()) throw failed(k.CRW);
  // Replaced crews are part of the total, so those added are the difference: 5 crews with 2
  // replaced are "3 added, 2 replaced".
  const std::string said = "imported " + std::to_string(crews.size()) + (crews.size() == 1 ? " crew" : " crews") +
                           " with " + std::to_string(members) + (members == 1 ? " member" : " members") + " from " +
                           file.shown + ": " + std::to_string(crews.size() - static_cast<size_t>(replaced)) +
                           " added, " + std::to_string(replaced) + " replaced";
  // The records are committed by now, so this call is handed the summary of what was imported
  // along with the step.
  mustHaveWrittenKeys(step, said);
  std::cout << said << "\n";
  return 0;
}

}  // namespace

const char* const CrewUsage =
    "Usage: kostra crew list [--csv]\n"
    "       kostra crew show C [--csv]\n"
    "       kostra crew apply --estimate N --item I --crew C --per-shift U --hours H\n"
    "                         [--lines L] [--dry-run] [--csv]\n"
    "       kostra crew apply --estimate N --crew C --all-items [--dry-run] [--csv]\n"
    "\n"
    "list shows every crew with its members (\"5 LAB + 1 EXC\"); show lists the\n"
    "members of crew C with their master items.\n"
    "\n"
    "apply sets the quantities of the lines of item I that crew C owns, for a\n"
    "production of U units of the item a shift of H hours: each owned line's\n"
    "quantity per unit of the item becomes count x H / U, at full precision.\n"
    "The crew owns the item's cost lines whose master is one of its members, or\n"
    "exactly the lines --lines names (their order numbers, as 2,3; an empty\n"
    "value goes back to the members' lines). Other lines are never touched. The\n"
    "item's production is kept, so that --all-items can apply the crew again,\n"
    "as it is now, to every item of estimate N that it produces. The change\n"
    "list is printed first; every line changes or none, and inputs that change\n"
    "nothing write nothing.\n"
    "\n"
    "Options:\n"
    "  --estimate N   the estimate\n"
    "  --item I       the item the crew produces\n"
    "  --crew C       the crew\n"
    "  --per-shift U  units of the item the crew does in a shift (above 0)\n"
    "  --hours H      hours of a shift (above 0, at most 24)\n"
    "  --lines L      the owned lines by order number (without it: as stored)\n"
    "  --all-items    every item of the estimate whose production is the crew's\n"
    "  --dry-run      print the change list and write nothing\n"
    "  --csv          lists as CSV with a heading row\n";

const char* const CrewsUsage =
    "Usage: kostra crews export --csv [--out PATH] [dialect options]\n"
    "       kostra crews import --csv PATH [--replace-existing] [dialect options]\n"
    "\n"
    "The crews of the current directory as CSV, one row a member, with the\n"
    "headings crew, description, master, count (a crew without members is one\n"
    "row with master and count empty). import checks every row first: the crew\n"
    "is required (6 characters), the description fits 30, the master is in the\n"
    "master file and of type L, E or O, once in its crew, and the count is a\n"
    "number above 0 and below 1000. If any row is bad, nothing is imported and\n"
    "every bad row is listed with its line number. All the crews are written\n"
    "or none.\n"
    "\n"
    "Options:\n"
    "  --csv [PATH]         the format; for import, the file to read (- for\n"
    "                       standard input)\n"
    "  --out PATH           export: the file to write (replaced)\n"
    "  --replace-existing   import: a crew that is there already takes the\n"
    "                       file's description and members (without it such a\n"
    "                       crew is a bad row)\n";

int runCrew(const std::vector<std::string_view>& words) {
  // The options of all three verbs are accepted together, because the verb is known only after the
  // words are parsed. onlyFlags then refuses those that list and show do not take.
  Arguments a(words, {{"--estimate", "--item", "--crew", "--per-shift", "--hours", "--lines"},
                      {"--dry-run", "--csv", "--all-items"}});
  if (a.helpAsked()) {
    std::cout << CrewUsage;
    return 0;
  }
  const std::vector<std::string>& p = a.positional();
  if (p.empty()) throw usageError("say what to do: list, show C or apply");
  const std::string& verb = p[0];
  auto onlyFlags = [&](std::initializer_list<const char*> allowed) {
    // Goes through the options given, not those allowed, so that the message can name the one that
    // does not fit. The comparison is of std::string with a C string, thus of the text and not of
    // the pointers.
    for (const std::string& o : a.given())
      if (std::find_if(allowed.begin(), allowed.end(), [&](const char* x) { return o == x; }) == allowed.end())
        throw usageError("crew " + verb + " takes no " + o);
  };
  if (verb == "list" || verb == "show") {
    // The verb is one of the positional words, so list has 1 and show has 2, the verb and the
    // crew.
    if (p.size() != (verb == "list" ? 1u : 2u))
      throw usageError(verb == "list" ? "crew list takes no names" : "name one crew: kostra crew show C");
    onlyFlags({"--csv"});
    ToolRun run(std::filesystem::current_path(), "-");
    run.openToRead();
    if (verb == "list") return listCrews(run.k(), a.flag("--csv"));
    return showCrew(crewNamed(run.k(), p[1]), a.flag("--csv"));
  }
  if (verb != "apply") throw usageError("there is no 'crew " + visible(verb) + "': list, show or apply");
  if (p.size() != 1) throw usageError("unexpected '" + visible(p[1]) + "'");
  ToolRun run(std::filesystem::current_path(), "-");
  // A dry run opens the files in the same way as a run that writes; the flag is looked at only in
  // applyCrew.
  run.openFiles(ToolRun::Missing::Refuse);
  return applyCrew(run.k(), a);
}

int runCrews(const std::vector<std::string_view>& words) {
  // --csv is a flag for export and takes the path for import.
  const bool importing = !words.empty() && words[0] == "import";
  // The option table has to be chosen before parsing, so the verb is taken from the very first
  // word: import must stand before its options.
  Arguments a(words, withDialectOptions(importing ? OptionSpec{{"--csv"}, {"--replace-existing"}}
                                                  : OptionSpec{{"--out"}, {"--csv"}}));
  if (a.helpAsked()) {
    std::cout << CrewsUsage << DialectOptionsHelp;
    return 0;
  }
  if (a.positional().size() != 1) throw usageError("say import or export: kostra crews export --csv");
  if (importing) {
    const std::optional<std::string> path = a.value("--csv");
    if (!path) throw usageError("say which file to read: --csv PATH");
    // The CSV is read before the data files are opened. As opening may create missing ones, a
    // wrong path has to fail first, or it would leave new files behind.
    const ImportFile file = readImportFile(*path, dialectOf(a));
    ToolRun run(std::filesystem::current_path(), "-");
    run.openFiles(ToolRun::Missing::Create);
    return importCrews(run.k(), a, file);
  }
  if (a.positional()[0] != "export") throw usageError("there is no 'crews " + visible(a.positional()[0]) + "'");
  // Export has only one format, yet it has to be named.
  if (!a.flag("--csv")) throw usageError("say the format: --csv");
  ToolRun run(std::filesystem::current_path(), "-");
  run.openToRead();
  return exportCrews(run.k(), a);
}

}  // namespace kostra::tools
