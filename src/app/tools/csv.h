#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tools/arguments.h"
#include "app/tools/tool_error.h"

// Comma-separated values as RFC 4180 has them: fields separated by commas,
// records ended by CRLF, a field in double quotes when it holds a comma, a
// quote, a line break or blanks at either end, a quote inside one doubled.
// Reading takes LF line ends as well, and a byte order mark first.
//
// Spreadsheets in offices that write decimal commas separate their fields by
// semicolons instead; a dialect says which delimiter and which decimal mark a
// file uses.

namespace kostra::tools {

struct CsvDialect {
  char delimiter = ',';       // ',', ';' or '\t'
  bool decimalComma = false;  // numbers written 1234,50
  friend bool operator==(const CsvDialect&, const CsvDialect&) = default;
};

// The dialect options of every import and export, added to a tool's own:
// --delimiter D (',', ';' or a tab, also written "tab") and --decimal-comma
// (whose delimiter is ';' unless --delimiter says otherwise).
OptionSpec withDialectOptions(OptionSpec spec);
// The dialect the options ask for; none when they name none. A delimiter
// that is not one of the three is a usage error.
std::optional<CsvDialect> dialectOf(const Arguments& a);
// Help text lines for the dialect options.
extern const char* const DialectOptionsHelp;

// The dialect a file's heading row shows: the one of the three delimiters it
// holds (outside quotes) most often, a comma when it holds none; decimal
// commas where the delimiter is a semicolon.
CsvDialect recogniseDialect(std::string_view text);

// One field as written.
std::string csvField(std::string_view value, const CsvDialect& dialect = {});
// One record, ended by CRLF.
std::string csvRecord(const std::vector<std::string>& fields, const CsvDialect& dialect = {});

// A number as the shortest text without an exponent that reads back as the
// same number, with the dialect's decimal mark.
std::string numberCell(double v, const CsvDialect& dialect = {});
// A number cell read wholly in the dialect (blanks at either end allowed, no
// exponent-less forms of infinity or NaN): the number, or none with `problem`
// completing "'CELL' ..." with why. Thousands separators are refused, never
// read as decimal marks.
std::optional<double> readNumberCell(std::string_view cell, const CsvDialect& dialect, std::string& problem);

// Text cells that a spreadsheet would take for a formula (starting with = + -
// @, a tab or a carriage return) are written with an apostrophe first, so the
// spreadsheet shows them as text; reading takes that apostrophe off again.
std::string guardFormula(std::string text);
std::string unguardFormula(std::string text);

// The last column of a data file's export: each record's version
// (data/record_version.h).
inline constexpr const char* VersionColumn = "version";

struct CsvRecord {
  int line = 0;  // the line it starts on, from 1
  std::vector<std::string> fields;
};

// A file that is not CSV: the line where reading stopped and why, and the
// field of the record (from 1) where it is one field's fault.
struct CsvSyntaxError : ToolError {
  CsvSyntaxError(int at, const std::string& why, int inField = 0)
      : ToolError("line " + std::to_string(at) + (inField ? ", field " + std::to_string(inField) : "") + ": " + why),
        line(at),
        field(inField),
        reason(why) {}
  int line;
  int field;
  std::string reason;
};

// Where a reader's bytes come from: up to `room` bytes into `into`, how
// many (0 at the end). A failure to read is thrown.
using CsvBytes = std::function<size_t(char* into, size_t room)>;

// Records read as the bytes come, never the whole text at once: UTF-8 (a
// byte order mark first is dropped) or UTF-16 with its mark (converted as
// it is read). Empty lines are skipped. A field of more than `longestField`
// bytes is refused as soon as it is read that far, and a record of more than
// `mostFields` fields as soon as it has one more, so a file with one huge
// cell or row costs no more than the reader's buffer and one row's fields.
class CsvReader {
 public:
  explicit CsvReader(CsvBytes bytes, size_t longestField = std::string_view::npos,
                     size_t mostFields = std::string_view::npos);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The text's start as read ahead, its first line included unless that
  // is longer than the read-ahead: what recogniseDialect looks at. Only
  // before the first record is read.
  std::string_view start();
  void setDelimiter(char delimiter) { delimiter_ = delimiter; }
  // The next record into `r` (its strings reused); false at the end.
  // Throws CsvSyntaxError.
  bool next(CsvRecord& r);

 private:
  class Utf16;
  int peek();
  char take() { return buf_[at_++]; }
  bool refill();
  void begin();
  void plain(std::string& out, int field);
  void quoted(std::string& out, int field);
  void refuseLonger(const std::string& out, int line, int field) const;
  size_t read(char* into, size_t room);

  CsvBytes bytes_;
  std::unique_ptr<Utf16> utf16_;
  size_t longestField_;
  size_t mostFields_;
  char delimiter_ = ',';
  std::vector<char> buf_;
  size_t at_ = 0, end_ = 0;
  bool begun_ = false, ended_ = false;
  int line_ = 1;
};

// Every record of the text; empty lines are skipped. Throws CsvSyntaxError,
// also for a field of more than `longestField` bytes, as soon as it is read
// that far.
std::vector<CsvRecord> readCsv(std::string_view text, const CsvDialect& dialect = {},
                               size_t longestField = std::string_view::npos);

// The longest field the imports read: no field of a data file holds a tenth
// of it, blanks and a formula guard around a cell of any field's UTF-8 text
// included.
inline constexpr size_t LongestImportedField = 1024;
// The most fields a row of an import may have: as many columns as a
// spreadsheet's sheet holds, far more than any import takes (the schedule
// import passes over columns it does not know, so a sheet's full width is
// still read).
inline constexpr size_t MostImportedFields = 16384;

}  // namespace kostra::tools
