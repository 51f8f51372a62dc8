// kostra quotes --estimate N [--csv], kostra quotes import and kostra quotes
// carry: an estimate's subcontractor and supplier quotes, leveled as the
// quote board (F3 in the estimate items list) shows them, taken from CSV, and
// carried into the estimate's lines.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/import_rows.h"
#include "app/tools/pc_text.h"
#include "app/tools/progress.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/step.h"
#include "estimates/quotes.h"
#include "format/print_pattern.h"
#include "reports/procedures/estimate_reader.h"
#include "platform/terminal/system_clock.h"

namespace kostra::tools {

namespace {

// Drops the leading blanks of the formatted number. For a text of blanks only, find_first_not_of
// gives npos, which min brings down to the size, so substr returns an empty string instead of
// throwing.
std::string number(double v, const char* pattern) {
  const std::string s = formatNumber(v, pattern);
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}
std::string text(const std::string& pc) { return pcToUtf8(std::string(trimRight(pc))); }

// A quote that cannot be leveled has no price to carry: its cell says so.
std::string leveledCell(const LeveledQuote& q) {
  return isLeveled(q) ? number(q.leveled, "-######0.0000") : "not leveled";
}
// Y while the lines hold the quote's price; a mark the lines have left behind says so.
std::string carriedCell(const LeveledQuote& q) {
  if (carriedNow(q)) return "Y";
  return markIsStale(q) ? "no longer" : "";
}

// The whole list is built in memory and written with one call. The headings and the fields of each
// record are two separate lists, so a column added to one must be added at the same place in the
// other.
void printCsv(const std::vector<LeveledQuote>& quotes) {
  std::ostringstream out;
  out << csvRecord({"item", "order", "type", "vendor", "basis", "price", "plug", "plug note", "note", "received",
                    "leveled unit price", "leveled amount", "carried", "lines covered"});
  for (const LeveledQuote& q : quotes)
    out << csvRecord({guardFormula(text(q.item)), std::to_string(q.order), text(q.type), guardFormula(text(q.vendor)),
                      text(q.basis), numberCell(q.price), numberCell(q.plug), guardFormula(text(q.plugNote)),
                      guardFormula(text(q.note)), text(q.received), leveledCell(q),
                      number(q.amount, "-##########0.00"), carriedCell(q), std::to_string(q.covers.size())});
  std::cout << out.str();
}

// Pads to the width but never cuts: a longer text comes back whole and pushes the rest of its row
// to the right.
std::string cell(std::string s, size_t width, bool right) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

void printTable(const std::vector<LeveledQuote>& quotes) {
  std::ostringstream out;
  // The heading is spaced by hand to the cell widths below (4, 3, 30, 1, 12, 10, 12 and 11, two
  // blanks between), so a changed width needs a changed heading.
  out << "Item  Ord  Vendor                          B         Price        Plug  Leveled/Unit       Amount  C\n";
  for (const LeveledQuote& q : quotes)
    out << cell(text(q.item), 4, false) << "  " << cell(q.order == 0 ? "all" : std::to_string(q.order), 3, true)
        << "  " << cell(text(q.vendor), 30, false) << "  " << text(q.basis) << "  "
        << cell(number(q.price, "-#########0.0000"), 12, true) << "  "
        << cell(number(q.plug, "-#######0.0000"), 10, true) << "  "
        << cell(leveledCell(q), 12, true) << "  "
        << cell(number(q.amount, "-##########0.00"), 11, true) << "  "
        << (carriedNow(q) ? "*" : markIsStale(q) ? "* no longer carried: the line's amount changed" : " ") << "\n";
  std::cout << out.str();
}

// Callers run this after the help check, so that help needs no estimate, and before they
// dereference the option's value, which they do without a test of their own.
void requireEstimate(const Arguments& a) {
  if (!a.value("--estimate")) throw usageError("say which estimate: --estimate N");
}

}  // namespace

const char* const QuotesUsage =
    "Usage: kostra quotes --estimate N [--csv]\n"
    "       kostra quotes import --estimate N --csv PATH [dialect options]\n"
    "       kostra quotes carry --estimate N --item I --order O --vendor V [--dry-run]\n"
    "\n"
    "The subcontractor and supplier quotes of estimate N, each leveled as the\n"
    "quote board (F3 on a line of the estimate's items) shows it: a unit price\n"
    "(basis U) plus its plug; a lump sum (basis L) plus its plug, over the item's\n"
    "quantity times the quantity of the lines it covers. Order 0 covers every\n"
    "line of the item of the quote's type. A carried quote is marked *.\n"
    "\n"
    "  --csv          the list as CSV with a heading row (its column \"leveled\n"
    "                 unit price\" is the price carried)\n";

// The column names told here are matched through Columns, and the order and price rules are
// enforced in QuoteRowCheck::checkCells, so a change to one needs the other. runQuotesImport
// prints the dialect options after this text.
const char* const QuotesImportUsage =
    "Usage: kostra quotes import --estimate N --csv PATH [dialect options]\n"
    "\n"
    "Adds quotes to estimate N from a CSV file (UTF-8; PATH - reads standard\n"
    "input). The heading row names the columns, in any order:\n"
    "  item, order    the line the quote prices (a cost line of the estimate),\n"
    "                 or order 0 for every line of the item of one type\n"
    "  type           needed with order 0: B E L M O S\n"
    "  vendor         30 characters, unique for the line\n"
    "  basis          U a unit price, L a lump sum\n"
    "  price          0 or more\n"
    "  plug           what leveling adds for scope the quote leaves out\n"
    "  plug note      30 characters: what the plug covers\n"
    "  note           40 characters\n"
    "  received       YYYY-MM-DD HH:MM; empty: now\n"
    "The columns after price may be left out. Every row is checked first; if\n"
    "any is bad nothing is imported and every bad row is listed.\n";

const char* const QuotesCarryUsage =
    "Usage: kostra quotes carry --estimate N --item I --order O --vendor V [--dry-run]\n"
    "\n"
    "Carries the quote of vendor V (its name as entered, any case) for item I\n"
    "order O of estimate N: every line it covers takes its leveled unit price as\n"
    "its amount, the quote takes the carried mark and the other quotes of those\n"
    "lines lose theirs, all in one step. Prints the lines changed and NET before\n"
    "and after.\n"
    "\n"
    "  --dry-run      print what would change and write nothing\n";

// Only reads: the arguments are checked before the data files are opened, and the estimate is
// chosen before its quotes are fetched, because the fetch goes by k.SELESTNO.
int runQuotes(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate"}, {"--csv"}});
  if (a.helpAsked()) {
    std::cout << QuotesUsage;
    return 0;
  }
  if (!a.positional().empty()) throw usageError("unexpected '" + a.positional()[0] + "'");
  requireEstimate(a);
  ToolRun run(std::filesystem::current_path(), "-");
  run.openToRead();
  Kostra& k = run.k();
  chooseEstimate(k, *a.value("--estimate"));
  const std::vector<LeveledQuote> quotes = estimateQuotes(k, k.SELESTNO.text());
  // Reading reports its failure in k.errors, so this is tested before anything is printed; a
  // partly read list never looks like a full one.
  if (!k.errors.ok()) throw ToolError(k.errors.text);
  if (a.flag("--csv")) printCsv(quotes);
  else printTable(quotes);
  return 0;
}

namespace {

// These values index the vector that columnsOf returns for Columns, so both lists must keep the
// same order.
enum Col { Item, Order, Type, Vendor, Basis, Price, Plug, PlugNote, Note, Received };
// Type is optional as a heading because only order 0 needs it; for any other order checkLine takes
// the type from the estimate line.
const std::vector<ImportColumn> Columns = {{"item", true},      {"order", true},  {"type", false},
                                           {"vendor", true},    {"basis", true},  {"price", true},
                                           {"plug", false},     {"plug note", false}, {"note", false},
                                           {"received", false}};

struct QuoteRow {
  // Where the row stands in the CSV file, kept so that a failure while writing can still name it.
  int line = 0;
  std::string item, type, vendor, basis, plugNote, note, received;
  int order = 0;
  double price = 0, plug = 0;
};

// A line of the estimate as the check looks it up: by item (as a key
// compares it) and order.
struct EstimateLineKey {
  // Compared as text, so order 10 sorts before order 2. That does no harm, since the lines are
  // only searched for an exact key, never walked in order.
  std::string key;   // item|order
  std::string type;
  // True for the first line read of each item; quotes may price only the others.
  bool bidLine;
  // Looks at the key alone, so lineOf can search with an entry whose type is left empty.
  bool operator<(const EstimateLineKey& o) const { return key < o.key; }
};

// Brings cells and stored fields to one form for comparison: upper case, without trailing blanks.
// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can be as plain char.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::string(trimRight(s));
}

// Checks the rows one by one against the estimate's lines, its stored
// quotes and the rows accepted before, each by a lookup: the estimate is
// read once, whatever the number of rows.
class QuoteRowCheck {
 public:
  // Collects all that the row checks look up: first the quotes already stored, then the estimate's
  // lines. The estimate must have been chosen before, and the file must hold its heading record,
  // whose field count every row is measured against.
  QuoteRowCheck(Kostra& k, const ImportFile& file, const std::vector<size_t>& at, std::string now)
      : k_(k), at_(at), headings_(file.records.front().fields.size()), cells_(file.dialect), now_(std::move(now)) {
    const std::vector<LeveledQuote> stored = storedQuotes(k, k.SELESTNO.text());
    if (!k.errors.ok()) throw ToolError(k.QUO.messageName() + ": " + k.errors.text);
    for (const LeveledQuote& q : stored) {
      // 0 marks a stored quote; a quote from the file gets its line number instead, which the
      // message about a duplicate then shows.
      taken_[keyOf(q.item, q.order, q.vendor)] = 0;
      noteVendorQuote(q.item, q.order, q.type, q.vendor);
    }
    readLines();
  }

  // Returns the row when no cell was refused, otherwise fills bad with the line and all reasons
  // found. An accepted row is remembered, so the rows must be checked in file order and once each.
  std::optional<QuoteRow> check(const CsvRecord& r, BadRow& bad) {
    cells_.startRow();
    row_ = QuoteRow{};
    row_.line = r.line;
    // The cells are looked at only when the field count is right, because cellOf indexes the
    // fields by heading position without a bounds check.
    if (cells_.fieldCount(r, headings_)) checkCells(r);
    if (cells_.rowIsGood()) return row_;
    bad = {r.line, cells_.reasons()};
    return std::nullopt;
  }

 private:
  // What a vendor quotes of one type of an item: a line of it on its own
  // (order N), or every line of it (order 0).
  enum Covering : unsigned char { OneLine = 1, EveryLine = 2 };

  // A column missing from the heading reads as an empty cell, so the checks need not tell the two
  // apart.
  std::string cellOf(const CsvRecord& r, Col c) const { return at_[c] == Absent ? std::string() : r.fields[at_[c]]; }
  // Item 12a, order 3 and vendor Acme give 12A|3|ACME, so the same quote in another case or with
  // trailing blanks counts as a duplicate.
  static std::string keyOf(const std::string& item, int order, const std::string& vendor) {
    return upper(item) + "|" + std::to_string(order) + "|" + upper(vendor);
  }
  static std::string typeKey(const std::string& item, const std::string& type) { return upper(item) + "|" + upper(type); }
  static std::string vendorKey(const std::string& item, const std::string& type, const std::string& vendor) {
    return typeKey(item, type) + "|" + upper(vendor);
  }
  void noteVendorQuote(const std::string& item, int order, const std::string& type, const std::string& vendor) {
    // A new entry starts at 0 and gathers bits: quotes for orders 2 and 3 leave OneLine set, and a
    // stored order 0 quote would add EveryLine.
    vendors_[vendorKey(item, type, vendor)] |= order == 0 ? EveryLine : OneLine;
  }

  // Reads the estimate once into lines_ and costTypes_. It relies on the reader giving the lines
  // of an item one after another with the bid line first, since a change of item is what marks a
  // bid line.
  void readLines() {
    EstimateFile& e = k_.EST;
    std::string lastItem;
    EstimateReader reader(e, k_.SELESTNO);
    for (bool more = reader.first(); more; more = reader.next()) {
      const std::string item = upper(e.ESTITM.text());
      const bool bidLine = item != lastItem;
      lines_.push_back({item + "|" + std::to_string(e.ESTORD.get()), e.ESTYPE.text(), bidLine});
      // The bid line's type is left out, so an order 0 row is refused when no cost line of the
      // item has its type.
      if (!bidLine) costTypes_.insert(typeKey(item, e.ESTYPE.text()));
      lastItem = item;
    }
    // Running out of records is the normal end of the loop, so these two codes are no failure. The
    // clear below keeps them from being taken for an error by later tests of k.errors.
    if (k_.errors.code != 0 && k_.errors.code != err::EndOfFile && k_.errors.code != err::RecordNotAvailable)
      throw ToolError(e.messageName() + ": " + k_.errors.text);
    k_.errors.clear();
    // lineOf uses a binary search, which needs this order.
    std::sort(lines_.begin(), lines_.end());
  }

  // Returns null when the estimate has no such line. lower_bound gives the first key not less than
  // the wanted one, so the key must still be compared. The pointer stays good because lines_ does
  // not change after the constructor.
  const EstimateLineKey* lineOf(const std::string& item, int order) const {
    EstimateLineKey wanted{upper(item) + "|" + std::to_string(order), {}, false};
    const auto at = std::lower_bound(lines_.begin(), lines_.end(), wanted);
    return at != lines_.end() && at->key == wanted.key ? &*at : nullptr;
  }

  // Goes on after a refused cell so that the user learns of everything wrong in the row at once.
  // Only the comparison with the estimate waits until all cells are good.
  void checkCells(const CsvRecord& r) {
    row_.item = asKeyNumber(cells_.text(cellOf(r, Item), "item", k_.QUO.ITEM.length(), true, true));
    const std::string order = cellOf(r, Order);
    // An unchanged count of reasons after the next call means the cell was read as a number, so a
    // cell already refused there does not get a second message about its range.
    const size_t before = cells_.reasons().size();
    const double o = cells_.number(order, "order");
    // 2.5 is refused because its floor is 2, and a NaN because it equals nothing, itself included.
    if (cells_.reasons().size() == before && (o != std::floor(o) || o < 0 || o > 999))
      cells_.refuse("order " + shownCell(order) + " is not a whole number from 0 to 999");
    row_.order = static_cast<int>(o);
    row_.vendor = cells_.text(cellOf(r, Vendor), "vendor", k_.QUO.VENDOR.length(), true, true);
    const std::string basis = upper(cellOf(r, Basis));
    if (basis == "U" || basis == "L") row_.basis = basis;
    else cells_.refuse("basis " + shownCell(cellOf(r, Basis)) + " is not U (a unit price) or L (a lump sum)");
    row_.price = cells_.number(cellOf(r, Price), "price");
    // A NaN is not less than 0 and would pass the second test alone, hence isfinite.
    if (!std::isfinite(row_.price) || row_.price < 0) cells_.refuse("price must be 0 or more");
    row_.plug = cells_.number(cellOf(r, Plug), "plug");
    row_.plugNote = cells_.text(cellOf(r, PlugNote), "plug note", k_.QUO.PLUGNOTE.length(), false, false);
    row_.note = cells_.text(cellOf(r, Note), "note", k_.QUO.NOTE.length(), false, false);
    row_.received = cells_.text(cellOf(r, Received), "received", k_.QUO.RECEIVED.length(), false, true);
    // now_ was taken once for the whole import, so all rows without a time of their own carry the
    // same one.
    if (row_.received.empty()) row_.received = now_;
    else if (!isReceivedTime(row_.received))
      cells_.refuse("received " + shownCell(cellOf(r, Received)) + " is not YYYY-MM-DD HH:MM");
    // checkLine builds its lookup keys from the item, order and vendor, which mean something only
    // when their cells were accepted.
    if (cells_.rowIsGood()) checkLine(r);
  }

  // Settles the row's type first, from the cell for order 0 and from the estimate line otherwise,
  // because the last test looks the vendor up by item and type. Each refusal returns at once, so a
  // row gets at most one reason from here.
  void checkLine(const CsvRecord& r) {
    const std::string where = "item " + visible(pcToUtf8(row_.item)) + " order " + std::to_string(row_.order);
    if (row_.order == 0) {
      if (isEmptyCell(cellOf(r, Type))) return cells_.refuse("order 0 (every line of a type) needs the type");
      row_.type = cells_.type(cellOf(r, Type));
      if (!costTypes_.contains(typeKey(row_.item, row_.type)))
        return cells_.refuse("item " + visible(pcToUtf8(row_.item)) + " has no cost line of type " + row_.type);
    } else {
      const EstimateLineKey* line = lineOf(row_.item, row_.order);
      if (!line) return cells_.refuse(where + " is not a line of the estimate");
      if (line->bidLine) return cells_.refuse(where + " is its item's bid line: quotes price cost lines");
      // The type cell may be left empty for a single line, but one that is filled in must agree
      // with the estimate, which catches a wrong order number.
      if (!isEmptyCell(cellOf(r, Type)) && upper(cells_.type(cellOf(r, Type))) != upper(line->type))
        return cells_.refuse("type " + shownCell(cellOf(r, Type)) + " is not the type of " + where + " (" +
                             std::string(trimRight(line->type)) + ")");
      row_.type = line->type;
    }
    auto [seen, added] = taken_.emplace(keyOf(row_.item, row_.order, row_.vendor), row_.line);
    if (!added)
      return cells_.refuse(where + " has a quote of " + pcToUtf8(row_.vendor) + " already" +
                           (seen->second ? " (line " + std::to_string(seen->second) + ")" : ""));
    // One vendor, one quote a line: not one for the line and one for every line of its type.
    const auto other = vendors_.find(vendorKey(row_.item, row_.type, row_.vendor));
    // The test is crosswise: an order 0 row collides with any single-line quote of the vendor for
    // that item and type, and a single-line row with an order 0 quote. Quotes for orders 2 and 3
    // do not collide with each other.
    if (other != vendors_.end() && (other->second & (row_.order == 0 ? OneLine : EveryLine))) {
      return cells_.refuse(pcToUtf8(row_.vendor) + " quotes " +
                           (row_.order == 0 ? "a " + std::string(trimRight(row_.type)) + " line of item " +
                                                  visible(pcToUtf8(row_.item)) + " on its own already"
                                            : "every " + std::string(trimRight(row_.type)) + " line of item " +
                                                  visible(pcToUtf8(row_.item)) + " already") +
                           ": one quote a line");
    }
    // Reached only by an accepted row, so a refused one does not count against the vendor's later
    // rows here.
    noteVendorQuote(row_.item, row_.order, row_.type, row_.vendor);
  }

  Kostra& k_;
  // A reference to the caller's vector, which must outlive this object.
  const std::vector<size_t>& at_;
  size_t headings_;
  CellCheck cells_;
  std::string now_;
  // Filled by the check under way and reset at the start of the next one.
  QuoteRow row_;
  std::vector<EstimateLineKey> lines_;  // sorted by key
  std::set<std::string> costTypes_;     // item|type of every cost line
  std::map<std::string, int> taken_;    // item|order|vendor -> the row it stood on, 0 for a stored quote
  std::map<std::string, unsigned char> vendors_;  // item|type|vendor -> Covering of the stored and accepted quotes
};

// Has the form the received column asks for, with zeros in front: minute 7 is written as 07.
std::string nowText() {
  SystemClock clock;
  const DateTime t = clock.now();
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return out;
}

}  // namespace

// Works in two passes: every row is checked against the estimate, then all are added within one
// Step. Nothing is written during the first pass, so bad rows can be listed in full without
// anything to undo.
int runQuotesImport(const std::vector<std::string_view>& words) {
  Arguments a(words, withDialectOptions({{"--csv", "--estimate"}, {}}));
  if (a.helpAsked()) {
    std::cout << QuotesImportUsage << DialectOptionsHelp;
    return 0;
  }
  if (a.positional().size() != 1 || a.positional()[0] != "import")
    throw usageError("kostra quotes import --estimate N --csv PATH");
  requireEstimate(a);
  const std::optional<std::string> path = a.value("--csv");
  if (!path) throw usageError("say which file to read: --csv PATH");

  const ImportFile file = readImportFile(*path, dialectOf(a));
  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse);
  Kostra& k = run.k();
  // Must come before QuoteRowCheck, whose constructor reads the quotes and lines of the estimate
  // in k.SELESTNO.
  chooseEstimate(k, *a.value("--estimate"));
  const std::vector<size_t> at = columnsOf(file, Columns);
  QuoteRowCheck check(k, file, at, nowText());
  std::vector<QuoteRow> rows;
  std::vector<BadRow> bad;
  Progress progress("checking", "rows", file.records.empty() ? 0 : file.records.size() - 1);  // after the heading
  // Starts at 1 because record 0 is the heading.
  for (size_t i = 1; i < file.records.size(); ++i) {
    progress.step();
    BadRow b{};
    if (std::optional<QuoteRow> row = check.check(file.records[i], b)) rows.push_back(std::move(*row));
    else bad.push_back(std::move(b));
  }
  if (!bad.empty()) refuseBadRows(file, bad);
  // Another user editing the estimate is the answer, not an error of a row.
  if (k.database && !k.database->readOnly() && !k.database->holdEstimate(k.SELESTNO.text()))
    nothingImported(file, estimateInUse(k));

  QuoteFile& q = k.QUO;
  const std::string failed = q.messageName() + ": ";
  // Every add below belongs to this step. A throw before commit leaves it uncommitted, which is
  // what the message that nothing was imported rests on.
  Step step({&q});
  if (!k.errors.ok()) nothingImported(file, failed + k.errors.text);
  progress.next("writing", rows.size());
  for (const QuoteRow& row : rows) {
    progress.step();
    // One record buffer serves all rows, so it is emptied first; a field not set below would
    // otherwise keep what the row before left in it.
    q.clear();
    q.ESTNO = k.SELESTNO;
    q.ITEM = row.item;
    q.ORDER = row.order;
    q.TYPE = row.type;
    q.VENDOR = row.vendor;
    q.BASIS = row.basis;
    q.PRICE = row.price;
    q.PLUG = row.plug;
    q.PLUGNOTE = row.plugNote;
    q.NOTE = row.note;
    q.RECEIVED = row.received;
    q.add();
    if (!k.errors.ok())
      throw ToolError(file.shown + ":" + std::to_string(row.line) + ": " + failed + k.errors.text +
                      "; nothing was imported");
  }
  step.commit();
  // The commit can fail too, so k.errors is tested once more before success is reported. The
  // progress line goes first, so that either message starts on a clean line.
  progress.clear();
  if (!k.errors.ok()) nothingImported(file, failed + k.errors.text);
  std::cout << "imported " << rows.size() << (rows.size() == 1 ? " quote" : " quotes") << " into estimate "
            << pcToUtf8(k.SELESTNO.text()) << " from " << file.shown << "\n";
  return 0;
}

// Planning and writing are apart: planCarry works out the lines and totals, applyCarry stores
// them, and the report is printed from the plan. A dry run therefore shows the same figures as a
// real one.
int runQuotesCarry(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate", "--item", "--order", "--vendor"}, {"--dry-run"}});
  if (a.helpAsked()) {
    std::cout << QuotesCarryUsage;
    return 0;
  }
  if (a.positional().size() != 1 || a.positional()[0] != "carry")
    throw usageError("kostra quotes carry --estimate N --item I --order O --vendor V");
  requireEstimate(a);
  for (const char* option : {"--item", "--order", "--vendor"})
    if (!a.value(option)) throw usageError(std::string("say which quote: ") + option + " is missing");
  const std::string orderText = *a.value("--order");
  char* end = nullptr;
  const long order = std::strtol(orderText.c_str(), &end, 10);
  // The end pointer catches trailing text such as 12x. A number too large for long comes back as
  // the largest long, which the upper limit refuses.
  if (orderText.empty() || *end != '\0' || order < 0 || order > 999)
    throw usageError("--order '" + orderText + "' is not a whole number from 0 to 999");

  const bool dryRun = a.flag("--dry-run");
  ToolRun run(std::filesystem::current_path(), "-");
  // A dry run needs the files only for reading; the real one has to be able to write.
  if (dryRun) run.openToRead();
  else run.openFiles(ToolRun::Missing::Refuse);
  Kostra& k = run.k();
  chooseEstimate(k, *a.value("--estimate"));
  // Brings the item to the form the forms store, upper case without leading blanks, so that it can
  // match the stored quotes.
  const std::string item = asKeyNumber(keyNumber(*a.value("--item"), k.QUO.ITEM, "item number"));
  std::string problem;
  const std::optional<std::string> vendor = utf8ToPc(*a.value("--vendor"), problem);
  if (!vendor) throw usageError("--vendor: " + problem);
  QuoteRefusal refusal;
  const std::optional<CarryPlan> plan = planCarry(k, k.SELESTNO.text(), item, static_cast<int>(order), *vendor, refusal);
  // A missing plan has two causes, and a data file error is told before the refusal, which may
  // then have no reason filled in.
  if (!plan) throw ToolError(!k.errors.ok() ? k.errors.text : refusal.why);
  if (!dryRun && !plan->changesNothing()) {
    applyCarry(k, *plan);
    if (!k.errors.ok()) throw ToolError(k.errors.text + "; nothing was carried");
  }
  std::ostringstream out;
  for (const QuotedLine& l : plan->lines)
    out << "item " << text(l.item) << " order " << l.order << ": " << number(l.amount, "-######0.0000") << " -> "
        << number(plan->newAmount, "-######0.0000") << "\n";
  // The totals are optional in the plan, so NET is printed only when both are there. The plus sign
  // is added by hand: 100 to 150 shows +50.00, while a fall brings its own minus from the pattern.
  if (plan->before && plan->after)
    out << "NET: " << number(plan->before->net, "-####,###,##0.00") << " -> "
        << number(plan->after->net, "-####,###,##0.00") << " ("
        << (plan->after->net >= plan->before->net ? "+" : "")
        << number(plan->after->net - plan->before->net, "-####,###,##0.00") << ")\n";
  std::cout << out.str();
  // The summary goes to standard error, so a script that reads standard output gets just the
  // changed lines and NET.
  std::cerr << "kostra quotes: " << (dryRun ? "would carry " : "carried ") << text(plan->quote.vendor) << " at "
            << number(plan->newAmount, "-######0.0000") << ": " << plan->lines.size()
            << (plan->lines.size() == 1 ? " line" : " lines") << (dryRun ? " would change" : " changed") << "\n";
  return 0;
}

}  // namespace kostra::tools
