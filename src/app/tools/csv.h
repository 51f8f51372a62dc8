#pragma once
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

// The bytes of a CSV file as UTF-8 text without a byte order mark: a UTF-8
// mark is dropped, a UTF-16 file (with its mark) is converted. Throws
// CsvSyntaxError for UTF-16 that does not convert.
std::string csvText(std::string bytes);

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

// A file that is not CSV: the line where reading stopped and why.
struct CsvSyntaxError : ToolError {
  CsvSyntaxError(int at, const std::string& why)
      : ToolError("line " + std::to_string(at) + ": " + why), line(at) {}
  int line;
};

// Every record of the text; empty lines are skipped. Throws CsvSyntaxError,
// also for a field of more than `longestField` bytes, as soon as it is read
// that far (a file with one huge cell costs no more than its own bytes).
std::vector<CsvRecord> readCsv(std::string_view text, const CsvDialect& dialect = {},
                               size_t longestField = std::string_view::npos);

// The longest field the imports read: no field of a data file holds a tenth
// of it, blanks and a formula guard around a cell of any field's UTF-8 text
// included.
inline constexpr size_t LongestImportedField = 1024;

}  // namespace kostra::tools
