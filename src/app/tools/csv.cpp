/*
 * Writes CSV records and reads them back, with a dialect that holds the delimiter and the decimal
 * mark. Writing goes from csvRecord to csvField, which quotes where needed; numbers and text that
 * looks like a formula are turned into cells beforehand by numberCell and guardFormula, and
 * readNumberCell and unguardFormula undo that. Reading is done by CsvReader, which pulls bytes
 * from a callback into a fixed buffer, converts UTF-16 on the way and splits records one byte at a
 * time through peek and take. Its delimiter must be set before the first record is read.
 */
#include "app/tools/csv.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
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
  // A tab is hard to type in a shell, so the word tab and the two characters \t are accepted
  // beside the real one.
  if (given == "tab" || given == "\\t") return '\t';
  throw usageError("--delimiter '" + given + "' is not one of , ; tab");
}

}  // namespace

std::optional<CsvDialect> dialectOf(const Arguments& a) {
  const std::optional<std::string> delimiter = a.value("--delimiter");
  const bool decimalComma = a.flag("--decimal-comma");
  // No value means that neither option was given, which leaves the caller free to choose:
  // exportCrews takes the default dialect.
  if (!delimiter && !decimalComma) return std::nullopt;
  CsvDialect d;
  d.decimalComma = decimalComma;
  // A named delimiter wins. With --decimal-comma alone it becomes a semicolon, since with a comma
  // every number with decimals would have to be quoted.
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

}  // namespace

// Counts the three delimiters in the first line, outside quotes: "a;b",c,d has two commas and no
// semicolon. A line break inside quotes does not end the line, and a doubled quote switches twice
// and changes nothing. A semicolon also sets the decimal comma. Commas win a tie with either of
// the others, semicolons a tie with tabs.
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
  // find_first_of takes the array as a C string, hence the closing zero. Blanks at either end are
  // quoted as well, for readers that trim bare fields.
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
  // Without a precision, to_chars writes the fewest digits that read back as the same double, and
  // takes no notice of the locale: 0.1 stays 0.1. Fixed notation needs under 350 characters even
  // for the largest and smallest doubles, so the buffer is wide enough.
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
  // These two blanks are two and three bytes long in UTF-8, which is why a length is returned and
  // not just yes or no.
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
  // A grouped number starts with one to three digits: 1234,567 has four in front and is not taken
  // for one.
  if (lead < 1 || lead > 3) return false;
  t.remove_prefix(lead);
  bool grouped = false;
  while (!t.empty()) {
    const size_t sep = separatorAt(t, d.decimalComma ? '.' : ',');
    // Each separator must be followed by three digits, and the loop must use up the whole part:
    // 1,234 is grouped, 12,50 is not. A plain 123 has no separator and leaves grouped false.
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
  // Groups are looked for first, only to give a better reason: such a number is refused either
  // way.
  if (hasThousandsGroups(t, dialect)) {
    problem = "has a thousands separator, which is not read: write the number without it";
    // 1,234 without a point may also be a decimal number written with a comma, so the message
    // mentions the option.
    if (!dialect.decimalComma && t.find('.') == std::string_view::npos)
      problem += " (or, for a decimal comma, give --decimal-comma)";
    return std::nullopt;
  }
  problem = dialect.decimalComma ? "is not a number with a decimal comma" : "is not a number";
  std::string s(t);
  if (dialect.decimalComma) {
    // The comma is about to become a point, so a point already there must be refused first: 1.5
    // would otherwise be read as one and a half.
    if (s.find('.') != std::string::npos) return std::nullopt;
    if (const size_t comma = s.find(','); comma != std::string::npos) s[comma] = '.';
  }
  if (s.empty()) return std::nullopt;
  // from_chars takes no leading plus, so it is skipped; the last test below then refuses "+-5".
  // That test also refuses text after the number, and the infinities and NaN that from_chars can
  // read.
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

}  // namespace

std::string guardFormula(std::string text) { return looksLikeFormula(text) ? "'" + text : text; }

std::string unguardFormula(std::string text) {
  if (!text.empty() && text.front() == '\'' && looksLikeFormula(std::string_view(text).substr(1))) text.erase(0, 1);
  return text;
}

// UTF-16 with its byte order mark, converted to UTF-8 as it is read (the
// C library takes the mark).
class CsvReader::Utf16 {
 public:
  explicit Utf16(std::string_view first) : cd_(iconv_open("UTF-8", "UTF-16")), raw_(first) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) fail();
  }
  ~Utf16() { iconv_close(cd_); }

  size_t read(const CsvBytes& bytes, char* into, size_t room) {
    for (;;) {
      if (raw_.size() < RawChunk && !ended_) more(bytes);
      char* in = raw_.data();
      size_t inLeft = raw_.size();
      char* out = into;
      size_t outLeft = room;
      const size_t rc = iconv(cd_, &in, &inLeft, &out, &outLeft);
      const int why = rc == static_cast<size_t>(-1) ? errno : 0;
      // iconv has moved past what it converted. The rest, perhaps half a character, stays in front
      // of the next bytes.
      raw_.erase(0, raw_.size() - inLeft);
      const size_t made = room - outLeft;
      // EINVAL means that the input stops inside a character, which is normal until the source has
      // ended. A full output buffer is no error either: the rest comes with the next call.
      if (why == EILSEQ || (why == EINVAL && ended_ && made == 0)) fail();
      // Zero is returned only at the end of the input, since the callers take it for that; a round
      // that made nothing goes on to fetch more.
      if (made > 0 || (ended_ && raw_.empty())) return made;
    }
  }

 private:
  static constexpr size_t RawChunk = 1 << 15;

  void more(const CsvBytes& bytes) {
    const size_t had = raw_.size();
    raw_.resize(had + RawChunk);
    const size_t got = bytes(raw_.data() + had, RawChunk);
    raw_.resize(had + got);
    ended_ = got == 0;
  }

  [[noreturn]] static void fail() {
    throw CsvSyntaxError(1, "the file starts as UTF-16 text but does not convert to UTF-8");
  }

  iconv_t cd_;
  std::string raw_;
  bool ended_ = false;
};

namespace {
constexpr size_t ReadAhead = 1 << 16;

bool startsUtf16(std::string_view bytes) {
  return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}
}  // namespace

CsvReader::CsvReader(CsvBytes bytes, size_t longestField, size_t mostFields)
    : bytes_(std::move(bytes)), longestField_(longestField), mostFields_(mostFields), buf_(ReadAhead) {}

CsvReader::~CsvReader() = default;

size_t CsvReader::read(char* into, size_t room) { return utf16_ ? utf16_->read(bytes_, into, room) : bytes_(into, room); }

// Fills the buffer as far as it goes, then tells UTF-16 and drops a byte
// order mark.
void CsvReader::begin() {
  begun_ = true;
  // The source may hand over less than asked, so it is read until the buffer is full or the input
  // ends. The byte order mark and the dialect are judged by this first stretch.
  while (end_ < buf_.size()) {
    const size_t got = bytes_(buf_.data() + end_, buf_.size() - end_);
    if (got == 0) break;
    end_ += got;
  }
  const std::string_view first(buf_.data(), end_);
  if (startsUtf16(first)) {
    // Utf16 copies the bytes read so far into its own string, so the buffer can be emptied and
    // filled again with UTF-8.
    utf16_ = std::make_unique<Utf16>(first);
    at_ = end_ = 0;
    while (end_ < buf_.size()) {
      const size_t got = read(buf_.data() + end_, buf_.size() - end_);
      if (got == 0) break;
      end_ += got;
    }
  }
  if (withoutBom(std::string_view(buf_.data(), end_)).size() != end_) at_ = Utf8Bom.size();
}

// Shows the beginning without using it up, so the dialect can be told before the first record is
// read. The view points into the buffer and is good only until the next refill.
std::string_view CsvReader::start() {
  if (!begun_) begin();
  return std::string_view(buf_.data() + at_, end_ - at_);
}

bool CsvReader::refill() {
  if (ended_) return false;
  // Overwrites the buffer from the start, so it may be called only when every byte in it has been
  // taken, as peek makes sure.
  at_ = 0;
  end_ = read(buf_.data(), buf_.size());
  ended_ = end_ == 0;
  return !ended_;
}

int CsvReader::peek() {
  if (!begun_) begin();
  if (at_ == end_ && !refill()) return -1;
  // Going through unsigned char keeps a byte of 0xFF at 255, apart from the -1 that marks the end.
  return static_cast<unsigned char>(buf_[at_]);
}

bool CsvReader::next(CsvRecord& r) {
  for (;;) {
    if (peek() < 0) return false;
    r.line = line_;
    size_t n = 0;
    bool lastQuoted = false;
    for (;;) {
      if (n == mostFields_)
        throw CsvSyntaxError(r.line, "a row of more than " + std::to_string(mostFields_) +
                                         " fields, more than any import takes");
      // The strings of the record passed in are used again from row to row, and resize() below
      // drops those left from a longer one.
      if (n == r.fields.size()) r.fields.emplace_back();
      std::string& field = r.fields[n++];
      field.clear();
      lastQuoted = peek() == '"';
      if (lastQuoted) quoted(field, static_cast<int>(n));
      else plain(field, static_cast<int>(n));
      const int c = peek();
      if (c < 0) break;
      take();
      // After a delimiter another field follows, even at the end of the input: "a," gives two
      // fields, the second empty.
      if (c == delimiter_) continue;
      // a CR, LF or CRLF ends the record
      if (c == '\r' && peek() == '\n') take();
      ++line_;
      break;
    }
    r.fields.resize(n);
    // A line with nothing on it is skipped but still counted, so later line numbers stay right. A
    // line of just two quotes is a record with one empty field.
    const bool emptyLine = n == 1 && r.fields[0].empty() && !lastQuoted;
    if (!emptyLine) return true;
  }
}

void CsvReader::plain(std::string& out, int field) {
  for (int c; (c = peek()) >= 0;) {
    if (c == delimiter_ || c == '\r' || c == '\n') break;
    if (c == '"') throw CsvSyntaxError(line_, "a quote inside a field that does not start with one");
    out += take();
    refuseLonger(out, line_, field);
  }
}

void CsvReader::quoted(std::string& out, int field) {
  // The field may run over many lines, so an unclosed quote is reported where it was opened.
  const int startLine = line_;
  take();  // the opening quote
  for (;;) {
    if (peek() < 0) throw CsvSyntaxError(startLine, "a quoted field that starts here is not closed");
    const char c = take();
    if (c == '"') {
      const int after = peek();
      if (after == '"') {
        out += take();
        refuseLonger(out, startLine, field);
        continue;
      }
      if (after >= 0 && after != delimiter_ && after != '\r' && after != '\n')
        throw CsvSyntaxError(line_, "text after the closing quote of a field");
      return;
    }
    // A line break inside quotes is part of the value and counts as a line; for CRLF only the LF
    // is counted.
    if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
    out += c;
    refuseLonger(out, startLine, field);
  }
}

void CsvReader::refuseLonger(const std::string& out, int line, int field) const {
  // Tested after every byte added, so a quote that is not closed stops at the limit instead of
  // gathering the rest of a large file.
  if (out.size() > longestField_)
    throw CsvSyntaxError(line,
                         "a field longer than " + std::to_string(longestField_) +
                             " bytes, longer than any field of the data files",
                         field);
}

std::vector<CsvRecord> readCsv(std::string_view text, const CsvDialect& dialect, size_t longestField) {
  CsvReader reader(
      [&text](char* into, size_t room) {
        // Hands out the text piece by piece and moves the view on; once it is empty, n is 0, which
        // the reader takes for the end.
        const size_t n = std::min(room, text.size());
        text.copy(into, n);
        text.remove_prefix(n);
        return n;
      },
      longestField);
  reader.setDelimiter(dialect.delimiter);
  std::vector<CsvRecord> out;
  for (CsvRecord r; reader.next(r);) out.push_back(std::move(r));
  return out;
}

}  // namespace kostra::tools
