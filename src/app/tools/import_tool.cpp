// kostra import master --csv PATH: master items from CSV. Every row is checked
// before anything is written; one bad row and nothing is.

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "app/tools/arguments.h"
#include "app/tools/csv.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/value.h"
#include "run/cost_types.h"

namespace kostra::tools {
namespace {

// The columns of a master import, as the export writes them.
enum Col { Number, Type, Description, Unit, Quantity, Amount, ColumnCount };
constexpr const char* Headings[ColumnCount] = {"number", "type", "description", "unit", "quantity", "amount"};

// A master item as one row gives it, in PC characters.
struct MasterRow {
  int line = 0;
  std::string number, type, description, unit;
  double quantity = 0, amount = 0;
  bool exists = false;  // changes the item of that number
};

struct BadRow {
  int line;
  std::vector<std::string> reasons;
};

// Where each column stands in the file's rows, from its heading row.
std::array<size_t, ColumnCount> columnsOf(const CsvRecord& heading) {
  std::array<size_t, ColumnCount> at;
  at.fill(SIZE_MAX);
  for (size_t i = 0; i < heading.fields.size(); ++i) {
    std::string name = heading.fields[i];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto* known = std::find_if(std::begin(Headings), std::end(Headings), [&](const char* h) { return name == h; });
    if (known == std::end(Headings))
      throw ToolError("line 1: the column '" + heading.fields[i] + "' is not one of number, type, description, unit, "
                      "quantity, amount");
    const size_t c = static_cast<size_t>(known - std::begin(Headings));
    if (at[c] != SIZE_MAX) throw ToolError("line 1: the column '" + name + "' is there twice");
    at[c] = i;
  }
  for (size_t c = 0; c < ColumnCount; ++c)
    if (at[c] == SIZE_MAX) throw ToolError("line 1: the column '" + std::string(Headings[c]) + "' is missing");
  return at;
}

// The checks of one row, collecting every reason it is bad.
class RowCheck {
 public:
  RowCheck(Kostra& k, bool replaceExisting) : k_(k), replace_(replaceExisting) {}

  std::optional<MasterRow> check(const CsvRecord& r, const std::array<size_t, ColumnCount>& at, BadRow& bad) {
    reasons_.clear();
    MasterRow row;
    row.line = r.line;
    if (r.fields.size() != ColumnCount) {
      bad = {r.line, {std::to_string(r.fields.size()) + " fields where the heading has " + std::to_string(ColumnCount)}};
      return std::nullopt;
    }
    auto cell = [&](Col c) { return r.fields[at[c]]; };
    const size_t before = reasons_.size();
    row.number = asKeyNumber(text(cell(Number), "number", k_.BDM.MASTER.length(), true, true));
    if (reasons_.size() == before) checkNumber(row);
    row.type = typeOf(cell(Type));
    row.description = text(cell(Description), "description", k_.BDM.MDESCR.length(), true, false);
    row.unit = text(cell(Unit), "unit", k_.BDM.MUNIT.length(), false, true);
    row.quantity = numberOf(cell(Quantity), "quantity");
    row.amount = numberOf(cell(Amount), "amount");
    if (!reasons_.empty()) {
      bad = {r.line, reasons_};
      return std::nullopt;
    }
    return row;
  }

 private:
  static std::string asLeftJustified(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
  }

  // A text cell in PC characters without its trailing blanks (and without its
  // leading ones where the form left-justifies).
  std::string text(const std::string& cell, const char* what, int width, bool required, bool leftJustify) {
    std::string problem;
    std::optional<std::string> pc = utf8ToPc(unguardFormula(cell), problem);
    if (!pc) {
      reasons_.push_back(std::string(what) + " " + problem);
      return {};
    }
    std::string t(trimRight(leftJustify ? asLeftJustified(*pc) : *pc));
    if (required && t.empty())
      reasons_.push_back(std::string(what) + " is required");
    else if (t.size() > static_cast<size_t>(width))
      reasons_.push_back(std::string(what) + " '" + cell + "' is longer than " + std::to_string(width) +
                         " characters");
    return t;
  }

  std::string typeOf(const std::string& cell) {
    std::string t(trimRight(asLeftJustified(cell)));
    if (t.size() == 1) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    if (t.size() != 1 || lineTypeLetters().find(t[0]) == std::string::npos) {
      reasons_.push_back("type '" + cell + "' is not one of " + spacedLetters(lineTypeLetters()));
      return {};
    }
    return t;
  }

  // A number as a spreadsheet writes it: a point for decimals, no thousands
  // separators; an empty cell is 0, as an empty field of the form.
  double numberOf(const std::string& cell, const char* what) {
    std::string t(trimRight(asLeftJustified(cell)));
    if (t.empty()) return 0;
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    const char* end = t.data() + t.size();
    double v = 0;
    auto [stop, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || stop != end || !std::isfinite(v) || (begin != t.data() && *begin == '-')) {
      reasons_.push_back(std::string(what) + " '" + cell + "' is not a number");
      return 0;
    }
    return v;
  }

  // Unique in the file, and new to the master file unless changes are asked for.
  void checkNumber(MasterRow& row) {
    MasterFile& m = k_.BDM;
    m.clear();
    m.MASTER = row.number;
    const std::string key = m.MASKY.valueOf(m.record());
    auto [seen, added] = firstLine_.emplace(key, row.line);
    if (!added) {
      reasons_.push_back("number " + pcToUtf8(row.number) + " is there already on line " +
                         std::to_string(seen->second));
      return;
    }
    m.get(m.MASKY);
    row.exists = m.errors().ok();
    if (!row.exists && m.errors().code != err::RecordNotFound)
      throw ToolError(m.messageName() + ": " + m.errors().text);
    if (row.exists && !replace_)
      reasons_.push_back("number " + pcToUtf8(row.number) +
                         " is in the master file already (--replace-existing changes it)");
  }

  Kostra& k_;
  bool replace_;
  std::vector<std::string> reasons_;
  std::map<std::string, int> firstLine_;  // key value -> the line it first stood on
};

std::string readInput(const std::string& path) {
  std::string bytes;
  if (path == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return bytes;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError("cannot read " + path);
  return bytes;
}

void write(MasterFile& m, const MasterRow& row) {
  m.clear();
  m.MASTER = row.number;
  if (row.exists) m.get(m.MASKY);
  if (!m.errors().ok()) return;
  m.MTYPE = row.type;
  m.MDESCR = row.description;
  m.MUNIT = row.unit;
  m.MQTY = row.quantity;
  m.MAMT = row.amount;
  if (row.exists) m.put();
  else m.add();
}

}  // namespace

const char* const ImportUsage =
    "Usage: kostra import master --csv PATH [--replace-existing]\n"
    "\n"
    "Adds master items to the master file of the current directory from a CSV\n"
    "file (UTF-8, as kostra export master writes it; PATH - reads standard\n"
    "input). The heading row names the columns number, type, description, unit,\n"
    "quantity and amount, in any order.\n"
    "\n"
    "Every row is checked first: the number is required and unique, the type is\n"
    "one of B E L M O S, the texts fit their fields (number 6, description 20,\n"
    "unit 4 characters) in characters the data files can hold, and quantity and\n"
    "amount are numbers (a point for decimals; empty is 0). If any row is bad,\n"
    "nothing is imported and every bad row is listed with its line number.\n"
    "\n"
    "Options:\n"
    "  --csv PATH           the file to read\n"
    "  --replace-existing   change the items whose number is in the master file\n"
    "                       already (without it such a row is bad)\n";

int runImport(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--csv"}, {"--replace-existing"}});
  if (a.helpAsked()) {
    std::cout << ImportUsage;
    return 0;
  }
  if (a.positional().size() != 1 || a.positional()[0] != "master")
    throw usageError("only the master file is imported: kostra import master --csv PATH");
  const std::optional<std::string> path = a.value("--csv");
  if (!path) throw usageError("say which file to read: --csv PATH");

  const std::string shown = *path == "-" ? "standard input" : *path;
  std::vector<CsvRecord> records;
  try {
    records = readCsv(readInput(*path));
  } catch (const CsvSyntaxError& e) {
    throw ToolError(shown + ": " + e.what() + "; nothing was imported");
  }
  if (records.empty()) throw ToolError(shown + ": no heading row; nothing was imported");

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Create);
  Kostra& k = run.k();

  std::array<size_t, ColumnCount> at;
  try {
    at = columnsOf(records[0]);
  } catch (const ToolError& e) {
    throw ToolError(shown + ": " + e.what() + "; nothing was imported");
  }
  RowCheck check(k, a.flag("--replace-existing"));
  std::vector<MasterRow> rows;
  std::vector<BadRow> bad;
  for (size_t i = 1; i < records.size(); ++i) {
    BadRow b{};
    if (std::optional<MasterRow> row = check.check(records[i], at, b)) rows.push_back(std::move(*row));
    else bad.push_back(std::move(b));
  }
  if (!bad.empty()) {
    std::ostringstream msg;
    for (const BadRow& b : bad) {
      msg << shown << ":" << b.line << ": ";
      for (size_t i = 0; i < b.reasons.size(); ++i) msg << (i ? "; " : "") << b.reasons[i];
      msg << "\n";
    }
    std::cerr << msg.str();
    throw ToolError(std::to_string(bad.size()) + (bad.size() == 1 ? " bad row" : " bad rows") +
                    "; nothing was imported");
  }

  int added = 0, changed = 0;
  for (const MasterRow& row : rows) {
    write(k.BDM, row);
    if (!k.errors.ok())
      throw ToolError(shown + ":" + std::to_string(row.line) + ": " + k.BDM.messageName() + ": " + k.errors.text +
                      "; the rows before it were imported, it and the rows after it were not");
    ++(row.exists ? changed : added);
  }
  std::cout << "imported " << rows.size() << (rows.size() == 1 ? " master item" : " master items") << " from "
            << shown << ": " << added << " added, " << changed << " changed\n";
  return 0;
}

}  // namespace kostra::tools
