#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tools/csv.h"
#include "app/tools/progress.h"
#include "data/step.h"
#include "run/kostra.h"

// What the imports share: the file read in its dialect, the columns found by
// the heading row, the checks of one cell as the forms make them, and the
// list of bad rows. An import checks every row before it writes anything;
// one bad row and nothing is written. The large imports read the file twice
// (ImportInput), checking in the first reading, writing in the second.

namespace kostra::tools {

struct ImportFile {
  std::string shown;  // the path as given, or "standard input"
  CsvDialect dialect;
  std::vector<CsvRecord> records;  // the heading row first
};

// Reads PATH (- for standard input) as CSV in the dialect asked for, or the
// one its heading row shows, without the rows whose cells are all empty. A
// file that cannot be read, is not CSV or has no heading row is a ToolError.
// For the imports of a few rows: every row is held.
ImportFile readImportFile(const std::string& path, const std::optional<CsvDialect>& asked);

// The same file read row by row, never held whole, and read a second time
// when the import asks: its rows are checked in one reading and written in
// the next. A file that is not the same bytes at the second reading is
// refused. What cannot be read twice (a pipe, a terminal) is kept in a
// temporary file of its own, unlinked, as it is read the first time.
class ImportInput {
 public:
  // Opens PATH and reads the heading row.
  ImportInput(const std::string& path, const std::optional<CsvDialect>& asked, bool readTwice = true);
  ~ImportInput();
  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;

  // Its name, dialect and heading row (the only record it holds).
  const ImportFile& file() const { return file_; }
  // The next row after the heading that has a cell not empty; false at the end.
  bool next(CsvRecord& r);
  // Starts the second reading, at the row after the heading.
  void again();
  // After the second reading: refuses the import unless the file gave the
  // same bytes both times.
  void mustBeUnchanged();
  // Whether the file is no longer as it was read first, so far as seen: its
  // size or time moved, or its path names another file now (an editor saves
  // by writing a new file and renaming it over the old).
  bool changed() const;

 private:
  void begin(const std::optional<CsvDialect>& asked);
  void close();
  size_t readBytes(char* into, size_t room);
  void startReading();
  [[noreturn]] void changedMeanwhile() const;
  std::string syntaxError(const CsvSyntaxError& e) const;

  ImportFile file_;
  std::string path_;  // absolute, so that a change of folder does not move it; empty for standard input
  int fd_ = -1;
  bool ownFd_ = false;
  off_t startOffset_ = 0;
  int spool_ = -1;  // the copy of what cannot be read twice
  bool readTwice_;
  int reading_ = 1;
  uint64_t hash_ = 0, bytes_ = 0, firstHash_ = 0, firstBytes_ = 0;
  int64_t firstSize_ = 0, firstMtime_ = 0;
  dev_t firstDevice_ = 0;
  ino_t firstInode_ = 0;
  std::unique_ptr<CsvReader> reader_;
};

// After a step that committed, when a key file could not be written: what is
// true, as the import's failure ("SAID; but the key files of BDMASTER could
// not be brought up to date: DISK FULL; ..."). The records are in and cannot
// be taken back, so it is not said that nothing was imported.
void mustHaveWrittenKeys(Step& step, const std::string& said);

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

// The key values an import's rows gave so far, each with the line it first
// stood on: one flat table of some 30 bytes a key, for files of a million
// rows.
class KeysSeen {
 public:
  // The line `key` first stood on, or 0 when it is new (then kept as on `line`).
  int firstLine(std::string_view key, int line);

 private:
  struct Entry {
    uint32_t at;  // where its bytes start in keys_, after their length
    int32_t line;
  };
  std::string_view keyOf(const Entry& e) const;
  void grow();

  std::string keys_;              // each key: its length in one byte, then its bytes
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;   // an entry's index + 1, or 0 where none
};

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
  // The same, refused unless the form's field of print pattern `pattern`
  // shows it (one it would fill with asterisks is more than the field holds).
  double number(const std::string& cell, const char* what, std::string_view pattern);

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

// Says a bad row on standard error: "FILE:LINE: reason; reason".
void sayBadRow(const ImportFile& file, const BadRow& b);
// Gives up once `n` bad rows are said: "N bad rows; nothing was imported".
[[noreturn]] void refuseSaidBadRows(size_t n);
// Lists every bad row on standard error ("FILE:LINE: reason; reason") and
// gives up with "N bad rows; nothing was imported".
[[noreturn]] void refuseBadRows(const ImportFile& file, const std::vector<BadRow>& bad);
// The same with another last line: "SUMMARY; nothing was imported".
[[noreturn]] void refuseRows(const ImportFile& file, const std::vector<BadRow>& bad, const std::string& summary);

// The first reading of an import: every row after the heading checked by
// `check(record, bad)` (whether it is good, with the reasons in `bad` when
// not), none held; each bad row is said as it is found, and any refuses the
// import. The number of rows.
template <class Check>
uint64_t checkEveryRow(ImportInput& input, Progress& progress, Check check) {
  uint64_t rows = 0;
  size_t bad = 0;
  for (CsvRecord r; input.next(r);) {
    progress.step();
    ++rows;
    BadRow b{};
    if (check(r, b)) continue;
    sayBadRow(input.file(), b);
    ++bad;
  }
  if (bad > 0) refuseSaidBadRows(bad);
  return rows;
}

// A row found bad at the second reading, when the file or the data files
// changed since the first: refuses the import, saying which.
[[noreturn]] void refuseAtSecondReading(const ImportInput& input, const BadRow& bad);

}  // namespace kostra::tools
