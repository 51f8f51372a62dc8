#include "app/tools/import_rows.h"

#include "app/tools/progress.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "app/tools/pc_text.h"
#include "data/database.h"
#include "data/value.h"
#include "run/cost_types.h"

namespace kostra::tools {
namespace {

std::string readInput(const std::string& path) {
  std::string bytes;
  if (path == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return bytes;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw ToolError("cannot read " + visible(path) + ": " + std::strerror(errno));
  // A file of known size in one read, into as many bytes as it has.
  if (const std::streamoff size = in.tellg(); size > 0 && in.seekg(0)) {
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError("cannot read " + visible(path));
  return bytes;
}

std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string withoutBlanksAround(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : std::string(trimRight(s.substr(first)));
}

std::string asLeftJustified(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace

ImportFile readImportFile(const std::string& path, const std::optional<CsvDialect>& asked) {
  ImportFile file;
  file.shown = path == "-" ? "standard input" : visible(path);
  std::string text;
  try {
    text = csvText(readInput(path));
    file.dialect = asked ? *asked : recogniseDialect(text);
    file.records = readCsv(text, file.dialect, LongestImportedField);
  } catch (const CsvSyntaxError& e) {
    nothingImported(file, e.what());
  }
  if (file.records.empty()) nothingImported(file, "no heading row");
  // Spreadsheets write rows of empty cells below the data; they hold nothing to import.
  std::erase_if(file.records, [&](const CsvRecord& r) {
    return &r != &file.records.front() && std::all_of(r.fields.begin(), r.fields.end(), isEmptyCell);
  });
  return file;
}

void nothingImported(const ImportFile& file, const std::string& why) {
  throw ToolError(file.shown + ": " + why + "; nothing was imported");
}

std::vector<size_t> columnsOf(const ImportFile& file, const std::vector<ImportColumn>& columns,
                              const std::vector<const char*>& ignored) {
  const CsvRecord& heading = file.records.front();
  std::vector<size_t> at(columns.size(), Absent);
  for (size_t i = 0; i < heading.fields.size(); ++i) {
    const std::string name = lowerCase(withoutBlanksAround(heading.fields[i]));
    if (std::find(ignored.begin(), ignored.end(), name) != ignored.end()) continue;
    const auto known = std::find_if(columns.begin(), columns.end(), [&](const ImportColumn& c) { return name == c.heading; });
    if (known == columns.end()) {
      std::string names;
      for (const ImportColumn& c : columns) names += std::string(names.empty() ? "" : ", ") + c.heading;
      for (const char* h : ignored) names += std::string(", ") + h;
      nothingImported(file, "line 1: the column '" + visible(heading.fields[i]) + "' is not one of " + names);
    }
    const size_t c = static_cast<size_t>(known - columns.begin());
    if (at[c] != Absent) nothingImported(file, "line 1: the column '" + visible(name) + "' is there twice");
    at[c] = i;
  }
  for (size_t c = 0; c < columns.size(); ++c)
    if (columns[c].required && at[c] == Absent)
      nothingImported(file, "line 1: the column '" + std::string(columns[c].heading) + "' is missing");
  return at;
}

std::string shownCell(const std::string& cell) { return "'" + visible(cell) + "'"; }

bool isEmptyCell(const std::string& cell) { return cell.find_first_not_of(' ') == std::string::npos; }

bool CellCheck::fieldCount(const CsvRecord& row, size_t headings) {
  if (row.fields.size() == headings) return true;
  refuse(std::to_string(row.fields.size()) + " fields where the heading has " + std::to_string(headings));
  return false;
}

std::string CellCheck::text(const std::string& cell, const char* what, int width, bool required, bool leftJustify) {
  std::string problem;
  std::optional<std::string> pc = utf8ToPc(unguardFormula(cell), problem);
  if (!pc) {
    refuse(std::string(what) + " " + problem);
    return {};
  }
  std::string t(trimRight(leftJustify ? asLeftJustified(*pc) : *pc));
  if (required && t.empty())
    refuse(std::string(what) + " is required");
  else if (t.size() > static_cast<size_t>(width))
    refuse(std::string(what) + " " + shownCell(cell) + " is longer than " + std::to_string(width) + " characters");
  return t;
}

std::string CellCheck::type(const std::string& cell) {
  std::string t = withoutBlanksAround(cell);
  if (t.size() == 1) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  if (t.size() != 1 || lineTypeLetters().find(t[0]) == std::string::npos) {
    refuse("type " + shownCell(cell) + " is not one of " + spacedLetters(lineTypeLetters()));
    return {};
  }
  return t;
}

double CellCheck::number(const std::string& cell, const char* what) {
  if (isEmptyCell(cell)) return 0;
  std::string problem;
  const std::optional<double> v = readNumberCell(cell, dialect_, problem);
  if (!v) refuse(std::string(what) + " " + shownCell(cell) + " " + problem);
  return v.value_or(0);
}

void refuseBadRows(const ImportFile& file, const std::vector<BadRow>& bad) {
  refuseRows(file, bad, std::to_string(bad.size()) + (bad.size() == 1 ? " bad row" : " bad rows"));
}

void refuseRows(const ImportFile& file, const std::vector<BadRow>& bad, const std::string& summary) {
  std::ostringstream msg;
  for (const BadRow& b : bad) {
    msg << file.shown << ":" << b.line << ": ";
    for (size_t i = 0; i < b.reasons.size(); ++i) msg << (i ? "; " : "") << b.reasons[i];
    msg << "\n";
  }
  clearProgressLine();
  std::cerr << msg.str();
  throw ToolError(summary + "; nothing was imported");
}

namespace {
// "IN USE BY anna SINCE 09:15" as a sentence says it: "in use by anna since 09:15".
std::string lowerFirstWords(std::string said) {
  for (const char* words : {"IN USE BY ", " SINCE "})
    if (const size_t at = said.find(words); at != std::string::npos)
      for (size_t i = at; i < at + std::string(words).size(); ++i)
        said[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(said[i])));
  return said;
}
}  // namespace

std::string estimateInUse(Kostra& k) {
  const std::string who = k.database->inUseMessage(k.SELESTNO.text());
  return "estimate " + pcToUtf8(std::string(trimRight(k.SELESTNO.text()))) + " is " +
         (who.empty() ? std::string("in use by another user") : lowerFirstWords(who));
}

}  // namespace kostra::tools
