// kostra import schedule --estimate N --csv PATH: the owner's bid schedule
// as the owner wrote it. Each row becomes one bid item of the estimate (a
// type B line holding the owner's quantity) and one row of the owner item
// file holding the owner's code, full description, unit and quantity. A
// second import of a schedule into the same estimate is an addendum: the
// rows added, removed and changed are reported, and written only with
// --apply. Every row is checked before anything is written, and the writes
// are one all-or-nothing step over both files.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/import_rows.h"
#include "app/tools/pc_text.h"
#include "app/tools/progress.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/step.h"
#include "estimates/item_numbers.h"
#include "estimates/owner_items.h"
#include "format/print_pattern.h"

namespace kostra::tools {
namespace {

enum Col { Code, Description, Unit, Quantity, Section, ColumnCount };

// The headings owners give each column, as compared: lower case, every run
// of other characters than letters and digits one blank ("Item No." is "item no").
struct ColumnNames {
  Col col;
  bool required;
  std::vector<std::string> names;
};
const std::vector<ColumnNames> Headings = {
    {Code, true, {"code", "item code", "item no", "item number", "pay item", "pay item no"}},
    {Description, true, {"description", "descr", "item description"}},
    {Unit, true, {"unit", "units", "uom", "unit of measure"}},
    {Quantity, true, {"quantity", "qty", "estimated quantity", "est qty"}},
    {Section, false, {"section"}},
};

std::string headingKey(const std::string& heading) {
  std::string out;
  bool gap = false;
  for (char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !out.empty()) out += ' ';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

// Where each column stands (Absent for a missing optional one); the columns
// no heading names are passed over and named once on standard error.
std::vector<size_t> scheduleColumns(const ImportFile& file) {
  std::vector<size_t> at(ColumnCount, Absent);
  std::vector<std::string> passedOver;
  const std::vector<std::string>& heading = file.records.front().fields;
  for (size_t i = 0; i < heading.size(); ++i) {
    const std::string key = headingKey(heading[i]);
    const auto known = std::find_if(Headings.begin(), Headings.end(), [&](const ColumnNames& c) {
      return std::find(c.names.begin(), c.names.end(), key) != c.names.end();
    });
    if (known == Headings.end()) {
      passedOver.push_back("'" + visible(heading[i]) + "'");
      continue;
    }
    if (at[known->col] != Absent)
      nothingImported(file, "line 1: the columns '" + visible(heading[at[known->col]]) + "' and '" +
                                visible(heading[i]) + "' are the same column");
    at[known->col] = i;
  }
  for (const ColumnNames& c : Headings)
    if (c.required && at[c.col] == Absent)
      nothingImported(file, "line 1: no column '" + c.names.front() + "' (headed " + c.names.front() + " or " +
                                c.names[1] + ")");
  if (!passedOver.empty()) {
    std::string names;
    for (const std::string& n : passedOver) names += (names.empty() ? "" : ", ") + n;
    note("passed over the column" + std::string(passedOver.size() == 1 ? " " : "s ") + names);
  }
  return at;
}

// One row of the owner's schedule, in PC characters.
struct OwnerRow {
  int line = 0;
  std::string code, description, unit, section;
  double quantity = 0;
};

// The owner's quantity goes on the item's line as the item forms show it,
// and on the bid form with the same decimals: one the line cannot hold or
// print, or with more decimals than both show, would make the bid form's
// printed rows multiply to other extensions than their own.
std::string lineQuantityProblem(double q, const std::string& cell) {
  const int decimals = patternDecimals(LineQuantityPattern);
  const double scale = std::pow(10.0, decimals);
  if (!std::isfinite(q) || formatNumber(q, LineQuantityPattern).find('*') != std::string::npos)
    return "quantity " + shownCell(cell) + " is more than an item's line holds (" +
           "999999.9999 at most)";
  if (std::round(q * scale) / scale != q)
    return "quantity " + shownCell(cell) + " has more than " + std::to_string(decimals) +
           " decimals (the item's line and the bid form show " + std::to_string(decimals) + ")";
  return {};
}

std::string codeKey(const std::string& code) {
  std::string key = code;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Every row checked; the bad ones listed with nothing imported.
std::vector<OwnerRow> scheduleRows(const ImportFile& file, const std::vector<size_t>& at) {
  const size_t headings = file.records.front().fields.size();
  CellCheck cells(file.dialect);
  OwnerItemFile widths;
  std::map<std::string, int> firstLine;  // code -> the line it first stood on
  std::vector<OwnerRow> rows;
  std::vector<BadRow> bad;
  Progress progress("checking", "rows", file.records.size() - 1);  // after the heading
  for (size_t i = 1; i < file.records.size(); ++i) {
    progress.step();
    const CsvRecord& r = file.records[i];
    cells.startRow();
    OwnerRow row;
    row.line = r.line;
    if (cells.fieldCount(r, headings)) {
      auto cell = [&](Col c) { return at[c] == Absent ? std::string() : r.fields[at[c]]; };
      row.code = cells.text(cell(Code), "code", widths.CODE.length(), true, true);
      row.description = cells.text(cell(Description), "description", widths.DESCR.length(), true, true);
      row.unit = cells.text(cell(Unit), "unit", widths.UNIT.length(), false, true);
      row.section = cells.text(cell(Section), "section", widths.SECTION.length(), false, true);
      const std::string quantity = cell(Quantity);
      if (isEmptyCell(quantity)) cells.refuse("quantity is required");
      row.quantity = cells.number(quantity, "quantity");
      if (row.quantity == 0) row.quantity = 0;  // -0 is 0
      if (row.quantity < 0) cells.refuse("quantity " + shownCell(quantity) + " is below 0");
      else if (const std::string why = lineQuantityProblem(row.quantity, quantity); !why.empty()) cells.refuse(why);
      if (!row.code.empty()) {
        auto [seen, added] = firstLine.emplace(codeKey(row.code), row.line);
        if (!added) cells.refuse("code " + shownCell(cell(Code)) + " is there already on line " + std::to_string(seen->second));
      }
    }
    if (cells.rowIsGood()) rows.push_back(std::move(row));
    else bad.push_back({r.line, cells.reasons()});
  }
  if (!bad.empty()) refuseBadRows(file, bad);
  if (rows.empty()) nothingImported(file, "no rows below the heading");
  return rows;
}

// The owner's text cut to `width` where a word ends (without the comma or
// the like that ended it), or within the first word when that alone is longer.
std::string cutAtWord(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  size_t end = width;
  while (end > 0 && text[end] != ' ') --end;
  std::string cut = text.substr(0, end);
  while (!cut.empty() && std::string_view(" ,;:-/").find(cut.back()) != std::string_view::npos) cut.pop_back();
  return cut.empty() ? text.substr(0, width) : cut;
}

// The owner's unit in the line's 4 characters: without its blanks and points
// when it is longer ("SQ. YD." is "SQYD"), then cut.
std::string lineUnit(const std::string& unit, size_t width) {
  std::string u = unit;
  if (u.size() > width) std::erase_if(u, [](char c) { return c == ' ' || c == '.'; });
  return u.substr(0, width);
}

std::string quoted(const std::string& pc) { return "'" + pcToUtf8(pc) + "'"; }

std::string quantityText(double q) {
  std::string t = formatNumber(q, "-###########0.0000");
  t.erase(0, t.find_first_not_of(' '));
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  return t;
}

// The estimate's items: the key of each (itemKey form) and the highest item number.
struct EstimateItems {
  std::set<std::string> keys;
  int highest = 0;
};

std::string storedItem(const std::string& item) { return fitText(item, 4); }

EstimateItems itemsOf(Kostra& k) {
  EstimateItems out;
  EstimateFile& e = k.EST;
  e.clear();
  e.ESTNO = k.SELESTNO;
  const std::string estimate = e.ESTNO.text();
  e.setAt(e.ESTBYNO);
  while (k.errors.ok() && !e.eof()) {
    e.next();
    if (!k.errors.ok() || e.ESTNO.text() != estimate) break;
    out.keys.insert(codeKey(e.ESTITM.text()));
    out.highest = std::max(out.highest, static_cast<int>(readNumber(e.ESTITM.text())));
  }
  if (!k.errors.ok() && k.errors.code != err::RecordNotAvailable)
    throw ToolError(e.messageName() + ": " + k.errors.text);
  k.errors.clear();
  e.clear();
  return out;
}

// A new bid item: the line and its owner row.
struct NewItem {
  const OwnerRow* row;
  std::string item;  // as stored
  std::string description, unit;  // the line's, cut from the owner's
};

NewItem newItem(const OwnerRow& row, int number) {
  EstimateFile widths;
  return {&row, storedItem(std::to_string(number)), cutAtWord(row.description, widths.ESTDESCR.length()),
          lineUnit(row.unit, static_cast<size_t>(widths.ESTUNIT.length()))};
}

// What the line of a new item shows cut from the owner's row, one note a cut.
void noteCuts(const NewItem& n, std::ostream& out) {
  const std::string where = "  line " + std::to_string(n.row->line) + ": item " + pcToUtf8(n.item) + " (" +
                            pcToUtf8(n.row->code) + "): ";
  if (n.description != n.row->description)
    out << where << "description cut to " << quoted(n.description) << " from " << n.row->description.size()
        << " characters\n";
  if (n.unit != n.row->unit) out << where << "unit shortened to " << quoted(n.unit) << " from " << quoted(n.row->unit) << "\n";
}

// Item numbers for `count` new items after `after`, `step` apart.
std::vector<int> itemNumbers(int after, int step, size_t count, const ImportFile& file) {
  std::vector<int> out;
  int next = (after / step + 1) * step;
  for (size_t i = 0; i < count; ++i, next += step) out.push_back(next);
  if (!out.empty() && !isItemNumber(out.back()))
    nothingImported(file, std::to_string(count) + " new items " +
                              (after ? "after item " + std::to_string(after) + " " : std::string()) + "with --step " +
                              std::to_string(step) + " need item numbers up to " + std::to_string(out.back()) +
                              ", and item numbers go to 999");
  return out;
}

void failIfBad(Kostra& k, const ImportFile& file, const DataFile& f) {
  if (!k.errors.ok()) nothingImported(file, f.messageName() + ": " + k.errors.text);
}

void writeLine(Kostra& k, const NewItem& n) {
  EstimateFile& e = k.EST;
  e.clear();
  e.ESTNO = k.SELESTNO;
  e.ESTITM = n.item;
  e.ESTORD = 1;
  e.ESTYPE = "B";
  e.ESTDESCR = n.description;
  e.ESTUNIT = n.unit;
  e.ESTQTY = n.row->quantity;
  e.ESTAMT = 0;
  e.add();
}

void fillOwner(OwnerItemFile& own, const OwnerRow& row, int seq) {
  own.CODE = row.code;
  own.DESCR = row.description;
  own.UNIT = row.unit;
  own.QTY = row.quantity;
  own.SEQ = seq;
  own.SECTION = row.section;
}

void writeOwner(Kostra& k, const NewItem& n, int seq) {
  OwnerItemFile& own = k.OWN;
  own.clear();
  own.ESTNO = k.SELESTNO;
  own.ITEM = n.item;
  fillOwner(own, *n.row, seq);
  own.add();
}

void addItems(Kostra& k, const ImportFile& file, const std::vector<std::pair<NewItem, int>>& items,
              Progress& progress) {
  for (const auto& [n, seq] : items) {
    progress.step();
    writeLine(k, n);
    if (!k.errors.ok())
      nothingImported(file, "line " + std::to_string(n.row->line) + ": item " + pcToUtf8(n.item) + ": " +
                                k.EST.messageName() + ": " + k.errors.text);
    writeOwner(k, n, seq);
    failIfBad(k, file, k.OWN);
  }
}

// The first import: every row a new item, numbered in the owner's order.
int firstImport(Kostra& k, const ImportFile& file, const std::vector<OwnerRow>& rows, int step) {
  const EstimateItems existing = itemsOf(k);
  const std::vector<int> numbers = itemNumbers(0, step, rows.size(), file);
  std::vector<BadRow> taken;
  std::vector<std::pair<NewItem, int>> items;
  for (size_t i = 0; i < rows.size(); ++i) {
    items.push_back({newItem(rows[i], numbers[i]), static_cast<int>(i + 1)});
    if (existing.keys.count(codeKey(items.back().first.item)))
      taken.push_back({rows[i].line, {"item " + std::to_string(numbers[i]) + " is in estimate " +
                                      pcToUtf8(k.SELESTNO.text()) + " already"}});
  }
  if (!taken.empty()) refuseBadRows(file, taken);

  Step step_({&k.EST, &k.OWN});
  failIfBad(k, file, k.EST);
  Progress progress("writing", "items", items.size());
  addItems(k, file, items, progress);
  step_.commit();
  progress.clear();
  failIfBad(k, file, k.EST);
  mustHaveWrittenKeys(step_, "imported the owner's schedule into estimate " + pcToUtf8(k.SELESTNO.text()) +
                                 " from " + file.shown + ": " + std::to_string(rows.size()) +
                                 (rows.size() == 1 ? " owner item" : " owner items"));

  std::ostringstream out;
  out << "imported the owner's schedule into estimate " << pcToUtf8(k.SELESTNO.text()) << " from " << file.shown
      << ": " << rows.size() << (rows.size() == 1 ? " owner item" : " owner items") << ", items " << numbers.front()
      << " to " << numbers.back() << ", each with a type B line of the owner's quantity\n";
  std::ostringstream cuts;
  for (const auto& [n, seq] : items) noteCuts(n, cuts);
  if (!cuts.str().empty()) out << "cut to fit the estimate's lines (the owner's text is kept whole):\n" << cuts.str();
  std::cout << out.str();
  return 0;
}

// An owner row as stored and the row of the new schedule with the same code.
struct Kept {
  const OwnerItem* stored;
  const OwnerRow* row;
  int seq;
};

// The first record of an item: its bid line. False when it has none.
bool readBidLine(Kostra& k, const std::string& item) {
  EstimateFile& e = k.EST;
  e.clear();
  e.ESTNO = k.SELESTNO;
  e.ESTITM = item;
  e.ESTORD = SHRT_MIN;
  const std::string estimate = e.ESTNO.text(), wanted = e.ESTITM.text();
  e.setAt(e.ESTKY);
  if (e.eof()) return false;
  e.next();
  return k.errors.ok() && e.ESTNO.text() == estimate && e.ESTITM.text() == wanted;
}

// The addendum: the new schedule against the owner rows stored.
int addendum(Kostra& k, const ImportFile& file, const std::vector<OwnerRow>& rows,
             const std::vector<OwnerItem>& stored, int step, bool apply) {
  std::map<std::string, const OwnerItem*> byCode;
  for (const OwnerItem& s : stored) byCode[codeKey(s.code)] = &s;
  std::vector<Kept> kept;
  std::vector<std::pair<const OwnerRow*, int>> addedRows;
  std::set<std::string> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int seq = static_cast<int>(i + 1);
    const std::string key = codeKey(rows[i].code);
    seen.insert(key);
    if (auto it = byCode.find(key); it != byCode.end()) kept.push_back({it->second, &rows[i], seq});
    else addedRows.push_back({&rows[i], seq});
  }
  std::vector<const OwnerItem*> removed;
  for (const OwnerItem& s : stored)
    if (!seen.count(codeKey(s.code))) removed.push_back(&s);

  // New items come after every item number in use: the estimate's lines and
  // the owner rows kept (an owner row's item may have lost its lines).
  int highest = itemsOf(k).highest;
  for (const OwnerItem& s : stored) highest = std::max(highest, static_cast<int>(readNumber(s.item)));
  const std::vector<int> numbers = itemNumbers(highest, step, addedRows.size(), file);
  std::vector<std::pair<NewItem, int>> added;
  for (size_t i = 0; i < addedRows.size(); ++i)
    added.push_back({newItem(*addedRows[i].first, numbers[i]), addedRows[i].second});

  std::ostringstream out, cuts;
  const std::string estimate = pcToUtf8(k.SELESTNO.text());
  out << "estimate " << estimate << " has the owner's schedule already (" << stored.size() << " rows); "
      << file.shown << " as an addendum to it:\n";
  for (const auto& [n, seq] : added) {
    out << "  added     line " << n.row->line << ": " << pcToUtf8(n.row->code) << " " << quoted(n.row->description)
        << " " << quantityText(n.row->quantity) << " " << pcToUtf8(n.row->unit) << ", as item " << pcToUtf8(n.item)
        << "\n";
    noteCuts(n, cuts);
  }
  for (const OwnerItem* s : removed)
    out << "  removed   " << pcToUtf8(s->code) << " " << quoted(s->description) << ", item " << pcToUtf8(s->item)
        << " (its lines stay in the estimate: delete them in the items list if they are no longer bid)\n";
  int quantities = 0, texts = 0, moved = 0;
  for (const Kept& c : kept) {
    if (c.row->quantity != c.stored->quantity) {
      ++quantities;
      out << "  quantity  line " << c.row->line << ": " << pcToUtf8(c.row->code) << ", item "
          << pcToUtf8(c.stored->item) << ": " << quantityText(c.stored->quantity) << " -> "
          << quantityText(c.row->quantity) << " " << pcToUtf8(c.row->unit) << "\n";
    }
    if (c.row->description != c.stored->description || c.row->unit != c.stored->unit ||
        c.row->section != c.stored->section) {
      ++texts;
      out << "  text      line " << c.row->line << ": " << pcToUtf8(c.row->code) << ", item "
          << pcToUtf8(c.stored->item) << ": the owner's description, unit or section changed\n";
    }
    moved += c.seq != c.stored->seq;
  }
  out << added.size() << " added, " << removed.size() << " removed, " << quantities << " with a changed quantity, "
      << texts << " with changed text";
  if (moved) out << ", " << moved << " in another place of the owner's order";
  out << "\n";
  if (!cuts.str().empty()) out << "cut to fit the estimate's lines (the owner's text is kept whole):\n" << cuts.str();
  const bool changes = !added.empty() || !removed.empty() || quantities || texts || moved;
  if (!changes) {
    std::cout << out.str() << "The schedule is the one stored; nothing to write.\n";
    return 0;
  }
  if (!apply) {
    std::cout << out.str() << "Nothing is written (--apply writes the changes).\n";
    return 0;
  }

  Step step_({&k.EST, &k.OWN});
  failIfBad(k, file, k.EST);
  // Each row removed, each kept row twice (below, then in its place), each added, each quantity.
  Progress progress("writing", "rows", removed.size() + 2 * kept.size() + added.size() + static_cast<size_t>(quantities));
  OwnerItemFile& own = k.OWN;
  for (const OwnerItem* s : removed) {
    progress.step();
    own.get(s->record);
    failIfBad(k, file, own);
    own.remove();
    failIfBad(k, file, own);
  }
  // The rows kept take their new places through places no row holds (below
  // 1), so that no two rows ever share one in the owner's order.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) addItems(k, file, added, progress);
    for (const Kept& c : kept) {
      progress.step();
      own.get(c.stored->record);
      failIfBad(k, file, own);
      fillOwner(own, *c.row, pass == 0 ? -c.seq : c.seq);
      own.put();
      failIfBad(k, file, own);
    }
  }
  for (const Kept& c : kept) {
    if (c.row->quantity == c.stored->quantity) continue;
    progress.step();
    if (readBidLine(k, c.stored->item)) {
      k.EST.ESTQTY = c.row->quantity;
      k.EST.put();
    } else {
      EstimateFile widths;
      writeLine(k, {c.row, c.stored->item, cutAtWord(c.row->description, widths.ESTDESCR.length()),
                    lineUnit(c.row->unit, static_cast<size_t>(widths.ESTUNIT.length()))});
    }
    failIfBad(k, file, k.EST);
  }
  step_.commit();
  progress.clear();
  failIfBad(k, file, k.EST);
  mustHaveWrittenKeys(step_, out.str() + "The changes are written");
  std::cout << out.str() << "The changes are written.\n";
  return 0;
}

int stepOf(const Arguments& a) {
  const std::optional<std::string> given = a.value("--step");
  if (!given) return 1;
  const std::string& s = *given;
  if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      !isItemNumber(std::stoi(s)))
    throw usageError("--step '" + s + "' is not a whole number from 1 to 999");
  return std::stoi(s);
}

// The estimate's names record, which must be there before its items.
void chooseScheduleEstimate(Kostra& k, const std::string& number) {
  try {
    chooseEstimate(k, number);
  } catch (const ToolError& e) {
    if (e.status != ExitFailure || k.BNM.errors().code != err::RecordNotFound) throw;
    throw ToolError(std::string(e.what()) +
                    ": add it in the program first (main menu, Estimate Names), then import its schedule; "
                    "nothing was imported");
  }
}

}  // namespace

const char* const ImportScheduleUsage =
    "Usage: kostra import schedule --estimate N --csv PATH [--step S] [--apply] [dialect options]\n"
    "\n"
    "Takes an owner's bid schedule (CSV, UTF-8; PATH - reads standard input) into\n"
    "estimate N of the current directory as the owner wrote it. The estimate's\n"
    "name must be there already. The heading row names the columns, in any order:\n"
    "  code          the owner's item code, up to 24 characters (also headed\n"
    "                item no, item number, item code or pay item)\n"
    "  description   the owner's description, up to 120 characters\n"
    "  unit          up to 8 characters\n"
    "  quantity      the owner's quantity (also headed qty)\n"
    "  section       optional, up to 40 characters\n"
    "Other columns (a unit price, an amount) are passed over, and named once.\n"
    "\n"
    "Each row becomes one bid item: items numbered in the owner's order (1, 2,\n"
    "3 ..., or 10, 20, 30 ... with --step 10), each with a type B line whose\n"
    "quantity is the owner's, whose unit price is 0 until priced, and whose\n"
    "20-character description is cut from the owner's at a word (each cut is\n"
    "shown). The owner's row is kept whole beside the estimate, for the bid\n"
    "form (kostra export bidform, kostra print bid-form).\n"
    "\n"
    "Every row is checked first; if any is bad, nothing is imported and every\n"
    "bad row is listed with its line number. All of it is written, or none.\n"
    "\n"
    "A second import into an estimate that has the owner's schedule is an\n"
    "addendum: the rows are matched by code, and the rows added, removed and\n"
    "with a changed quantity are listed. Nothing is written without --apply;\n"
    "with it, added rows become new items after the estimate's last, removed\n"
    "rows leave the owner's schedule (their lines stay in the estimate), and a\n"
    "changed quantity goes into the owner's row and the item's bid line.\n"
    "\n"
    "Options:\n"
    "  --estimate N   the estimate the schedule goes into\n"
    "  --csv PATH     the file to read\n"
    "  --step S       item numbers S apart (1 unless given)\n"
    "  --apply        write the changes of an addendum\n";

int runImportSchedule(const std::vector<std::string_view>& words) {
  Arguments a(words, withDialectOptions({{"--csv", "--estimate", "--step"}, {"--apply"}}));
  if (a.helpAsked()) {
    std::cout << ImportScheduleUsage << DialectOptionsHelp;
    return 0;
  }
  if (a.positional().size() != 1 || a.positional()[0] != "schedule")
    throw usageError("kostra import schedule --estimate N --csv PATH");
  const std::optional<std::string> estimate = a.value("--estimate");
  if (!estimate) throw usageError("say which estimate the schedule goes into: --estimate N");
  const std::optional<std::string> path = a.value("--csv");
  if (!path) throw usageError("say which file to read: --csv PATH");
  const int step = stepOf(a);

  const ImportFile file = readImportFile(*path, dialectOf(a));
  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse);
  Kostra& k = run.k();
  chooseScheduleEstimate(k, *estimate);

  const std::vector<OwnerRow> rows = scheduleRows(file, scheduleColumns(file));
  const std::vector<OwnerItem> stored = ownerItemsOf(k, k.SELESTNO.text());
  if (stored.empty()) return firstImport(k, file, rows, step);
  return addendum(k, file, rows, stored, step, a.flag("--apply"));
}

}  // namespace kostra::tools
