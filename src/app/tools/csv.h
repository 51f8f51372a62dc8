#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "app/tools/tool_error.h"

// Comma-separated values as RFC 4180 has them: fields separated by commas,
// records ended by CRLF, a field in double quotes when it holds a comma, a
// quote, a line break or blanks at either end, a quote inside one doubled.
// Reading takes LF line ends as well, and a UTF-8 byte order mark first.

namespace kostra::tools {

// One field as written.
std::string csvField(std::string_view value);
// One record, ended by CRLF.
std::string csvRecord(const std::vector<std::string>& fields);

// Text cells that a spreadsheet would take for a formula (starting with = + -
// @, a tab or a carriage return) are written with an apostrophe first, so the
// spreadsheet shows them as text; reading takes that apostrophe off again.
std::string guardFormula(std::string text);
std::string unguardFormula(std::string text);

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

// Every record of the text; empty lines are skipped. Throws CsvSyntaxError.
std::vector<CsvRecord> readCsv(std::string_view text);

}  // namespace kostra::tools
