#include "app/tools/csv.h"

#include <iconv.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace kostra::tools {

OptionSpec withDialectOptions(OptionSpec spec) {
  spec.withValue.insert("--delimiter");
  spec.flags.insert("--decimal-comma");
  return spec;
}

namespace {

char delimiterNamed(const std::string& given) {
  if (given == "," || given == ";" || given == "\t") return given[0];
  if (given == "tab" || given == "\\t") return '\t';
  throw usageError("--delimiter '" + given + "' is not one of , ; tab");
}

}  // namespace

std::optional<CsvDialect> dialectOf(const Arguments& a) {
  const std::optional<std::string> delimiter = a.value("--delimiter");
  const bool decimalComma = a.flag("--decimal-comma");
  if (!delimiter && !decimalComma) return std::nullopt;
  CsvDialect d;
  d.decimalComma = decimalComma;
  d.delimiter = delimiter ? delimiterNamed(*delimiter) : decimalComma ? ';' : ',';
  return d;
}

const char* const DialectOptionsHelp =
    "  --delimiter D        the field delimiter: , (the default) ; or tab\n"
    "  --decimal-comma      numbers written 1234,50 (the delimiter is then ;\n"
    "                       unless --delimiter says otherwise)\n";

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

std::string_view withoutBom(std::string_view text) {
  if (text.substr(0, Utf8Bom.size()) == Utf8Bom) text.remove_prefix(Utf8Bom.size());
  return text;
}

bool isUtf16(std::string_view bytes) {
  return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// UTF-16 with its byte order mark, as UTF-8 (the C library takes the mark).
std::optional<std::string> utf16ToUtf8(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "UTF-16");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
  std::string in = bytes;
  std::string out(2 * in.size() + 4, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string csvText(std::string bytes) {
  if (isUtf16(bytes)) {
    std::optional<std::string> text = utf16ToUtf8(bytes);
    if (!text) throw CsvSyntaxError(1, "the file starts as UTF-16 text but does not convert to UTF-8");
    return std::string(withoutBom(*text));
  }
  if (withoutBom(bytes).size() != bytes.size()) bytes.erase(0, Utf8Bom.size());
  return bytes;
}

CsvDialect recogniseDialect(std::string_view text) {
  text = withoutBom(text);
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\r' || c == '\n') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  CsvDialect d;
  if (semicolons > commas && semicolons >= tabs) d = {';', true};
  else if (tabs > commas && tabs > semicolons) d = {'\t', false};
  return d;
}

std::string csvField(std::string_view value, const CsvDialect& dialect) {
  const char special[] = {dialect.delimiter, '"', '\r', '\n', '\0'};
  const bool quote = value.find_first_of(special) != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csvRecord(const std::vector<std::string>& fields, const CsvDialect& dialect) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += dialect.delimiter;
    out += csvField(fields[i], dialect);
  }
  out += "\r\n";
  return out;
}

std::string numberCell(double v, const CsvDialect& dialect) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  std::string out(buf, end);
  if (dialect.decimalComma)
    if (const size_t point = out.find('.'); point != std::string::npos) out[point] = ',';
  return out;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a thousands separator at the start of `t`, 0 when none: the
// other decimal mark, a blank, an apostrophe, a no-break space.
size_t separatorAt(std::string_view t, char otherMark) {
  if (t.empty()) return 0;
  if (t[0] == otherMark || t[0] == ' ' || t[0] == '\'') return 1;
  for (std::string_view s : {std::string_view("\xC2\xA0"), std::string_view("\xE2\x80\xAF")})
    if (t.substr(0, s.size()) == s) return s.size();
  return 0;
}

// Whether the whole part of a number is written in groups of three digits:
// 1,234 or 12.345.678 or 1 234.
bool hasThousandsGroups(std::string_view t, const CsvDialect& d) {
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  const char mark = d.decimalComma ? ',' : '.';
  t = t.substr(0, t.find(mark));
  size_t lead = 0;
  while (lead < t.size() && isDigit(t[lead])) ++lead;
  if (lead < 1 || lead > 3) return false;
  t.remove_prefix(lead);
  bool grouped = false;
  while (!t.empty()) {
    const size_t sep = separatorAt(t, d.decimalComma ? '.' : ',');
    if (sep == 0 || t.size() < sep + 3 || !isDigit(t[sep]) || !isDigit(t[sep + 1]) || !isDigit(t[sep + 2]))
      return false;
    t.remove_prefix(sep + 3);
    grouped = true;
  }
  return grouped;
}

}  // namespace

std::optional<double> readNumberCell(std::string_view cell, const CsvDialect& dialect, std::string& problem) {
  std::string_view t = cell;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (hasThousandsGroups(t, dialect)) {
    problem = "has a thousands separator, which is not read: write the number without it";
    if (!dialect.decimalComma && t.find('.') == std::string_view::npos)
      problem += " (or, for a decimal comma, give --decimal-comma)";
    return std::nullopt;
  }
  problem = dialect.decimalComma ? "is not a number with a decimal comma" : "is not a number";
  std::string s(t);
  if (dialect.decimalComma) {
    if (s.find('.') != std::string::npos) return std::nullopt;
    if (const size_t comma = s.find(','); comma != std::string::npos) s[comma] = '.';
  }
  if (s.empty()) return std::nullopt;
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  const char* end = s.data() + s.size();
  double v = 0;
  auto [stop, ec] = std::from_chars(begin, end, v);
  if (ec != std::errc() || stop != end || !std::isfinite(v) || (begin != s.data() && *begin == '-'))
    return std::nullopt;
  problem.clear();
  return v;
}

namespace {

bool looksLikeFormula(std::string_view t) {
  if (t.empty()) return false;
  if (t.find_first_of("=+-@\t\r") == 0) return true;
  // An apostrophe before such a start is guarded too, so that reading gives it back.
  return t.front() == '\'' && looksLikeFormula(t.substr(1));
}

// Reads records from text, one byte at a time, counting lines.
class CsvReader {
 public:
  CsvReader(std::string_view text, char delimiter, size_t longestField)
      : s_(withoutBom(text)), delimiter_(delimiter), longestField_(longestField) {}

  std::vector<CsvRecord> all() {
    std::vector<CsvRecord> out;
    while (at_ < s_.size()) {
      CsvRecord r = record();
      const bool emptyLine = r.fields.size() == 1 && r.fields[0].empty() && !lastQuoted_;
      if (!emptyLine) out.push_back(std::move(r));
    }
    return out;
  }

 private:
  CsvRecord record() {
    CsvRecord r;
    r.line = line_;
    for (;;) {
      r.fields.push_back(field());
      if (at_ == s_.size()) return r;
      const char c = s_[at_++];
      if (c == delimiter_) continue;
      endOfLine(c);
      return r;
    }
  }

  // Past a CR, LF or CRLF that ends a record.
  void endOfLine(char c) {
    if (c == '\r' && at_ < s_.size() && s_[at_] == '\n') ++at_;
    ++line_;
  }

  std::string field() {
    lastQuoted_ = at_ < s_.size() && s_[at_] == '"';
    return lastQuoted_ ? quoted() : plain();
  }

  std::string plain() {
    std::string out;
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == delimiter_ || c == '\r' || c == '\n') break;
      if (c == '"') throw CsvSyntaxError(line_, "a quote inside a field that does not start with one");
      out += c;
      ++at_;
      refuseLonger(out, line_);
    }
    return out;
  }

  std::string quoted() {
    const int startLine = line_;
    std::string out;
    ++at_;  // the opening quote
    for (;;) {
      if (at_ == s_.size())
        throw CsvSyntaxError(startLine, "a quoted field that starts here is not closed");
      const char c = s_[at_++];
      if (c == '"') {
        if (at_ < s_.size() && s_[at_] == '"') {
          out += '"';
          ++at_;
          continue;
        }
        if (at_ < s_.size() && s_[at_] != delimiter_ && s_[at_] != '\r' && s_[at_] != '\n')
          throw CsvSyntaxError(line_, "text after the closing quote of a field");
        return out;
      }
      if (c == '\n' || (c == '\r' && (at_ == s_.size() || s_[at_] != '\n'))) ++line_;
      out += c;
      refuseLonger(out, startLine);
    }
  }

  void refuseLonger(const std::string& field, int line) const {
    if (field.size() > longestField_)
      throw CsvSyntaxError(line, "a field longer than " + std::to_string(longestField_) +
                                     " bytes, longer than any field of the data files");
  }

  std::string_view s_;
  char delimiter_;
  size_t longestField_;
  size_t at_ = 0;
  int line_ = 1;
  bool lastQuoted_ = false;
};

}  // namespace

std::string guardFormula(std::string text) { return looksLikeFormula(text) ? "'" + text : text; }

std::string unguardFormula(std::string text) {
  if (!text.empty() && text.front() == '\'' && looksLikeFormula(std::string_view(text).substr(1))) text.erase(0, 1);
  return text;
}

std::vector<CsvRecord> readCsv(std::string_view text, const CsvDialect& dialect, size_t longestField) {
  return CsvReader(text, dialect.delimiter, longestField).all();
}

}  // namespace kostra::tools
