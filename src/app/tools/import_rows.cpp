/*
 * Turns a CSV file or standard input into checked rows for an import, and words the errors that
 * stop one. An ImportInput consumes the heading row while it is constructed, then hands out the
 * data rows; again() rewinds for a second pass, and mustBeUnchanged() closes that pass by
 * comparing its byte count and hash with the first. Rows pass from there to the column lookup, the
 * duplicate-key table and the cell checks, which gather reasons instead of stopping at the first.
 * Failures end as a ToolError whose text says whether anything was imported.
 */
#include "app/tools/import_rows.h"

#include "app/tools/progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/tools/pc_text.h"
#include "data/database.h"
#include "data/value.h"
#include "format/print_pattern.h"
#include "run/cost_types.h"

namespace kostra::tools {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// above 127 can be.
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

// Asks for one reading, so a pipe is not copied to a temporary file. The copy taken from file()
// already holds the heading, and the rows are appended behind it.
ImportFile readImportFile(const std::string& path, const std::optional<CsvDialect>& asked) {
  ImportInput input(path, asked, false);
  ImportFile file = input.file();
  for (CsvRecord r; input.next(r);) file.records.push_back(r);
  return file;
}

namespace {

constexpr uint64_t FnvOffset = 14695981039346656037ull, FnvPrime = 1099511628211ull;

// Takes the hash so far as `h`, so a stream can be hashed in pieces: "ab" gives the same value as
// "a" followed by "b", however read() cuts the bytes.
uint64_t fnv1a(uint64_t h, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * FnvPrime;
  return h;
}

// Whole nanoseconds in one integer, so two times compare with a single test: 2 s and 5 ns become
// 2000000005.
int64_t mtimeOf(const struct stat& st) { return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec; }

// A file of its own for the bytes of a pipe, gone once closed.
int anonymousFile() {
  const char* dir = std::getenv("TMPDIR");
  // mkostemp writes the chosen name over the X's, so the template has to be a writable string.
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/kostra-import-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// write() may take fewer bytes than offered, so the loop moves on by what was taken and repeats a
// call that a signal interrupted.
bool writeAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

ImportInput::ImportInput(const std::string& path, const std::optional<CsvDialect>& asked, bool readTwice)
    : readTwice_(readTwice) {
  file_.shown = path == "-" ? "standard input" : visible(path);
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw ToolError("cannot read " + visible(path) + ": " + std::strerror(errno));
    ownFd_ = true;
    std::error_code ec;
    path_ = std::filesystem::absolute(path, ec).string();
    if (ec) path_ = path;
  }
  // A constructor that throws does not run the destructor, so the descriptors have to be closed
  // here before the error goes on.
  try {
    begin(asked);
  } catch (...) {
    close();
    throw;
  }
}

ImportInput::~ImportInput() { close(); }

// Standard input is left open because ownFd_ is false for it. Resetting the members makes a second
// call do nothing.
void ImportInput::close() {
  if (ownFd_) ::close(fd_);
  if (spool_ >= 0) ::close(spool_);
  ownFd_ = false;
  spool_ = -1;
}

// What the file is (one that can be read again, or one to keep a copy of),
// its dialect and its heading row.
void ImportInput::begin(const std::optional<CsvDialect>& asked) {
  struct stat st{};
  // Redirected standard input may already stand past its beginning, so the current offset is kept
  // and the second reading returns there, not to 0.
  const bool seekable = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
                        (startOffset_ = ::lseek(fd_, 0, SEEK_CUR)) >= 0;
  if (seekable) {
    firstSize_ = st.st_size;
    firstMtime_ = mtimeOf(st);
    firstDevice_ = st.st_dev;
    firstInode_ = st.st_ino;
  } else if (readTwice_) {
    spool_ = anonymousFile();
    if (spool_ < 0)
      throw ToolError("cannot keep " + file_.shown + " for its second reading: " + std::strerror(errno));
  }
  startReading();
  try {
    // The delimiter has to be set before the first next(), or the heading would be split by the
    // wrong one.
    file_.dialect = asked ? *asked : recogniseDialect(reader_->start());
    reader_->setDelimiter(file_.dialect.delimiter);
    CsvRecord heading;
    if (!reader_->next(heading)) nothingImported(file_, "no heading row");
    file_.records.push_back(std::move(heading));
  } catch (const CsvSyntaxError& e) {
    // No heading is stored yet, so the error is passed on as it stands, without a column name.
    nothingImported(file_, e.what());
  }
}

void ImportInput::startReading() {
  // Each reading counts and hashes from the start, which makes the totals of the two comparable.
  // The reader's callback captures `this`, so the object must stay where it is while reader_
  // lives.
  hash_ = FnvOffset;
  bytes_ = 0;
  reader_ = std::make_unique<CsvReader>([this](char* into, size_t room) { return readBytes(into, room); },
                                        LongestImportedField, MostImportedFields);
}

size_t ImportInput::readBytes(char* into, size_t room) {
  // During the first reading bytes come from the input itself; afterwards from the copy, if one
  // was made.
  const int from = reading_ > 1 && spool_ >= 0 ? spool_ : fd_;
  ssize_t got;
  do got = ::read(from, into, room);
  while (got < 0 && errno == EINTR);
  if (got < 0) throw ToolError(file_.shown + ": cannot read: " + std::strerror(errno) + "; nothing was imported");
  const size_t n = static_cast<size_t>(got);
  // Copies exactly the bytes handed to the reader, so the second reading can replay them.
  if (reading_ == 1 && spool_ >= 0 && !writeAll(spool_, into, n))
    throw ToolError("cannot keep " + file_.shown + " for its second reading: " + std::strerror(errno) +
                    "; nothing was imported");
  hash_ = fnv1a(hash_, into, n);
  bytes_ += n;
  return n;
}

bool ImportInput::next(CsvRecord& r) {
  try {
    // Spreadsheets write rows of empty cells below the data; they hold nothing to import.
    while (reader_->next(r))
      if (!std::all_of(r.fields.begin(), r.fields.end(), isEmptyCell)) return true;
  } catch (const CsvSyntaxError& e) {
    // A syntax error in the second reading may come from an edit made in between, so that cause is
    // looked for first.
    if (reading_ > 1 && changed()) changedMeanwhile();
    nothingImported(file_, syntaxError(e));
  }
  return false;
}

// The error as the file's heading names the field's column.
std::string ImportInput::syntaxError(const CsvSyntaxError& e) const {
  if (file_.records.empty()) return e.what();
  const std::vector<std::string>& heading = file_.records.front().fields;
  // Fields count from 1 and the heading vector from 0: field 3 is named by heading[2]. A field
  // beyond the heading has no name to show.
  if (e.field < 1 || static_cast<size_t>(e.field) > heading.size()) return e.what();
  return "line " + std::to_string(e.line) + ", column " + std::to_string(e.field) + " " +
         shownCell(heading[static_cast<size_t>(e.field) - 1]) + ": " + e.reason;
}

void ImportInput::again() {
  // Whatever the first reading left unread still counts: the whole file is compared.
  CsvRecord rest;
  // Draining also completes the temporary copy, and a syntax error further down still refuses the
  // import here.
  while (next(rest)) {
  }
  firstHash_ = hash_;
  firstBytes_ = bytes_;
  // Has to follow the draining and precede startReading(): readBytes() chooses its source by this
  // number and stops copying once it is above 1.
  ++reading_;
  const int from = spool_ >= 0 ? spool_ : fd_;
  // The copy begins at 0, the file at its saved offset. An input that cannot seek and has no copy
  // fails here.
  if (::lseek(from, spool_ >= 0 ? 0 : startOffset_, SEEK_SET) < 0)
    throw ToolError(file_.shown + ": cannot read it again: " + std::strerror(errno) + "; nothing was imported");
  if (changed()) changedMeanwhile();
  startReading();
  // The dialect is not recognised anew, so both readings split rows by the same delimiter.
  reader_->setDelimiter(file_.dialect.delimiter);
  try {
    CsvRecord heading;
    // The heading was readable the first time, so one that is gone or malformed now means the file
    // changed. Its text is not compared here; the hash covers that.
    if (!reader_->next(heading)) changedMeanwhile();
  } catch (const CsvSyntaxError&) {
    changedMeanwhile();
  }
}

bool ImportInput::changed() const {
  // The second reading uses the private copy, which later changes to the source do not reach.
  if (spool_ >= 0) return false;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return true;
  if (st.st_size != firstSize_ || mtimeOf(st) != firstMtime_) return true;
  // Standard input has no path to look up, so size and time have to do.
  if (path_.empty()) return false;
  // Gone, or another file under its name, is changed as well: what was read
  // is no longer what the file holds.
  struct stat now{};
  return ::stat(path_.c_str(), &now) != 0 || now.st_dev != firstDevice_ || now.st_ino != firstInode_;
}

// Call it after again(), which sets the totals compared here. Reading to the end comes first,
// because a hash of part of the file would not match.
void ImportInput::mustBeUnchanged() {
  CsvRecord rest;
  while (next(rest)) {
  }
  // The hash catches what changed() cannot see, such as an overwrite of equal length that leaves
  // the same modification time.
  if (changed() || hash_ != firstHash_ || bytes_ != firstBytes_) changedMeanwhile();
}

void ImportInput::changedMeanwhile() const {
  nothingImported(file_, "the file changed while it was imported");
}

// Tries the key files once more before judging, and returns quietly when none is behind after
// that.
void mustHaveWrittenKeys(Step& step, const std::string& said) {
  // Said only of key files still behind as the tool ends.
  step.bringKeysUpToDate();
  const Step::KeysBehind& behind = step.keysBehind();
  if (!behind.any()) return;
  throw ToolError(said + "; but the key files of " + behind.fileName + " could not be brought up to date: " +
                  ErrorState::textOf(behind.why.code) + " (" + std::strerror(behind.why.osError) +
                  "). The records are in: do not import again. The next open rebuilds the key files once there "
                  "is room.");
}

void nothingImported(const ImportFile& file, const std::string& why) {
  throw ToolError(file.shown + ": " + why + "; nothing was imported");
}

// The result is indexed by `columns`, not by position in the file: for columns {no, name} and the
// heading "Name", "NO" it is {1, 0}. Only the file's names are lowered, so those in `columns` and
// `ignored` must be given in lower case.
std::vector<size_t> columnsOf(const ImportFile& file, const std::vector<ImportColumn>& columns,
                              const std::vector<const char*>& ignored) {
  const CsvRecord& heading = file.records.front();
  std::vector<size_t> at(columns.size(), Absent);
  for (size_t i = 0; i < heading.fields.size(); ++i) {
    const std::string name = lowerCase(withoutBlanksAround(heading.fields[i]));
    // Skipped before the check for doubles, so an ignored column may appear more than once.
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

// `at` points just past the length byte, hence the - 1. The cast keeps lengths above 127 from
// turning negative. The view is good only until keys_ next grows.
std::string_view KeysSeen::keyOf(const Entry& e) const {
  return std::string_view(keys_).substr(e.at, static_cast<unsigned char>(keys_[e.at - 1]));
}

int KeysSeen::firstLine(std::string_view key, int line) {
  // The length is stored in one byte, so 255 is the longest key that fits.
  if (key.size() > 255) throw ToolError("a key value of " + std::to_string(key.size()) + " bytes");  // none is
  // Keeps the table at most half full, so the probing below always meets an empty slot and ends.
  // With 64 slots, 32 keys fit; the 33rd gives 66 > 64 and doubles the table first.
  if (2 * (entries_.size() + 1) > slots_.size()) grow();
  // The mask replaces a modulo and works because the size is a power of two: 64, then doubled.
  const size_t mask = slots_.size() - 1;
  for (size_t i = fnv1a(FnvOffset, key.data(), key.size()) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == 0) {
      // In an empty table "A12" is stored as the byte 3 at index 0 and its text at 1, so `at` is
      // 1; a following "B7" has its length at 4 and `at` 5.
      keys_ += static_cast<char>(key.size());
      entries_.push_back({static_cast<uint32_t>(keys_.size()), line});
      keys_ += key;
      slots_[i] = static_cast<uint32_t>(entries_.size());
      return 0;
    }
    const Entry& e = entries_[slots_[i] - 1];
    // A repeated key keeps its first line and is not stored again. As 0 means new, lines must
    // count from 1.
    if (keyOf(e) == key) return e.line;
  }
}

void KeysSeen::grow() {
  std::vector<uint32_t>(std::max<size_t>(64, 2 * slots_.size())).swap(slots_);
  const size_t mask = slots_.size() - 1;
  // Slots hold no hashes, so each key is hashed again for the new mask. The entries are distinct,
  // so finding a free slot is enough and no keys are compared.
  for (uint32_t n = 1; n <= entries_.size(); ++n) {
    const std::string_view key = keyOf(entries_[n - 1]);
    size_t i = fnv1a(FnvOffset, key.data(), key.size()) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = n;
  }
}

std::string shownCell(const std::string& cell) { return "'" + visible(cell) + "'"; }

// Only the space counts as blank: a cell holding a tab is not empty. A cell of length zero is.
bool isEmptyCell(const std::string& cell) { return cell.find_first_not_of(' ') == std::string::npos; }

bool CellCheck::fieldCount(const CsvRecord& row, size_t headings) {
  if (row.fields.size() == headings) return true;
  refuse(std::to_string(row.fields.size()) + " fields where the heading has " + std::to_string(headings));
  return false;
}

// The width is measured after conversion and trimming, not on the UTF-8 bytes of the cell. Text
// that is too long is refused yet still returned whole, so callers must go by rowIsGood(), not by
// the result.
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
  // Raised to upper case before the lookup, so " m " is looked up as "M". A blank cell has length
  // 0 and is refused.
  if (t.size() == 1) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  if (t.size() != 1 || lineTypeLetters().find(t[0]) == std::string::npos) {
    refuse("type " + shownCell(cell) + " is not one of " + spacedLetters(lineTypeLetters()));
    return {};
  }
  return t;
}

// Returns 0 for an empty cell and for a refused one alike; only the reasons tell them apart.
double CellCheck::number(const std::string& cell, const char* what) {
  if (isEmptyCell(cell)) return 0;
  std::string problem;
  const std::optional<double> v = readNumberCell(cell, dialect_, problem);
  if (!v) refuse(std::string(what) + " " + shownCell(cell) + " " + problem);
  return v.value_or(0);
}

namespace {
// The largest value a print pattern shows: 999999.9999 for "#####0.0000".
std::string largestShown(std::string_view pattern) {
  std::string out;
  for (char c : pattern)
    if (c == '#' || c == '0') out += '9';
    else if (c == '.') out += '.';
  return out;
}
}  // namespace

double CellCheck::number(const std::string& cell, const char* what, std::string_view pattern) {
  // Earlier cells of the row may have left reasons, so rowIsGood() would not show whether this
  // cell was read. Comparing the counts does, and spares a bad number a second complaint.
  const size_t before = reasons_.size();
  const double v = number(cell, what);
  if (reasons_.size() == before && formatNumber(v, pattern).find('*') != std::string::npos) {
    refuse(std::string(what) + " " + shownCell(cell) + " is more than the form's field holds (" +
           largestShown(pattern) + " at most)");
    return 0;
  }
  return v;
}

void refuseAtSecondReading(const ImportInput& input, const BadRow& bad) {
  // A changed file is named as the cause in preference to the row, which may be bad only because
  // of the change.
  if (input.changed()) nothingImported(input.file(), "the file changed while it was imported");
  refuseBadRows(input.file(), {bad});
}

namespace {
std::string badRowsSummary(size_t n) { return std::to_string(n) + (n == 1 ? " bad row" : " bad rows"); }
}  // namespace

void sayBadRow(const ImportFile& file, const BadRow& b) {
  std::string line = file.shown + ":" + std::to_string(b.line) + ": ";
  for (size_t i = 0; i < b.reasons.size(); ++i) line += (i ? "; " : "") + b.reasons[i];
  line += "\n";
  // The progress display is cleared before the message, which is built whole first and then
  // written in one piece.
  clearProgressLine();
  std::cerr << line;
}

void refuseBadRows(const ImportFile& file, const std::vector<BadRow>& bad) {
  refuseRows(file, bad, badRowsSummary(bad.size()));
}

// The details go to standard error here; the exception carries only the summary.
void refuseRows(const ImportFile& file, const std::vector<BadRow>& bad, const std::string& summary) {
  for (const BadRow& b : bad) sayBadRow(file, b);
  throw ToolError(summary + "; nothing was imported");
}

void refuseSaidBadRows(size_t n) { throw ToolError(badRowsSummary(n) + "; nothing was imported"); }

namespace {
// "IN USE BY anna SINCE 09:15" as a sentence says it: "in use by anna since 09:15".
std::string lowerFirstWords(std::string said) {
  // Lowers just these two phrases, so a user name between them keeps its case: "IN USE BY Anna
  // SINCE 09:15" becomes "in use by Anna since 09:15". A phrase that does not occur is passed
  // over.
  for (const char* words : {"IN USE BY ", " SINCE "})
    if (const size_t at = said.find(words); at != std::string::npos)
      for (size_t i = at; i < at + std::string(words).size(); ++i)
        said[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(said[i])));
  return said;
}
}  // namespace

// Falls back to "in use by another user" when the database gives no message.
std::string estimateInUse(Kostra& k) {
  const std::string who = k.database->inUseMessage(k.SELESTNO.text());
  return "estimate " + pcToUtf8(std::string(trimRight(k.SELESTNO.text()))) + " is " +
         (who.empty() ? std::string("in use by another user") : lowerFirstWords(who));
}

}  // namespace kostra::tools
