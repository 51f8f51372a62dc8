// kostra export FILE --csv: a data file, or one estimate's priced lines, as
// CSV in key order.

#include <cctype>
#include <cmath>
#include <functional>
#include <iostream>

#include "app/tools/progress.h"
#include "app/tools/arguments.h"
#include "app/tools/bid_form_export.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/output_file.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "reports/procedures/estimate_totals.h"
#include "reports/procedures/item_walk.h"
#include "data/record_version.h"
#include "run/cost_types.h"

namespace kostra::tools {
namespace {

// A column of a data file's export: its heading and the value it shows.
struct Column {
  std::string heading;
  // The column holds a reference, not a copy, so the list is built once and each cell shows
  // whatever record the file has read last. The file must outlive the list.
  const Value& value;
};

// The columns of the burden rates: on all direct costs, on the bid, then on
// each cost type, then each type's direct rate with its text (or the text
// first).
enum class DirectOrder { RateFirst, TextFirst };

// Works for both the names and the company record because each CostType carries pointers to the
// record's members: t.*indirect picks the member that belongs to the type, and r.* then reaches
// that member in this record. The loops follow CostTypes, so a type added to that table gets its
// columns here without a change.
template <class Record>
void addRateColumns(std::vector<Column>& columns, Record& r, RealField Record::*all, RealField Record::*bid,
                    RealField Record::*CostType::*indirect, RealField Record::*CostType::*direct,
                    StringField Record::*CostType::*directText, DirectOrder order) {
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // a plain char can hold.
  auto lower = [](char c) { return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c)))); };
  columns.push_back({"burden_all", r.*all});
  columns.push_back({"burden_b", r.*bid});
  for (const CostType& t : CostTypes) columns.push_back({"burden_" + lower(t.letter), r.*(t.*indirect)});
  for (const CostType& t : CostTypes) {
    const std::string name = "direct_" + lower(t.letter);
    // The order decides on which side of the rate the text goes: for a type with the letter X,
    // TextFirst gives direct_x_text, direct_x and RateFirst gives direct_x, direct_x_text.
    if (order == DirectOrder::TextFirst) columns.push_back({name + "_text", r.*(t.*directText)});
    columns.push_back({name, r.*(t.*direct)});
    if (order == DirectOrder::RateFirst) columns.push_back({name + "_text", r.*(t.*directText)});
  }
}

// A cell in UTF-8; a REAL that cannot be shown is left empty, with a warning.
std::string cellOf(const Value& value, const std::string& where, const std::string& heading, const CsvDialect& d) {
  switch (value.kind()) {
    // Text is converted to UTF-8 first and guarded afterwards. Numbers pass through neither step,
    // so a negative amount keeps its plain minus sign.
    case ValueKind::String: return guardFormula(pcToUtf8(value.text()));
    case ValueKind::Short: return value.text();
    case ValueKind::Real:
      // Catches infinities as well as NaN. The empty cell keeps the later cells of the row under
      // their own headings, and the export goes on.
      if (!std::isfinite(value.number())) {
        note("warning: " + where + ": " + heading + " is not a number; written as an empty cell");
        return {};
      }
      return numberCell(value.number(), d);
  }
  return {};
}

std::vector<std::string> headings(const std::vector<Column>& columns) {
  std::vector<std::string> out;
  for (const Column& c : columns) out.push_back(c.heading);
  return out;
}

// Every record of the file in the key's order, one row each, the record's
// version last: an import of the rows sees what changed since.
std::string exportFile(DataFile& file, Key& key, const std::vector<Column>& columns, const StringValue& number,
                       const char* what, const CsvDialect& d) {
  std::vector<std::string> heading = headings(columns);
  // The version heading goes last because each row below appends its version after the column
  // cells; the two must stay in step.
  heading.push_back(VersionColumn);
  std::string out = csvRecord(heading, d);
  file.clear();
  file.set(key);
  Progress progress("exporting", "records", file.records());
  // The end is tested before each read, so a file without records yields the heading row alone.
  while (!file.eof()) {
    file.next();
    progress.step();
    // Checked before any column is read, since the columns show the record buffer. The throw
    // discards the text gathered so far, so a failed read never yields a shortened export.
    if (!file.errors().ok()) throw ToolError(file.messageName() + ": " + file.errors().text);
    const std::string where = std::string(what) + " " + pcToUtf8(number.text());
    std::vector<std::string> row;
    for (const Column& c : columns) row.push_back(cellOf(c.value, where, c.heading, d));
    // Taken from the whole record buffer rather than from the cells written, and before the
    // following next() replaces that buffer.
    row.push_back(recordVersion(file.record(), static_cast<size_t>(file.recordLength())));
    out += csvRecord(row, d);
  }
  return out;
}

std::string exportMaster(Kostra& k, const CsvDialect& d) {
  MasterFile& m = k.BDM;
  // The braces bind each heading to a field of the master file itself. exportFile then needs no
  // knowledge of the record: the key sets the row order, and the number field names the record in
  // warnings.
  return exportFile(m, m.MASKY,
                    {{"number", m.MASTER}, {"type", m.MTYPE}, {"description", m.MDESCR}, {"unit", m.MUNIT},
                     {"quantity", m.MQTY}, {"amount", m.MAMT}},
                    m.MASTER, "master", d);
}

std::string exportNames(Kostra& k, const CsvDialect& d) {
  NamesFile& n = k.BNM;
  std::vector<Column> columns{{"number", n.NAMNO}, {"name", n.NAMDSC}, {"comments", n.NAMCOMNT}};
  // The plain columns come first and the rate columns are appended to the same list, so they stand
  // between the comments and the version. The two member pointers before the CostType ones are the
  // rates that belong to no single type.
  addRateColumns(columns, n, NamesAllIndirect, NamesBidIndirect, &CostType::indirect, &CostType::direct,
                 &CostType::directText, DirectOrder::RateFirst);
  return exportFile(n, n.ESTNAMKY, columns, n.NAMNO, "estimate", d);
}

std::string exportCompanies(Kostra& k, const CsvDialect& d) {
  CompanyFile& c = k.COD;
  std::vector<Column> columns{{"name", c.CONAM},       {"number", c.CONOBR}, {"address", c.COADR1},
                              {"city_state", c.COADR2}, {"phone", c.PHONE},   {"quote_top", c.TERMS},
                              {"quote_bottom", c.QBOTTOM}};
  // Uses the company's own set of CostType pointers. The texts precede their rates here, unlike in
  // the names export, so the two files' direct columns are not interchangeable by position.
  addRateColumns(columns, c, CompanyAllIndirect, CompanyBidIndirect, &CostType::companyIndirect,
                 &CostType::companyDirect, &CostType::companyDirectText, DirectOrder::TextFirst);
  return exportFile(c, c.CODKY, columns, c.CONOBR, "company", d);
}

std::string exportCustomers(Kostra& k, const CsvDialect& d) {
  CustomerFile& c = k.CUS;
  return exportFile(c, c.CUSNDX,
                    {{"number", c.CUSTNO}, {"name", c.CUSTNAM}, {"address", c.CUSTADR1}, {"city_state", c.CUSTADR2}},
                    c.CUSTNO, "customer", d);
}

// The lines of the estimate SELESTNO with the figures the main estimate
// prints for them: an item's first record is its bid line (the item
// quantity, its amount and the bid extension), every further record a cost
// line (its quantity for the whole item, its amount with the direct burden of
// its type, and its extension), each held as the report prints it.
class EstimateRows : public EstimateTotalling {
 public:
  // Writes the heading row at construction, so an estimate without lines still gives a valid CSV.
  // The body may use record_ because all members are initialised before it runs.
  EstimateRows(Kostra& k, std::string& out, const CsvDialect& d)
      : EstimateTotalling(k.EST, k.BNM), e_(k.EST), out_(out), d_(d) {
    std::vector<std::string> heading = headings(record_);
    // These five headings must keep the order in which row() appends its cells: the kind, the
    // three figures and the version.
    heading.insert(heading.end(), {"line", "total_quantity", "burdened_amount", "extension", VersionColumn});
    out_ += csvRecord(heading, d_);
  }

  void bidRecord() override {
    // The base class runs first, and the row is written from line and bidExtension as it leaves
    // them.
    EstimateTotalling::bidRecord();
    // The stored amount goes through the Figure so that the cell shows it as the report does. No
    // burden is added to it, although the column is headed burdened_amount for both kinds of line.
    bidAmount_ = static_cast<double>(e_.ESTAMT);
    row("bid", line.itemQuantity, bidAmount_, bidExtension);
  }
  bool costLine() override {
    EstimateTotalling::costLine();
    // Quantity, amount and extension all come from the totalling base, so the export has no
    // arithmetic of its own that could drift from the report's.
    row("cost", line.lineQuantity, line.burdenedAmount, line.lineExtension);
    return true;
  }

 private:
  void row(const char* kind, const Value& quantity, const Value& amount, const Value& extension) {
    const std::string where = "estimate line " + pcToUtf8(e_.ESTITM.text()) + "/" + e_.ESTORD.text();
    std::vector<std::string> cells;
    for (const Column& c : record_) cells.push_back(cellOf(c.value, where, c.heading, d_));
    cells.insert(cells.end(), {kind, cellOf(quantity, where, "total_quantity", d_),
                               cellOf(amount, where, "burdened_amount", d_), cellOf(extension, where, "extension", d_),
                               recordVersion(e_.record(), static_cast<size_t>(e_.recordLength()))});
    out_ += csvRecord(cells, d_);
  }

  EstimateFile& e_;
  // The caller owns this text; rows are appended to it as the walk proceeds, so it must outlive
  // this object.
  std::string& out_;
  const CsvDialect& d_;
  // Must stay declared after e_: members are initialised in the order of their declaration, and
  // these columns bind to fields reached through e_.
  const std::vector<Column> record_{{"estimate", e_.ESTNO}, {"item", e_.ESTITM},     {"order", e_.ESTORD},
                                    {"master", e_.ESTMAST}, {"type", e_.ESTYPE},     {"description", e_.ESTDESCR},
                                    {"unit", e_.ESTUNIT},   {"quantity", e_.ESTQTY}, {"amount", e_.ESTAMT}};
  // The picture has four decimals, so the bid amount is held to four places before it becomes a
  // cell.
  Figure bidAmount_{"######0.0000"};
};

std::string exportEstimate(Kostra& k, const CsvDialect& d) {
  std::string out;
  k.EST.clear();
  EstimateRows rows(k, out, d);
  // The walk goes over the lines of SELESTNO and drives the overrides of EstimateRows, which fill
  // out. SELESTNO must be set beforehand; runExport does so through chooseEstimate.
  ItemWalk(k.EST, k.SELESTNO).run(rows);
  return out;
}

struct ExportChoice {
  const char* name;
  // When true, --estimate is required; when false, giving it is an error.
  bool estimate;
  std::string (*make)(Kostra&, const CsvDialect&);
};

// runExport looks up the word given here, so a further plain export needs only a function and an
// entry. The bidform export is absent because it is dispatched earlier with options of its own.
constexpr ExportChoice Exports[] = {
    {"master", false, exportMaster},       {"names", false, exportNames},
    {"companies", false, exportCompanies}, {"customers", false, exportCustomers},
    {"estimate", true, exportEstimate},
};

}  // namespace

const char* const ExportUsage =
    "Usage: kostra export FILE --csv [--out PATH]\n"
    "       kostra export estimate --estimate N --csv [--out PATH]\n"
    "       kostra export bidform --estimate N (--csv | --json) [--draft] [--out PATH]\n"
    "\n"
    "Writes a data file of the current directory as CSV (RFC 4180, UTF-8, a\n"
    "heading row, lines ended by CRLF), every record in key order:\n"
    "  master     number, type, description, unit, quantity, amount\n"
    "  names      the estimate names with all their burden rates\n"
    "  companies  the company data with default burdens and quotation texts\n"
    "  customers  number, name, address, city_state\n"
    "  estimate   the lines of estimate N, each with the figures the main estimate\n"
    "             prints for it: line (bid or cost), total_quantity,\n"
    "             burdened_amount and extension\n"
    "  bidform    the owner's schedule of estimate N priced: code, description,\n"
    "             unit, quantity, unit_price (2 decimals) and extension (the\n"
    "             owner's quantity x the unit price, rounded to the cent), in the\n"
    "             owner's order, then the TOTAL. Refused, with each row listed,\n"
    "             while a row's item is missing, unpriced or of another quantity\n"
    "             than the owner's, unless --draft (DRAFT in the TOTAL row, or\n"
    "             \"draft\": true). --json writes one JSON object instead.\n"
    "\n"
    "The files' and the estimate's exports end each row with the record's version\n"
    "(the column version), by which kostra import master (or estimate)\n"
    "--replace-existing sees whether a record changed since it was exported.\n"
    "\n"
    "Rates are fractions as stored (0.15 is 15 %). A text that a spreadsheet would\n"
    "take for a formula (starting with = + - or @) is written with an apostrophe\n"
    "in front; kostra import takes it off again.\n"
    "\n"
    "Options:\n"
    "  --csv                the format (the only one)\n"
    "  --out PATH           the file to write (replaced); standard output without it\n"
    "  --estimate N         the estimate, for FILE estimate\n";

// All usage errors of the exports in the table are raised before any data file is opened. The
// whole CSV is then built in memory and written last.
int runExport(const std::vector<std::string_view>& words) {
  // The first list holds the options that take a value, the second the plain flags.
  Arguments a(words, withDialectOptions({{"--out", "--estimate"}, {"--csv", "--json", "--draft"}}));
  if (a.helpAsked()) {
    std::cout << ExportUsage << DialectOptionsHelp;
    return 0;
  }
  if (a.positional().size() != 1)
    throw usageError("name one file: master, names, companies, customers, estimate or bidform");
  // Must come before the next check, which refuses --json and --draft for every other export.
  if (a.positional()[0] == "bidform") return exportBidForm(a);
  if (a.flag("--json") || a.flag("--draft")) throw usageError("--json and --draft are for bidform only");
  const ExportChoice* choice = nullptr;
  for (const ExportChoice& c : Exports)
    if (a.positional()[0] == c.name) choice = &c;
  if (!choice) throw usageError("there is no file '" + a.positional()[0] + "' to export");
  if (!a.flag("--csv")) throw usageError("say the format: --csv");
  if (choice->estimate && !a.value("--estimate")) throw usageError("estimate needs --estimate");
  if (!choice->estimate && a.value("--estimate")) throw usageError(std::string(choice->name) + " takes no --estimate");

  ToolRun run(std::filesystem::current_path(), "-");
  run.openToRead();
  // Has to precede make(), because the estimate export takes its number from the state set here,
  // not from a parameter.
  if (choice->estimate) chooseEstimate(run.k(), *a.value("--estimate"));
  // Without a dialect option the default CsvDialect applies.
  const std::string csv = choice->make(run.k(), dialectOf(a).value_or(CsvDialect{}));
  // Reached only once the export is complete, so an error while reading leaves an existing file at
  // PATH untouched.
  if (const std::optional<std::string> out = a.value("--out")) writeOutput(*out, csv);
  else writeStandardOutput(csv);
  return 0;
}

}  // namespace kostra::tools
