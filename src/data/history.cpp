#include "data/history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "data/file_format.h"
#include "data/os_file.h"

// KOSTRA.HIS, numbers little-endian:
//
//   0   8  "KOSTRAHI"
//   8   2  layout version: 2
//   10  6  zeros
//   16     the batches, one after the other, each:
//     0   4  length L of the batch in bytes, checksum included
//     4   1  state: 0 written (its data write may not have happened),
//               1 done, 2 void (the write did not happen: ignore the batch)
//     5   8  time: microseconds since 1970-01-01 UTC, signed
//     13  1  length u of the user's name, then its u bytes
//         4  number of changes C, then C times:
//              1  length n of the data file's name, then its n bytes ("ESTIMATE.DAT")
//              4  record number
//              1  what: 1 added, 2 changed, 3 deleted
//              2  record length m
//              m  the record before (not for an addition)
//              m  the record after (not for a deletion)
//     L-4 4  FNV-1a checksum of the batch's bytes before it, the state byte included
//   then zeros to the end of the file: a length of 0 ends the batches.
//
// The zeros are written ahead of the batches, a stretch at a time, so that
// appending a batch overwrites bytes the file has and its sync need not
// write the file's size as well (it costs a write about half as much).
//
// The state is written after the batch, and then its checksum again, so a
// state whose checksum was never written (a kill between the two) is the
// last batch's, still "written" by its checksum, and is settled as one.
//
// Only the last append can be cut short: a batch still "written" with
// nothing but zeros after it, that runs past the end of the file or whose
// checksum does not fit. It does not count and the next writer cuts it off.
// Anything else that does not fit (a length of 0 with bytes after it, a
// batch that runs into the next, a checksum or a state that does not fit) is
// damage: readers stop there and say after how many changes, writers refuse.
//
// Layout 1 counted the state byte as 0 in the checksum. Its files are read
// as they are; the first writer writes such a file anew in layout 2 beside it
// (KOSTRA.HIS.new, synced) and renames it over, the same batches with the
// same states; one that is damaged is left as it is and refused.

namespace kostra {

namespace {

constexpr char Magic[8] = {'K', 'O', 'S', 'T', 'R', 'A', 'H', 'I'};
constexpr uint16_t FirstVersion = 1, Version = 2;
constexpr uint64_t HeaderSize = 16;
constexpr size_t StateAt = 4;
constexpr size_t SmallestBatch = 22;
constexpr uint64_t ZerosAhead = 64 * 1024;
enum State : uint8_t { Written = 0, Done = 1, Void = 2 };

// The checksum of a batch with this state: layout 1 counted it as 0.
uint32_t batchChecksum(const uint8_t* p, size_t n, uint8_t state, uint16_t version) {
  format::Fnv1a f;
  f.add(p, std::min(n, StateAt));
  if (n > StateAt) {
    f.add(version == FirstVersion ? uint8_t{0} : state);
    f.add(p + StateAt + 1, n - StateAt - 1);
  }
  return f.value;
}

// The checksums of a batch of this layout (2) in each of its three states,
// in one pass: the three chains run side by side, so a bulk run's batches
// of megabytes are read once, and marking one done computes nothing again.
struct StateSums {
  uint32_t of[3];
};
StateSums batchChecksums(const uint8_t* p, size_t n) {
  format::Fnv1a head;
  head.add(p, std::min(n, StateAt));
  StateSums s{{head.value, head.value, head.value}};
  if (n <= StateAt) return s;
  uint32_t a = (head.value ^ Written) * 16777619u, b = (head.value ^ Done) * 16777619u,
           c = (head.value ^ Void) * 16777619u;
  for (size_t i = StateAt + 1; i < n; ++i) {
    a = (a ^ p[i]) * 16777619u;
    b = (b ^ p[i]) * 16777619u;
    c = (c ^ p[i]) * 16777619u;
  }
  s.of[Written] = a;
  s.of[Done] = b;
  s.of[Void] = c;
  return s;
}

void put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint64_t get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// One change as a batch lays it out, appended to out.
void appendChange(std::vector<uint8_t>& out, const std::string& file, uint32_t recno, uint8_t kind,
                  const uint8_t* before, size_t beforeN, const uint8_t* after, size_t afterN) {
  const size_t at = out.size();
  out.resize(at + 1 + file.size() + 4 + 1 + 2 + beforeN + afterN);
  uint8_t* p = out.data() + at;
  *p++ = static_cast<uint8_t>(file.size());
  std::memcpy(p, file.data(), file.size());
  p += file.size();
  format::put32(p, recno);
  p[4] = kind;
  format::put16(p + 5, static_cast<uint16_t>(std::max(beforeN, afterN)));
  p += 7;
  if (beforeN) std::memcpy(p, before, beforeN);
  if (afterN) std::memcpy(p + beforeN, after, afterN);
}

// A batch as appended, "written", into out: its time, user and `count`
// changes laid out already; `sums` its checksums in each state.
void encodeBatch(int64_t micros, const std::string& userName, uint32_t count, const std::vector<uint8_t>& changes,
                 std::vector<uint8_t>& b, StateSums& sums) {
  const std::string user = userName.substr(0, 255);
  b.clear();
  b.reserve(4 + 1 + 8 + 1 + user.size() + 4 + changes.size() + 4);
  put(b, 0, 4);
  b.push_back(Written);
  put(b, static_cast<uint64_t>(micros), 8);
  b.push_back(static_cast<uint8_t>(user.size()));
  b.insert(b.end(), user.begin(), user.end());
  put(b, count, 4);
  b.insert(b.end(), changes.begin(), changes.end());
  put(b, 0, 4);
  const uint32_t length = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
  sums = batchChecksums(b.data(), b.size() - 4);
  format::put32(b.data() + b.size() - 4, sums.of[Written]);
}

std::vector<uint8_t> encode(const HistoryEntry& e, StateSums& sums) {
  std::vector<uint8_t> changes, b;
  for (const HistoryChange& c : e.changes)
    appendChange(changes, c.file, c.recno, c.kind, c.before.data(), c.before.size(), c.after.data(), c.after.size());
  encodeBatch(e.micros, e.user, static_cast<uint32_t>(e.changes.size()), changes, b, sums);
  return b;
}

// A whole batch's fields; false when they do not add up to its length.
bool decode(const uint8_t* p, size_t length, HistoryEntry& e) {
  size_t at = 5;
  auto has = [&](size_t n) { return at + n <= length - 4; };
  if (!has(9)) return false;
  e.micros = static_cast<int64_t>(get(p + at, 8));
  at += 8;
  size_t u = p[at++];
  if (!has(u + 4)) return false;
  e.user.assign(reinterpret_cast<const char*>(p + at), u);
  at += u;
  size_t count = get(p + at, 4);
  at += 4;
  e.changes.clear();
  for (size_t i = 0; i < count; ++i) {
    HistoryChange c;
    if (!has(1)) return false;
    size_t n = p[at++];
    if (!has(n + 7)) return false;
    c.file.assign(reinterpret_cast<const char*>(p + at), n);
    at += n;
    c.recno = static_cast<uint32_t>(get(p + at, 4));
    c.kind = static_cast<HistoryChange::Kind>(p[at + 4]);
    size_t m = get(p + at + 5, 2);
    at += 7;
    if (c.kind < HistoryChange::Added || c.kind > HistoryChange::Deleted) return false;
    const bool before = c.kind != HistoryChange::Added, after = c.kind != HistoryChange::Deleted;
    if (!has(m * (before + after))) return false;
    if (before) c.before.assign(p + at, p + at + m), at += m;
    if (after) c.after.assign(p + at, p + at + m), at += m;
    e.changes.push_back(std::move(c));
  }
  return at == length - 4;
}

// One batch read from the file.
struct Batch {
  enum Fit { Whole, End, CutShort, Damaged, Failed } fit = Failed;
  int osError = 0;
  uint64_t length = 0;
  uint8_t state = Written;
  HistoryEntry entry;
  std::vector<uint8_t> bytes;  // a whole batch's
};

// Whether the file holds nothing but zeros from `from` to `size`: 0 or an errno.
int zerosTo(OsFile& f, uint64_t from, uint64_t size, bool& zeros) {
  zeros = true;
  std::vector<uint8_t> buf(64 * 1024);
  for (uint64_t at = from; at < size && zeros;) {
    size_t got = 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
    if (int rc = f.read(at, buf.data(), n, got)) return rc;
    if (got == 0) break;
    zeros = std::all_of(buf.begin(), buf.begin() + static_cast<long>(got), [](uint8_t b) { return b == 0; });
    at += got;
  }
  return 0;
}

// A batch that does not fit is the last append cut short (CutShort) when it
// is still "written" and nothing but zeros follows it; anything else is damage.
Batch notFitting(OsFile& f, uint64_t offset, Batch b, uint8_t state, uint64_t fileSize) {
  bool zeros = false;
  const uint64_t end = std::min(fileSize, offset + std::max<uint64_t>(b.length, SmallestBatch));
  if ((b.osError = zerosTo(f, end, fileSize, zeros)) != 0) {
    b.fit = Batch::Failed;
    return b;
  }
  b.fit = state == Written && zeros && b.length >= SmallestBatch ? Batch::CutShort : Batch::Damaged;
  return b;
}

Batch readBatch(OsFile& f, uint64_t offset, uint64_t fileSize, uint16_t version) {
  Batch b;
  uint8_t head[StateAt + 1] = {};
  size_t got = 0;
  if (offset + 4 > fileSize) {
    b.fit = Batch::End;
    return b;
  }
  if ((b.osError = f.read(offset, head, sizeof head, got)) != 0) return b;
  b.length = get(head, 4);
  const uint8_t state = got > StateAt ? head[StateAt] : static_cast<uint8_t>(Written);
  if (b.length == 0) {
    // The end of the batches, when only the zeros ahead follow.
    bool zeros = false;
    if ((b.osError = zerosTo(f, offset, fileSize, zeros)) != 0) return b;
    b.fit = zeros ? Batch::End : Batch::Damaged;
    return b;
  }
  if (b.length < SmallestBatch || offset + b.length > fileSize) return notFitting(f, offset, std::move(b), state, fileSize);
  b.bytes.resize(static_cast<size_t>(b.length));
  if ((b.osError = f.read(offset, b.bytes.data(), b.bytes.size(), got)) != 0) return b;
  if (got < b.bytes.size() || !decode(b.bytes.data(), b.bytes.size(), b.entry))
    return notFitting(f, offset, std::move(b), state, fileSize);
  const auto sum = static_cast<uint32_t>(get(b.bytes.data() + b.bytes.size() - 4, 4));
  const auto fits = [&](uint8_t s) { return batchChecksum(b.bytes.data(), b.bytes.size() - 4, s, version) == sum; };
  if (fits(state)) {
    b.state = state;
    b.fit = Batch::Whole;
    return b;
  }
  // A checksum that fits another state: the state byte is damaged, but for
  // a state written without its checksum after it, on the last batch: that
  // one is still "written".
  if (fits(Written) || fits(Done) || fits(Void)) {
    if (version != FirstVersion && state != Written && fits(Written)) {
      bool zeros = false;
      if ((b.osError = zerosTo(f, offset + b.length, fileSize, zeros)) != 0) return b;
      if (zeros) {
        b.state = Written;
        b.fit = Batch::Whole;
        return b;
      }
    }
    b.fit = Batch::Damaged;
    return b;
  }
  return notFitting(f, offset, std::move(b), state, fileSize);
}

// The layout version of a history file's header (0: not a history file).
uint16_t versionOf(const uint8_t* header) {
  if (std::memcmp(header, Magic, sizeof Magic) != 0) return 0;
  const uint16_t v = static_cast<uint16_t>(get(header + 8, 2));
  return v == FirstVersion || v == Version ? v : 0;
}

// Writes a batch's state and then its checksum for that state: 0 or an errno.
int writeState(OsFile& f, uint64_t at, std::vector<uint8_t>& bytes, uint8_t state, const StateSums* known = nullptr) {
  bytes[StateAt] = state;
  const uint32_t sum = known ? known->of[state] : batchChecksum(bytes.data(), bytes.size() - 4, state, Version);
  format::put32(bytes.data() + bytes.size() - 4, sum);
  if (int rc = f.write(at + StateAt, &state, 1)) return rc;
  return f.write(at + bytes.size() - 4, bytes.data() + bytes.size() - 4, 4);
}

// Whether a batch left "written" was made in the data files: 1 when every
// record holds what the batch's last change to it left (or is gone after a
// deletion), 0 when one does not, -1 when a record cannot be read.
int madeInTheFiles(const HistoryEntry& batch, const History::StoredRecord& stored) {
  std::map<std::pair<std::string, uint32_t>, const HistoryChange*> finals;
  for (const HistoryChange& c : batch.changes) finals[{c.file, c.recno}] = &c;
  bool applied = true;
  std::vector<uint8_t> now;
  for (const auto& [where, c] : finals) {
    const int inUse = stored ? stored(where.first, where.second, now) : -1;
    if (inUse < 0) return -1;
    if (!(c->after.empty() ? inUse == 0 : inUse == 1 && now == c->after)) applied = false;
  }
  return applied ? 1 : 0;
}

// A reader's descriptor of the history, read through the calls the batches
// are read with.
class DescriptorFile : public OsFile {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {}
  ~DescriptorFile() override = default;  // the descriptor stays its owner's
  int read(uint64_t offset, void* buf, size_t n, size_t& got) override { return readFully(fd_, offset, buf, n, got); }
  int write(uint64_t offset, const void* buf, size_t n) override { return writeFully(fd_, offset, buf, n); }
  int sync() override { return fdatasync(fd_) == 0 ? 0 : errno; }
  int size(uint64_t& bytes) override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return errno;
    bytes = static_cast<uint64_t>(st.st_size);
    return 0;
  }
  int truncate(uint64_t bytes) override { return ftruncate(fd_, static_cast<off_t>(bytes)) == 0 ? 0 : errno; }
  int lock() override { return ENOTSUP; }

 private:
  int fd_;
};

// Opens the history file of a folder; only a regular file is one.
int openHistory(const std::filesystem::path& path, int flags, int& fd) {
  fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return EINVAL;
  }
  return 0;
}

}  // namespace

bool History::onBySetting() {
  const char* v = std::getenv(SettingVariable);
  if (!v) return true;
  const std::string_view s(v);
  return !(s == "off" || s == "OFF" || s == "0" || s == "no");
}

History::History(std::filesystem::path folder)
    : folder_(std::move(folder)), enabled_(onBySetting()), fs_(&posixFileSystem()) {}

History::~History() { unlock(); }

std::string History::currentUser() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  return std::to_string(geteuid());
}

namespace {

// Writes a history of layout 1 anew in layout 2 beside it (the same batches
// and states, each checksum now covering its state), syncs it and renames it
// over; `fd` is then the new file's, locked as the old one was. 0 or an
// errno: EILSEQ for a damaged one, left as it is. A last batch cut short is
// not carried over, as the next writer would cut it off.
int rewriteInLatestLayout(FileSystem& fs, const std::filesystem::path& folder, std::unique_ptr<OsFile>& file) {
  uint64_t size = 0;
  if (int rc = file->size(size)) return rc;
  const std::filesystem::path path = folder / History::FileName;
  std::filesystem::path fresh = path;
  fresh += ".new";
  std::unique_ptr<OsFile> out;
  if (int rc = fs.open(fresh, OpenMode::Create, out)) return rc;
  uint8_t header[HeaderSize] = {};
  std::memcpy(header, Magic, sizeof Magic);
  header[8] = Version;
  int rc = out->write(0, header, sizeof header);
  for (uint64_t at = HeaderSize; !rc && at < size;) {
    Batch b = readBatch(*file, at, size, FirstVersion);
    if (b.fit == Batch::Failed) rc = b.osError;
    else if (b.fit == Batch::Damaged) rc = EILSEQ;
    if (rc || b.fit != Batch::Whole) break;
    format::put32(b.bytes.data() + b.bytes.size() - 4,
                  batchChecksum(b.bytes.data(), b.bytes.size() - 4, b.bytes[StateAt], Version));
    rc = out->write(at, b.bytes.data(), b.bytes.size());
    at += b.length;
  }
  if (!rc) rc = out->sync();
  if (!rc) rc = out->waitForLock(false);
  if (!rc) rc = fs.rename(fresh, path);
  if (rc) {
    out.reset();
    fs.remove(fresh);
    return rc;
  }
  file = std::move(out);
  return fs.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
}

}  // namespace

// Opens (or makes) the folder's history for writing; only a regular file
// is one, never followed through a symbolic link.
int History::openFile() {
  if (file_) return 0;
  const std::filesystem::path path = folder_ / FileName;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) return EINVAL;
  int rc = fs_->open(path, OpenMode::ReadWrite, file_);
  if (rc == ENOENT) {
    rc = fs_->open(path, OpenMode::CreateNew, file_);
    if (rc == EEXIST) rc = fs_->open(path, OpenMode::ReadWrite, file_);
  }
  if (rc == NotARegularFile) rc = EINVAL;
  if (!rc) rc = file_->waitForLock(false);
  uint64_t size = 0;
  if (!rc) rc = file_->size(size);
  if (!rc && size < HeaderSize) {
    // New (or cut short before its first batch): the header, durable with its name.
    uint8_t header[HeaderSize] = {};
    std::memcpy(header, Magic, sizeof Magic);
    header[8] = Version;
    rc = file_->write(0, header, sizeof header);
    if (!rc) rc = file_->truncate(HeaderSize);
    if (!rc) rc = file_->sync();
    if (!rc) rc = fs_->syncFolder(folder_.empty() ? std::filesystem::path(".") : folder_);
  } else if (!rc) {
    uint8_t header[HeaderSize];
    size_t got = 0;
    rc = file_->read(0, header, sizeof header, got);
    const uint16_t version = !rc && got == HeaderSize ? versionOf(header) : 0;
    if (!rc && version == 0) rc = EILSEQ;
    if (!rc && version == FirstVersion) rc = rewriteInLatestLayout(*fs_, folder_, file_);
  }
  if (file_) file_->unlock();
  if (rc) file_.reset();
  scanned_ = HeaderSize;
  return rc;
}

int History::lock() {
  if (int rc = openFile()) return rc;
  if (int rc = file_->waitForLock(false)) return rc;
  locked_ = true;
  return 0;
}

void History::unlock() {
  if (locked_ && file_) file_->unlock();
  locked_ = false;
}

void History::hold(const HistoryChange& c) {
  if (c.kind == HistoryChange::Changed && c.before == c.after) return;
  appendChange(heldBytes_, c.file, c.recno, c.kind, c.before.data(), c.before.size(), c.after.data(), c.after.size());
  ++heldCount_;
}

void History::hold(const std::string& file, uint32_t recno, HistoryChange::Kind kind, const uint8_t* before,
                   const uint8_t* after, size_t n) {
  if (kind == HistoryChange::Changed && std::memcmp(before, after, n) == 0) return;
  appendChange(heldBytes_, file, recno, kind, before, before ? n : 0, after, after ? n : 0);
  ++heldCount_;
}

// Reads what other copies of the program appended since the last look, and
// settles the last batch when it was left "written".
int History::settleLocked() {
  uint64_t size = 0;
  if (int rc = file_->size(size)) return rc;
  uint64_t at = scanned_, last = 0;
  Batch lastBatch;
  while (at < size) {
    Batch b = readBatch(*file_, at, size, Version);
    if (b.fit == Batch::Failed) return b.osError;
    if (b.fit == Batch::End) break;
    // Damage is left as it is, for the history tool to report, and no
    // change is kept (nor made) until it is dealt with.
    if (b.fit == Batch::Damaged) return EILSEQ;
    if (b.fit == Batch::CutShort) {
      // The last append, cut short: its data write never began.
      if (int rc = file_->truncate(at); rc || (rc = file_->sync())) return rc;
      size = at;
      break;
    }
    last = at;
    at += b.length;
    lastBatch = std::move(b);
  }
  scanned_ = at;
  if (last == 0 || lastBatch.state != Written) return 0;
  const int applied = madeInTheFiles(lastBatch.entry, stored_);
  if (applied < 0) return EIO;
  if (int rc = writeState(*file_, last, lastBatch.bytes, applied ? Done : Void)) return rc;
  return file_->sync();
}

int History::settle() {
  if (leftWritten_) return EIO;
  if (int rc = lock()) return rc;
  int rc = settleLocked();
  unlock();
  return rc;
}

int History::writeHeld() {
  if (heldCount_ == 0) return 0;
  if (leftWritten_) {
    dropHeld();
    return EIO;
  }
  if (int rc = lock()) {
    dropHeld();
    return rc;
  }
  int rc = settleLocked();
  const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  if (!rc) {
    StateSums sums;
    encodeBatch(micros, currentUser(), heldCount_, heldBytes_, pendingBytes_, sums);
    pendingDone_ = sums.of[Done];
    pendingVoid_ = sums.of[Void];
    const std::vector<uint8_t>& bytes = pendingBytes_;
    pendingAt_ = scanned_;
    uint64_t size = 0;
    rc = file_->size(size);
    pendingSizeBefore_ = size;
    if (!rc && pendingAt_ + bytes.size() + 4 > size) {
      // Zeros ahead again: this sync writes the size, the next ones need not.
      // Only past the batch: the batch's own bytes are written next (the
      // file's end up to them reads as zeros meanwhile).
      const uint64_t from = std::max<uint64_t>(size, pendingAt_ + bytes.size());
      const std::vector<uint8_t> zeros(static_cast<size_t>(pendingAt_ + bytes.size() + ZerosAhead - from), 0);
      rc = file_->write(from, zeros.data(), zeros.size());
    }
    if (!rc) rc = file_->write(pendingAt_, bytes.data(), bytes.size());
    if (!rc) rc = file_->sync();
    if (rc && size > 0) {
      // The history as it was: no part of the batch, its zeros ahead as
      // before. The data file is left alone.
      const uint64_t end = std::min<uint64_t>(size, pendingAt_ + bytes.size());
      if (end > pendingAt_) {
        const std::vector<uint8_t> zeros(static_cast<size_t>(end - pendingAt_), 0);
        file_->write(pendingAt_, zeros.data(), zeros.size());
      }
      if (file_->truncate(size) == 0) file_->sync();
    } else if (!rc) {
      // Known settled once ended; a batch never ended is settled by the next.
      pendingEnd_ = pendingAt_ + bytes.size();
    }
  }
  dropHeld();
  if (rc) {
    pendingAt_ = 0;
    pendingBytes_.clear();
    unlock();
  }
  return rc;
}

void History::endHeld(bool written) {
  if (!locked_ || pendingAt_ == 0) return;
  // Not synced: a batch left "written" is settled by the data files.
  if (written || !cutBackPending()) {
    StateSums sums{};
    sums.of[Done] = pendingDone_;
    sums.of[Void] = pendingVoid_;
    if (writeState(*file_, pendingAt_, pendingBytes_, written ? Done : Void, &sums) == 0) scanned_ = pendingEnd_;
  }
  pendingAt_ = 0;
  pendingBytes_.clear();
  unlock();
}

void History::leaveHeldWritten() {
  if (!locked_ || pendingAt_ == 0) return;
  // Settled by the data files now, it would follow bytes a journal still
  // whole on disk puts back at the next open.
  leftWritten_ = true;
  pendingAt_ = 0;
  pendingBytes_.clear();
  unlock();
}

// The batch of a write that did not happen, taken out: the file cut where
// the batch begins (only this writer's batch follows, the file is locked),
// then its zeros ahead put back as they were. Whatever a kill or a power cut
// keeps of it reads right: the batch "written" (settled void by the data
// files, which are as before), the file ending at the cut, or the cut with
// some of the zeros. False when the file could not be cut: the batch is
// still there whole, to be marked void.
bool History::cutBackPending() {
  if (file_->truncate(pendingAt_) != 0) return false;
  if (pendingSizeBefore_ > pendingAt_) {
    const std::vector<uint8_t> zeros(static_cast<size_t>(pendingSizeBefore_ - pendingAt_), 0);
    file_->write(pendingAt_, zeros.data(), zeros.size());  // short of them, the file ends earlier: as good
  }
  return true;
}

int History::writeNew(const std::filesystem::path& folder, const std::vector<HistoryEntry>& entries) {
  std::unique_ptr<OsFile> file;
  if (int rc = posixFileSystem().open(folder / FileName, OpenMode::CreateNew, file)) return rc;
  std::vector<uint8_t> bytes(HeaderSize, 0);
  std::memcpy(bytes.data(), Magic, sizeof Magic);
  bytes[8] = Version;
  for (const HistoryEntry& e : entries) {
    StateSums sums;
    std::vector<uint8_t> batch = encode(e, sums);
    batch[StateAt] = Done;
    format::put32(batch.data() + batch.size() - 4, sums.of[Done]);
    bytes.insert(bytes.end(), batch.begin(), batch.end());
  }
  if (int rc = file->write(0, bytes.data(), bytes.size())) return rc;
  return file->sync();
}

int History::read(const std::filesystem::path& folder, std::vector<HistoryEntry>& out) {
  out.clear();
  HistoryView view(folder, false);
  if (int rc = view.openFile()) return rc;
  // Ended batches only: a writer's batch under way is waited for.
  flock(view.fd_, LOCK_SH);
  view.scan(true);
  out = std::move(view.entries_);
  return view.error_;
}

HistoryView::HistoryView(std::filesystem::path folder, bool settling)
    : folder_(std::move(folder)), settling_(settling) {}

HistoryView::~HistoryView() {
  if (fd_ >= 0) ::close(fd_);
}

int HistoryView::openFile() {
  if (fd_ >= 0) return 0;
  return openHistory(folder_ / History::FileName, O_RDONLY, fd_);
}

void HistoryView::fail(int rc) {
  error_ = rc;
  done_ = true;
}

void HistoryView::readEnded() { scan(false); }

void HistoryView::readRest() {
  if (done_) return;
  // No file, an empty one or no regular file: no history yet.
  if (History::sizeOf(folder_) == 0) {
    entries_.clear();
    pending_ = false;
    done_ = true;
    return;
  }
  if (fd_ >= 0) {
    // A file put in its place since the first part is read from its start.
    struct stat was {}, is {};
    if (fstat(fd_, &was) != 0 || stat((folder_ / History::FileName).c_str(), &is) != 0 || was.st_ino != is.st_ino ||
        was.st_dev != is.st_dev) {
      ::close(fd_);
      fd_ = -1;
      started_ = false;
      entries_.clear();
      pending_ = false;
    }
  }
  scan(true);
}

// Reads batches from next_. Before the moment (!toTheEnd) it stops, with no
// error, at anything that a write under way may yet change: a missing or
// new file, a batch not whole or still "written", a failed read; the rest
// is read at the moment.
void HistoryView::scan(bool toTheEnd) {
  if (done_) return;
  if (int rc = openFile()) {
    if (toTheEnd) fail(rc);
    return;
  }
  DescriptorFile file(fd_);
  uint64_t size = 0;
  if (int rc = file.size(size)) {
    if (toTheEnd) fail(rc);
    return;
  }
  if (!started_) {
    if (size < HeaderSize) {
      if (!toTheEnd) return;
      // Settling, the next writer writes it anew: no batches.
      if (settling_) done_ = true;
      else fail(EILSEQ);
      return;
    }
    uint8_t header[HeaderSize];
    size_t got = 0;
    int rc = readFully(fd_, 0, header, sizeof header, got);
    version_ = !rc && got == HeaderSize ? versionOf(header) : 0;
    if (!rc && version_ == 0) rc = EILSEQ;
    if (rc) {
      if (toTheEnd) fail(rc);
      return;
    }
    started_ = true;
    next_ = HeaderSize;
  }
  const uint64_t from = next_;
  while (next_ < size) {
    Batch b = readBatch(file, next_, size, version_);
    if (b.fit == Batch::Failed) {
      if (toTheEnd) fail(b.osError);
      return;
    }
    if (b.fit == Batch::End) break;
    if (b.fit == Batch::CutShort || b.fit == Batch::Damaged) {
      if (!toTheEnd) return;
      // Cut short by a kill while it was written, it is the last and does
      // not count; anything else is damage, and the reading stops there.
      if (b.fit == Batch::Damaged) fail(EILSEQ);
      break;
    }
    if (b.state == Written && !toTheEnd) return;
    // Only the last batch can be settled; a "written" one before it does not count.
    pending_ = false;
    if (b.state == Done) entries_.push_back(std::move(b.entry));
    else if (b.state == Written) {
      pending_ = true;
      pendingEntry_ = std::move(b.entry);
    }
    next_ += b.length;
  }
  if (!toTheEnd) return;
  restBytes_ += next_ - from;
  done_ = true;
}

void HistoryView::settle(const History::StoredRecord& stored) {
  if (!settling_ || !pending_ || error_) return;
  pending_ = false;
  const int applied = madeInTheFiles(pendingEntry_, stored);
  if (applied < 0) return fail(EIO);
  if (applied) entries_.push_back(std::move(pendingEntry_));
}

uint64_t History::sizeOf(const std::filesystem::path& folder) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(folder / FileName, ec);
  return ec ? 0 : size;
}

}  // namespace kostra
