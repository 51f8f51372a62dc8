#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/csv.h"
#include "run/kostra.h"

// What the imports share: the file read in its dialect, the columns found by
// the heading row, the checks of one cell as the forms make them, and the
// list of bad rows. An import checks every row before it writes anything;
// one bad row and nothing is written.

namespace kostra::tools {

struct ImportFile {
  std::string shown;  // the path as given, or "standard input"
  CsvDialect dialect;
  std::vector<CsvRecord> records;  // the heading row first
};

// Reads PATH (- for standard input) as CSV in the dialect asked for, or the
// one its heading row shows, without the rows whose cells are all empty. A
// file that cannot be read, is not CSV or has no heading row is a ToolError.
ImportFile readImportFile(const std::string& path, const std::optional<CsvDialect>& asked);

// Gives up on the file: "FILE: why; nothing was imported".
[[noreturn]] void nothingImported(const ImportFile& file, const std::string& why);

// Why an import into the estimate SELESTNO names stops while another user
// holds it: "estimate N is in use by anna since 09:15".
std::string estimateInUse(Kostra& k);

// A column an import takes, by the heading that names it.
struct ImportColumn {
  const char* heading;
  bool required;
};
inline constexpr size_t Absent = SIZE_MAX;

// Where each column of `columns` stands in the rows (Absent for an optional
// column the file does not have), from the heading row, whose names may be
// in any case and order. Columns named in `ignored` may be there and are
// passed over; any other is an error, as are a column twice and a required
// one missing.
std::vector<size_t> columnsOf(const ImportFile& file, const std::vector<ImportColumn>& columns,
                              const std::vector<const char*>& ignored = {});

// A cell as a message shows it.
std::string shownCell(const std::string& cell);

// The checks of the cells of one row, collecting every reason it is bad.
class CellCheck {
 public:
  explicit CellCheck(const CsvDialect& dialect) : dialect_(dialect) {}

  void startRow() { reasons_.clear(); }
  const std::vector<std::string>& reasons() const { return reasons_; }
  bool rowIsGood() const { return reasons_.empty(); }
  void refuse(const std::string& reason) { reasons_.push_back(reason); }

  // The row holds as many fields as the heading.
  bool fieldCount(const CsvRecord& row, size_t headings);
  // A text cell in PC characters without its trailing blanks (and without
  // its leading ones where the form left-justifies), at most `width` long.
  std::string text(const std::string& cell, const char* what, int width, bool required, bool leftJustify);
  // One of the line types' letters, in either case.
  std::string type(const std::string& cell);
  // A number read wholly in the file's dialect; an empty cell is 0, as an
  // empty field of a form.
  double number(const std::string& cell, const char* what);

 private:
  CsvDialect dialect_;
  std::vector<std::string> reasons_;
};

// Whether a cell holds nothing but blanks.
bool isEmptyCell(const std::string& cell);

struct BadRow {
  int line;
  std::vector<std::string> reasons;
};

// Lists every bad row on standard error ("FILE:LINE: reason; reason") and
// gives up with "N bad rows; nothing was imported".
[[noreturn]] void refuseBadRows(const ImportFile& file, const std::vector<BadRow>& bad);
// The same with another last line: "SUMMARY; nothing was imported".
[[noreturn]] void refuseRows(const ImportFile& file, const std::vector<BadRow>& bad, const std::string& summary);

// Every row after the heading, checked by `check(record, bad)` (the row, or
// none with the reasons in `bad`); any bad row refuses the import
// (refuseBadRows). Each record's cells are given back once it is checked, so
// that the file's cells and the checked rows are never both held whole.
template <class Row, class Check>
std::vector<Row> checkedRows(ImportFile& file, Check check) {
  std::vector<Row> rows;
  rows.reserve(file.records.size());
  std::vector<BadRow> bad;
  for (size_t i = 1; i < file.records.size(); ++i) {
    BadRow b{};
    if (std::optional<Row> row = check(file.records[i], b)) rows.push_back(std::move(*row));
    else bad.push_back(std::move(b));
    std::vector<std::string>().swap(file.records[i].fields);
  }
  if (!bad.empty()) refuseBadRows(file, bad);
  file.records.resize(1);
  file.records.shrink_to_fit();
  return rows;
}

}  // namespace kostra::tools
