// kostra import estimate --estimate N --csv PATH: an estimate's lines from
// CSV, as kostra export estimate writes them or as an owner's bid schedule
// lists its items. Every row is checked as the item forms check a line
// before anything is written; one bad row and nothing is. The lines are then
// read again and written in one all-or-nothing step: a failing write or a
// kill leaves none. No row is held beyond its own reading.

#include <cctype>
#include <cmath>
#include <iostream>

#include "app/tools/progress.h"
#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/import_rows.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/record_version.h"
#include "data/step.h"
#include "estimates/item_numbers.h"
#include "run/cost_types.h"

namespace kostra::tools {
namespace {

// The columns of an estimate import; only the item is always needed.
// The version, last in an export, tells the line as it was exported; a file
// made by hand, or by an earlier export, has none.
enum Col { Item, Order, Master, Type, Description, Unit, Quantity, Amount, Version };
const std::vector<ImportColumn> Columns = {{"item", true},   {"order", false},       {"master", false},
                                           {"type", false},  {"description", false}, {"unit", false},
                                           {"quantity", false}, {"amount", false},   {VersionColumn, false}};
// What the export writes beside the line itself: the estimate's number (the
// import takes --estimate) and the figures of the main estimate.
const std::vector<const char*> Ignored = {"estimate", "line", "total_quantity", "burdened_amount", "extension"};

// An estimate line as one row gives it, in PC characters.
struct LineRow {
  int line = 0;
  std::string item;
  int order = 0;
  std::string master, type, description, unit;
  double quantity = 0, amount = 0;
  std::string version;  // the line's version when it was exported; empty when the row has none
  bool exists = false;  // changes the line of that item and order
};

// Whether the stored line is the one the row was exported from: a row
// without a version replaces whatever is stored.
bool unchangedSinceExport(const EstimateFile& e, const LineRow& row) {
  return row.version.empty() || recordVersion(e.record(), static_cast<size_t>(e.recordLength())) == row.version;
}

std::string changedSinceExport(const LineRow& row) {
  return "item " + visible(pcToUtf8(row.item)) + " order " + std::to_string(row.order) +
         " changed since the export (--force writes over it)";
}

// The master item a row names, as the add form copies it.
struct MasterItem {
  std::string number, type, description, unit;
  double quantity = 0, amount = 0;
};

// The checks of one row, collecting every reason it is bad: those of the
// item forms, and a master named only where it exists.
class RowCheck {
 public:
  // `seen` keeps the keys for the check that each is there once: the
  // first reading's; the second needs none, its bytes being the same.
  RowCheck(Kostra& k, const ImportFile& file, const std::vector<size_t>& at, bool replaceExisting, bool force,
           KeysSeen* seen)
      : k_(k),
        at_(at),
        headings_(file.records.front().fields.size()),
        cells_(file.dialect),
        replace_(replaceExisting),
        force_(force),
        seen_(seen) {}

  // The rows whose line another user changed since the export.
  const std::vector<BadRow>& changed() const { return changed_; }

  std::optional<LineRow> check(const CsvRecord& r, BadRow& bad) {
    cells_.startRow();
    row_ = LineRow{};
    row_.line = r.line;
    if (cells_.fieldCount(r, headings_)) checkCells(r);
    if (cells_.rowIsGood()) return row_;
    bad = {r.line, cells_.reasons()};
    return std::nullopt;
  }

 private:
  std::string cell(const CsvRecord& r, Col c) const { return at_[c] == Absent ? std::string() : r.fields[at_[c]]; }

  void checkCells(const CsvRecord& r) {
    const size_t before = cells_.reasons().size();
    row_.version = versionOf(cell(r, Version));
    row_.item = itemOf(cell(r, Item));
    row_.order = orderOf(cell(r, Order));
    if (cells_.reasons().size() == before) checkKey();

    const std::optional<MasterItem> master = masterOf(cell(r, Master));
    const bool masterNamed = !isEmptyCell(cell(r, Master));
    // A line that names its master and gives no description, unit or amount
    // takes them from the master, as the add form does.
    const bool fromMaster = master && isEmptyCell(cell(r, Description)) && isEmptyCell(cell(r, Unit)) &&
                            isEmptyCell(cell(r, Amount));
    if (master) row_.master = master->number;

    const std::string type = cell(r, Type);
    if (!isEmptyCell(type)) row_.type = cells_.type(type);
    else row_.type = master ? master->type : "B";

    if (fromMaster) {
      row_.description = master->description;
      row_.unit = master->unit;
    } else {
      if (!masterNamed || master) row_.description = descriptionOf(cell(r, Description), master);
      row_.unit = cells_.text(cell(r, Unit), "unit", k_.EST.ESTUNIT.length(), false, true);
    }
    const std::string quantity = cell(r, Quantity);
    row_.quantity = master && isEmptyCell(quantity) ? master->quantity : cells_.number(quantity, "quantity", LineQuantityPattern);
    row_.amount = fromMaster ? master->amount : cells_.number(cell(r, Amount), "amount", LineAmountPattern);
  }

  // Required, upper case, left-justified; read as a number, from 1 to 999.
  std::string itemOf(const std::string& cell) {
    const size_t before = cells_.reasons().size();
    std::string item = asKeyNumber(cells_.text(cell, "item", k_.EST.ESTITM.length(), true, true));
    if (cells_.reasons().size() == before && !isItemNumber(readNumber(item)))
      cells_.refuse("item " + shownCell(cell) + " does not read as a number from 1 to 999");
    return item;
  }

  // Required and whole, from 1 to 999; 1 for every line of a file without
  // the column (a bid schedule lists each item once).
  int orderOf(const std::string& cell) {
    if (at_[Order] == Absent) return 1;
    if (isEmptyCell(cell)) {
      cells_.refuse("order is required");
      return 0;
    }
    const size_t before = cells_.reasons().size();
    const double v = cells_.number(cell, "order");
    if (cells_.reasons().size() != before) return 0;
    if (v != std::floor(v) || !isItemNumber(v)) {
      cells_.refuse("order " + shownCell(cell) + " is not a whole number from 1 to 999");
      return 0;
    }
    return static_cast<int>(v);
  }

  std::string descriptionOf(const std::string& cell, const std::optional<MasterItem>& master) {
    if (master && isEmptyCell(cell)) {
      cells_.refuse("description is required (or leave description, unit and amount empty to take them from master " +
                    pcToUtf8(master->number) + ")");
      return {};
    }
    return cells_.text(cell, "description", k_.EST.ESTDESCR.length(), true, false);
  }

  // The master item the cell names, read by its key; none when the cell is
  // empty or the master is not there (a bad row).
  std::optional<MasterItem> masterOf(const std::string& cell) {
    if (isEmptyCell(cell)) return std::nullopt;
    const size_t before = cells_.reasons().size();
    const std::string number = asKeyNumber(cells_.text(cell, "master", k_.BDM.MASTER.length(), false, true));
    if (cells_.reasons().size() != before) return std::nullopt;
    MasterFile& m = k_.BDM;
    m.clear();
    m.MASTER = number;
    m.get(m.MASKY);
    if (m.errors().code == err::RecordNotFound) {
      cells_.refuse("master " + visible(pcToUtf8(number)) + " is not in the master file");
      return std::nullopt;
    }
    if (!m.errors().ok()) throw ToolError(m.messageName() + ": " + m.errors().text);
    return MasterItem{m.MASTER.text(), m.MTYPE.text(), m.MDESCR.text(), m.MUNIT.text(), m.MQTY, m.MAMT};
  }

  // Estimate, item and order unique in the file, and new to the estimate
  // unless changes are asked for.
  void checkKey() {
    EstimateFile& e = k_.EST;
    e.clear();
    e.ESTNO = k_.SELESTNO;
    e.ESTITM = row_.item;
    e.ESTORD = row_.order;
    const std::string key = e.ESTKY.valueOf(e.record());
    const std::string line = "item " + visible(pcToUtf8(row_.item)) + " order " + std::to_string(row_.order);
    if (const int first = seen_ ? seen_->firstLine(key, row_.line) : 0) {
      cells_.refuse(line + " is there already on line " + std::to_string(first));
      return;
    }
    e.get(e.ESTKY);
    row_.exists = e.errors().ok();
    if (!row_.exists && e.errors().code != err::RecordNotFound)
      throw ToolError(e.messageName() + ": " + e.errors().text);
    if (row_.exists && !replace_)
      cells_.refuse(line + " is in estimate " + pcToUtf8(k_.SELESTNO.text()) +
                    " already (--replace-existing changes it)");
    else if (row_.exists && !force_ && !unchangedSinceExport(e, row_))
      changed_.push_back({row_.line, {changedSinceExport(row_)}});
  }

  std::string versionOf(const std::string& cell) {
    const std::string v(withoutBlanks(cell));
    if (!v.empty() && !isRecordVersion(v))
      cells_.refuse("version " + shownCell(cell) + " is not one kostra export writes");
    return v;
  }

  static std::string_view withoutBlanks(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  }

  Kostra& k_;
  const std::vector<size_t>& at_;
  size_t headings_;
  CellCheck cells_;
  bool replace_, force_;
  std::vector<BadRow> changed_;
  LineRow row_;
  KeysSeen* seen_;
};

// Writes one row; false, writing nothing, when its line changed since the
// check (another user saved it meanwhile).
bool write(Kostra& k, const LineRow& row, bool force) {
  EstimateFile& e = k.EST;
  e.clear();
  e.ESTNO = k.SELESTNO;
  e.ESTITM = row.item;
  e.ESTORD = row.order;
  if (row.exists) e.get(e.ESTKY);
  if (!e.errors().ok()) return true;
  if (row.exists && !force && !unchangedSinceExport(e, row)) return false;
  e.ESTMAST = row.master;
  e.ESTYPE = row.type;
  e.ESTDESCR = row.description;
  e.ESTUNIT = row.unit;
  e.ESTQTY = row.quantity;
  e.ESTAMT = row.amount;
  if (row.exists) e.put();
  else e.add();
  return true;
}

// The estimate's names record, which must be there before its lines.
void chooseImportedEstimate(Kostra& k, const std::string& number) {
  try {
    chooseEstimate(k, number);
  } catch (const ToolError& e) {
    if (e.status != ExitFailure || k.BNM.errors().code != err::RecordNotFound) throw;
    throw ToolError(std::string(e.what()) +
                    ": add it in the program first (main menu, Estimate Names), then import its lines; "
                    "nothing was imported");
  }
}

// The type letters come from the cost type table.
const std::string ImportEstimateUsageText = withLetters(
    "Usage: kostra import estimate --estimate N --csv PATH [--replace-existing [--force]]\n"
    "                              [dialect options]\n"
    "\n"
    "Adds lines to estimate N of the current directory from a CSV file (UTF-8;\n"
    "PATH - reads standard input): what kostra export estimate writes, or a\n"
    "spreadsheet or bid schedule of items. The estimate's name must be there\n"
    "already. The heading row names the columns, in any order:\n"
    "  item          required: a number from 1 to 999 (stored as text, as typed)\n"
    "  order         1 to 999, unique with the item; without the column every\n"
    "                line has order 1\n"
    "  master        a master number from the master file, or empty\n"
    "  type          {letters}; empty: the master's type, or B without one\n"
    "  description   20 characters; unit 4 characters\n"
    "  quantity      empty: the master's quantity, or 0 without one\n"
    "  amount        empty is 0\n"
    "A line that names a master and leaves description, unit and amount empty\n"
    "takes them from the master, as the item form does. The columns estimate,\n"
    "line, total_quantity, burdened_amount and extension that the export adds\n"
    "are passed over.\n"
    "\n"
    "The export's last column, version, tells each line as it was exported. A\n"
    "row with a version whose line has been changed since is refused with the\n"
    "others of its kind, and nothing is imported, unless --force is given: the\n"
    "import would write over another user's change. A row without a version\n"
    "(a file made by hand or by an earlier export) changes the line as it is.\n"
    "\n"
    "Every row is checked first as the item forms check a line: texts that fit\n"
    "their fields in characters the data files can hold, numbers that read\n"
    "wholly (no thousands separators), no item and order twice. If any row is\n"
    "bad, nothing is imported and every bad row is listed with its line number.\n"
    "Without a dialect option the heading row tells the delimiter: a comma or a\n"
    "tab with decimal points, a semicolon with decimal commas.\n"
    "\n"
    "Options:\n"
    "  --estimate N         the estimate the lines go into\n"
    "  --csv PATH           the file to read\n"
    "  --replace-existing   change the lines whose item and order are in the\n"
    "                       estimate already (without it such a row is bad)\n"
    "  --force              with --replace-existing: change them also when they\n"
    "                       changed since the export\n",
    lineTypeLetters());

}  // namespace

const char* const ImportEstimateUsage = ImportEstimateUsageText.c_str();

int runImportEstimate(const std::vector<std::string_view>& words) {
  Arguments a(words, withDialectOptions({{"--csv", "--estimate"}, {"--replace-existing", "--force"}}));
  if (a.helpAsked()) {
    std::cout << ImportEstimateUsage << DialectOptionsHelp;
    return 0;
  }
  if (a.positional().size() != 1 || a.positional()[0] != "estimate")
    throw usageError("kostra import estimate --estimate N --csv PATH");
  const std::optional<std::string> estimate = a.value("--estimate");
  if (!estimate) throw usageError("say which estimate the lines go into: --estimate N");
  const std::optional<std::string> path = a.value("--csv");
  if (!path) throw usageError("say which file to read: --csv PATH");
  const bool replace = a.flag("--replace-existing"), force = a.flag("--force");
  if (force && !replace) throw usageError("--force goes with --replace-existing");

  ImportInput input(*path, dialectOf(a));
  const ImportFile& file = input.file();
  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse);
  Kostra& k = run.k();
  chooseImportedEstimate(k, *estimate);

  const std::vector<size_t> at = columnsOf(file, Columns, Ignored);
  if (at[Description] == Absent && at[Master] == Absent)
    nothingImported(file, "line 1: the column 'description' is missing, and no column 'master' to take it from");
  Progress progress("checking", "rows", 0);
  uint64_t rows = 0;
  {
    KeysSeen seen;
    RowCheck check(k, file, at, replace, force, &seen);
    rows = checkEveryRow(input, progress, [&](const CsvRecord& r, BadRow& b) { return check.check(r, b).has_value(); });
    progress.clear();
    if (const std::vector<BadRow>& changed = check.changed(); !changed.empty())
      refuseRows(file, changed,
                 std::to_string(changed.size()) + (changed.size() == 1 ? " row" : " rows") +
                     " changed since the export (--force writes over them)");
  }
  // Another user editing the estimate is the answer, not an error of a row.
  if (k.database && !k.database->holdEstimate(k.SELESTNO.text())) nothingImported(file, estimateInUse(k));

  const std::string failed = k.EST.messageName() + ": ";
  int added = 0, changed = 0;
  Step step({&k.EST});
  if (!k.errors.ok()) nothingImported(file, failed + k.errors.text);
  progress.next("writing", rows);
  // The second reading checks each row again as it writes it: the file,
  // the master file and the estimate are as they were checked, or the
  // import stops.
  {
    RowCheck check(k, file, at, replace, force, nullptr);
    input.again();
    for (CsvRecord r; input.next(r);) {
      progress.step();
      BadRow bad{};
      const std::optional<LineRow> row = check.check(r, bad);
      if (!row) refuseAtSecondReading(input, bad);
      if (!check.changed().empty() || !write(k, *row, force))
        throw ToolError(file.shown + ":" + std::to_string(row->line) + ": " + changedSinceExport(*row) +
                        "; nothing was imported");
      if (!k.errors.ok())
        throw ToolError(file.shown + ":" + std::to_string(row->line) + ": " + failed + k.errors.text +
                        "; nothing was imported");
      ++(row->exists ? changed : added);
    }
  }  // the check of the rows is let go before the step is written
  input.mustBeUnchanged();
  step.commit();
  progress.clear();
  if (!k.errors.ok()) nothingImported(file, failed + k.errors.text);
  const std::string said = "imported " + std::to_string(rows) + (rows == 1 ? " estimate line" : " estimate lines") +
                           " into estimate " + pcToUtf8(k.SELESTNO.text()) + " from " + file.shown + ": " +
                           std::to_string(added) + " added, " + std::to_string(changed) + " changed";
  mustHaveWrittenKeys(step, said);
  std::cout << said << "\n";
  return 0;
}

}  // namespace kostra::tools
