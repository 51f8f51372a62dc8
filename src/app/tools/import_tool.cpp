// kostra import master --csv PATH: master items from CSV. Every row is checked
// before anything is written; one bad row and nothing is. The rows are then
// read again and written in one all-or-nothing step: a failing write or a
// kill leaves none. No row is held beyond its own reading.

#include <iostream>

#include "app/tools/arguments.h"
#include "app/tools/import_rows.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/progress.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/record_version.h"
#include "data/step.h"
#include "data/value.h"
#include "master/master.h"
#include "run/cost_types.h"

namespace kostra::tools {
namespace {

// The columns of a master import, as the export writes them.
// The version, last, is optional: a file made by hand has none.
enum Col { Number, Type, Description, Unit, Quantity, Amount, Version };
const std::vector<ImportColumn> Columns = {{"number", true},   {"type", true},   {"description", true},
                                           {"unit", true},     {"quantity", true}, {"amount", true},
                                           {VersionColumn, false}};

// A master item as one row gives it, in PC characters.
struct MasterRow {
  int line = 0;
  std::string number, type, description, unit;
  double quantity = 0, amount = 0;
  std::string version;  // the item's version when it was exported; empty when the row has none
  bool exists = false;  // changes the item of that number
};

// Whether the stored item is the one the row was exported from: a row
// without a version replaces whatever is stored.
bool unchangedSinceExport(const MasterFile& m, const MasterRow& row) {
  return row.version.empty() || recordVersion(m.record(), static_cast<size_t>(m.recordLength())) == row.version;
}

std::string changedSinceExport(const MasterRow& row) {
  return "number " + pcToUtf8(row.number) + " changed since the export (--force writes over it)";
}

// The checks of one row, collecting every reason it is bad.
class RowCheck {
 public:
  // `seen` keeps the numbers for the check that each is there once: the
  // first reading's; the second needs none, its bytes being the same.
  RowCheck(Kostra& k, const CsvDialect& dialect, bool replaceExisting, bool force, KeysSeen* seen)
      : k_(k), cells_(dialect), replace_(replaceExisting), force_(force), seen_(seen) {}

  // The rows whose item another user changed since the export.
  const std::vector<BadRow>& changed() const { return changed_; }

  std::optional<MasterRow> check(const CsvRecord& r, const std::vector<size_t>& at, size_t headings, BadRow& bad) {
    cells_.startRow();
    MasterRow row;
    row.line = r.line;
    if (!cells_.fieldCount(r, headings)) {
      bad = {r.line, cells_.reasons()};
      return std::nullopt;
    }
    auto cell = [&](Col c) { return r.fields[at[c]]; };
    if (at[Version] != Absent) row.version = versionOf(cell(Version));
    row.number = asKeyNumber(cells_.text(cell(Number), "number", k_.BDM.MASTER.length(), true, true));
    if (cells_.rowIsGood()) checkNumber(row);
    row.type = cells_.type(cell(Type));
    row.description = cells_.text(cell(Description), "description", k_.BDM.MDESCR.length(), true, false);
    row.unit = cells_.text(cell(Unit), "unit", k_.BDM.MUNIT.length(), false, true);
    row.quantity = cells_.number(cell(Quantity), "quantity", MasterFigurePattern);
    row.amount = cells_.number(cell(Amount), "amount", MasterFigurePattern);
    if (!cells_.rowIsGood()) {
      bad = {r.line, cells_.reasons()};
      return std::nullopt;
    }
    return row;
  }

 private:
  // Unique in the file, and new to the master file unless changes are asked for.
  void checkNumber(MasterRow& row) {
    MasterFile& m = k_.BDM;
    m.clear();
    m.MASTER = row.number;
    const std::string key = m.MASKY.valueOf(m.record());
    if (const int first = seen_ ? seen_->firstLine(key, row.line) : 0) {
      cells_.refuse("number " + pcToUtf8(row.number) + " is there already on line " + std::to_string(first));
      return;
    }
    m.get(m.MASKY);
    row.exists = m.errors().ok();
    if (!row.exists && m.errors().code != err::RecordNotFound)
      throw ToolError(m.messageName() + ": " + m.errors().text);
    if (row.exists && !replace_)
      cells_.refuse("number " + pcToUtf8(row.number) +
                    " is in the master file already (--replace-existing changes it)");
    else if (row.exists && !force_ && !unchangedSinceExport(m, row))
      changed_.push_back({row.line, {changedSinceExport(row)}});
  }

  std::string versionOf(const std::string& cell) {
    const std::string v(withoutBlanks(cell));
    if (!v.empty() && !isRecordVersion(v)) cells_.refuse("version " + shownCell(cell) + " is not one kostra export writes");
    return v;
  }

  static std::string_view withoutBlanks(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  }

  Kostra& k_;
  CellCheck cells_;
  bool replace_, force_;
  std::vector<BadRow> changed_;
  KeysSeen* seen_;
};

// Writes one row; false, writing nothing, when its item changed since the
// check (another user saved it meanwhile).
bool write(MasterFile& m, const MasterRow& row, bool force) {
  m.clear();
  m.MASTER = row.number;
  if (row.exists) m.get(m.MASKY);
  if (!m.errors().ok()) return true;
  if (row.exists && !force && !unchangedSinceExport(m, row)) return false;
  m.MTYPE = row.type;
  m.MDESCR = row.description;
  m.MUNIT = row.unit;
  m.MQTY = row.quantity;
  m.MAMT = row.amount;
  if (row.exists) m.put();
  else m.add();
  return true;
}

// The type letters come from the cost type table.
const std::string ImportUsageText = withLetters(
    "Usage: kostra import master --csv PATH [--replace-existing [--force]] [dialect options]\n"
    "       kostra import estimate --estimate N --csv PATH ... (see kostra import estimate --help)\n"
    "       kostra import schedule --estimate N --csv PATH ... (see kostra import schedule --help)\n"
    "\n"
    "Adds master items to the master file of the current directory from a CSV\n"
    "file (UTF-8, as kostra export master writes it; PATH - reads standard\n"
    "input). The heading row names the columns number, type, description, unit,\n"
    "quantity and amount, in any order.\n"
    "\n"
    "Every row is checked first: the number is required and unique, the type is\n"
    "one of {letters}, the texts fit their fields (number 6, description 20,\n"
    "unit 4 characters) in characters the data files can hold, and quantity and\n"
    "amount are numbers (a point for decimals, or a comma in a file of decimal\n"
    "commas; no thousands separators; empty is 0). If any row is bad, nothing is\n"
    "imported and every bad row is listed with its line number.\n"
    "\n"
    "An export's last column, version, tells each item as it was exported. A\n"
    "row with a version whose item has been changed since is refused with the\n"
    "others of its kind, and nothing is imported, unless --force is given: the\n"
    "import would write over another user's change. A row without a version\n"
    "(an empty cell, or no such column) changes the item whatever it holds.\n"
    "\n"
    "Without a dialect option the heading row tells the delimiter: a comma or a\n"
    "tab with decimal points, a semicolon with decimal commas.\n"
    "\n"
    "Options:\n"
    "  --csv PATH           the file to read\n"
    "  --replace-existing   change the items whose number is in the master file\n"
    "                       already (without it such a row is bad)\n"
    "  --force              with --replace-existing: change them also when they\n"
    "                       changed since the export\n",
    lineTypeLetters());

}  // namespace

const char* const ImportUsage = ImportUsageText.c_str();

int runImport(const std::vector<std::string_view>& words) {
  Arguments a(words, withDialectOptions({{"--csv"}, {"--replace-existing", "--force"}}));
  if (a.helpAsked()) {
    std::cout << ImportUsage << DialectOptionsHelp;
    return 0;
  }
  if (a.positional().size() != 1 || a.positional()[0] != "master")
    throw usageError("only the master file is imported: kostra import master --csv PATH");
  const std::optional<std::string> path = a.value("--csv");
  if (!path) throw usageError("say which file to read: --csv PATH");
  const bool replace = a.flag("--replace-existing"), force = a.flag("--force");
  if (force && !replace) throw usageError("--force goes with --replace-existing");

  ImportInput input(*path, dialectOf(a));
  const ImportFile& file = input.file();
  const std::string& shown = file.shown;

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Create);
  Kostra& k = run.k();

  const std::vector<size_t> at = columnsOf(file, Columns);
  const size_t columns = file.records.front().fields.size();
  Progress progress("checking", "rows", 0);
  uint64_t rows = 0;
  {
    KeysSeen seen;
    RowCheck check(k, file.dialect, replace, force, &seen);
    rows = checkEveryRow(input, progress, [&](const CsvRecord& r, BadRow& b) {
      return check.check(r, at, columns, b).has_value();
    });
    progress.clear();
    if (const std::vector<BadRow>& changed = check.changed(); !changed.empty())
      refuseRows(file, changed,
                 std::to_string(changed.size()) + (changed.size() == 1 ? " row" : " rows") +
                     " changed since the export (--force writes over them)");
  }

  int added = 0, changed = 0;
  Step step({&k.BDM});
  if (!k.errors.ok()) throw ToolError(k.BDM.messageName() + ": " + k.errors.text + "; nothing was imported");
  progress.next("writing", rows);
  // The second reading checks each row again as it writes it: the file
  // and the master file are as they were checked, or the import stops.
  {
    RowCheck check(k, file.dialect, replace, force, nullptr);
    input.again();
    for (CsvRecord r; input.next(r);) {
      progress.step();
      BadRow bad{};
      const std::optional<MasterRow> row = check.check(r, at, columns, bad);
      if (!row) refuseAtSecondReading(input, bad);
      if (!check.changed().empty() || !write(k.BDM, *row, force))
        throw ToolError(shown + ":" + std::to_string(row->line) + ": " + changedSinceExport(*row) +
                        "; nothing was imported");
      if (!k.errors.ok())
        throw ToolError(shown + ":" + std::to_string(row->line) + ": " + k.BDM.messageName() + ": " + k.errors.text +
                        "; nothing was imported");
      ++(row->exists ? changed : added);
    }
  }  // the check of the rows is let go before the step is written
  input.mustBeUnchanged();
  step.commit();
  progress.clear();
  if (!k.errors.ok()) throw ToolError(k.BDM.messageName() + ": " + k.errors.text + "; nothing was imported");
  const std::string said = "imported " + std::to_string(rows) + (rows == 1 ? " master item" : " master items") +
                           " from " + shown + ": " + std::to_string(added) + " added, " + std::to_string(changed) +
                           " changed";
  mustHaveWrittenKeys(step, said);
  std::cout << said << "\n";
  return 0;
}

}  // namespace kostra::tools
