#include "app/tools/csv.h"

namespace kostra::tools {

std::string csvField(std::string_view value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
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

std::string csvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csvField(fields[i]);
  }
  out += "\r\n";
  return out;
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
  explicit CsvReader(std::string_view text) : s_(text) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") s_.remove_prefix(3);
  }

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
      if (c == ',') continue;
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
      if (c == ',' || c == '\r' || c == '\n') break;
      if (c == '"') throw CsvSyntaxError(line_, "a quote inside a field that does not start with one");
      out += c;
      ++at_;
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
        if (at_ < s_.size() && s_[at_] != ',' && s_[at_] != '\r' && s_[at_] != '\n')
          throw CsvSyntaxError(line_, "text after the closing quote of a field");
        return out;
      }
      if (c == '\n' || (c == '\r' && (at_ == s_.size() || s_[at_] != '\n'))) ++line_;
      out += c;
    }
  }

  std::string_view s_;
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

std::vector<CsvRecord> readCsv(std::string_view text) { return CsvReader(text).all(); }

}  // namespace kostra::tools
