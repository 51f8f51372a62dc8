#include "data/record_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace kostra {
namespace {

using format::get16;
using format::get32;
using format::put16;
using format::put32;

constexpr char JournalMagic[8] = {'K', 'O', 'S', 'T', 'R', 'A', 'J', '2'};
constexpr char FirstJournalMagic[8] = {'K', 'O', 'S', 'T', 'R', 'A', 'J', 'N'};
// The most that recover() reads of a journal, 1 MiB.
constexpr size_t JournalLimit = 1 << 20;

using format::fnv1a;
using format::get64;
using format::put64;

// A change's journal as read back: layout 1 (FirstJournalMagic) has no
// state after.
struct JournalContents {
  uint32_t changes = 0;
  uint64_t oldSize = 0;
  std::vector<Region> before;  // the first: the whole header, at 0
  bool hasAfter = false;
  format::Header headerAfter{};
  std::vector<Region> after;
};

// Regions: a 2-byte count, then each an 8-byte offset, a 2-byte length and its bytes.
bool parseRegions(const std::vector<uint8_t>& buf, size_t& at, std::vector<Region>& out) {
  if (at + 2 > buf.size()) return false;
  const size_t n = get16(buf.data() + at);
  at += 2;
  for (size_t i = 0; i < n; ++i) {
    if (at + 10 > buf.size()) return false;
    Region r{get64(buf.data() + at), {}};
    const size_t len = get16(buf.data() + at + 8);
    at += 10;
    if (at + len > buf.size()) return false;
    r.bytes.assign(buf.begin() + static_cast<long>(at), buf.begin() + static_cast<long>(at + len));
    at += len;
    out.push_back(std::move(r));
  }
  return true;
}

void putRegions(std::vector<uint8_t>& buf, const std::vector<Region>& regions) {
  size_t at = buf.size();
  buf.resize(at + 2);
  put16(buf.data() + at, static_cast<uint32_t>(regions.size()));
  for (const Region& r : regions) {
    at = buf.size();
    buf.resize(at + 10 + r.bytes.size());
    put64(buf.data() + at, r.offset);
    put16(buf.data() + at + 8, static_cast<uint32_t>(r.bytes.size()));
    std::memcpy(buf.data() + at + 10, r.bytes.data(), r.bytes.size());
  }
}

// False for a journal that is short, of no layout of ours, or has another checksum.
bool parseJournal(const std::vector<uint8_t>& buf, JournalContents& out) {
  if (buf.size() < 26) return false;
  const bool first = std::memcmp(buf.data(), FirstJournalMagic, 8) == 0;
  if (!first && std::memcmp(buf.data(), JournalMagic, 8) != 0) return false;
  out.changes = get32(buf.data() + 8);
  out.oldSize = get64(buf.data() + 12);
  size_t at = 20;
  if (!first) {
    if (at + format::HeaderSize > buf.size()) return false;
    std::copy(buf.begin() + 20, buf.begin() + 20 + format::HeaderSize, out.headerAfter.begin());
    out.hasAfter = true;
    at += format::HeaderSize;
  }
  if (!parseRegions(buf, at, out.before)) return false;
  if (!first && !parseRegions(buf, at, out.after)) return false;
  return at + 4 <= buf.size() && get32(buf.data() + at) == fnv1a(buf.data(), at) && !out.before.empty() &&
         out.before[0].offset == 0 && out.before[0].bytes.size() == format::HeaderSize;
}


}  // namespace

RecordStore::RecordStore(const FileDeclaration& decl)
    : decl_(decl), slot_(format::PrefixSize + static_cast<size_t>(decl.recordLength())) {
  pages_.setCapacity(256);
}

// ---- opening

Status RecordStore::open(FileSystem& fs, const std::filesystem::path& dataPath,
                         const std::filesystem::path& journalPath, const std::filesystem::path& stepJournal) {
  close();
  fs_ = &fs;
  journalPath_ = journalPath;
  stepJournal_ = stepJournal;
  journalSetAside_.clear();
  std::unique_ptr<OsFile> f;
  bool canWrite = true;
  int rc = fs.open(dataPath, OpenMode::ReadWrite, f);
  if (rc == EACCES || rc == EROFS || rc == EPERM) {
    // A read-only file can still be read; its writes will be refused.
    canWrite = false;
    rc = fs.open(dataPath, OpenMode::ReadOnly, f);
  }
  if (rc) return Status::ofOs(rc);
  if ((rc = f->lock())) return Status::ofOs(rc);
  return adopt(std::move(f), canWrite);
}

Status RecordStore::adopt(std::unique_ptr<OsFile> f, bool canWrite) {
  journal::Outcome outcome;
  if (int rc = journal::restore(*fs_, stepJournal_, decl_.fileName(), f.get(), canWrite, outcome))
    return Status::ofOs(rc);
  if (!outcome.setAsideAs.empty()) journalSetAside_ = outcome.setAsideAs;
  uint64_t size = 0;
  size_t got = 0;
  if (int rc = f->size(size)) return Status::ofOs(rc);
  if (size < format::HeaderSize) return Status::of(err::InvalidDataFile);
  if (int rc = f->read(0, header_.data(), header_.size(), got)) return Status::ofOs(rc);
  if (got < header_.size() || get16(header_.data() + format::at::Signature) != format::Signature)
    return Status::of(err::InvalidDataFile);
  file_ = std::move(f);
  writable_ = canWrite;
  fileSize_ = size;
  pages_.reset(file_.get());
  if (Status s = recover()) {
    close();
    return s;
  }

  const uint8_t* h = header_.data();
  uint16_t attributes = get16(h + format::at::Attributes);
  if (get16(h + format::at::RecordLength) != decl_.recordLength() + format::PrefixSize ||
      h[format::at::Keys] != decl_.keys().size() || (attributes & format::AttrMustBeClear) != 0) {
    close();
    return Status::of(err::InvalidRecordDeclaration);
  }
  diskLength_ = get16(h + format::at::RecordLength);
  firstOffset_ = get32(h + format::at::FirstRecord);
  counts_ = format::countsOf(header_);
  if (firstOffset_ < format::HeaderSize || dataEnd() > fileSize_ || counts_.deleted > counts_.records) {
    close();
    return Status::of(err::InvalidDataFile);
  }
  // Whole records past the header's count: only damage to the count puts
  // them there (a change's old size is put back with its old bytes), and the
  // next addition would write over the first of them. The check tool's
  // repair counts them in; until then the file is not used.
  if (fileSize_ >= dataEnd() + diskLength_) {
    close();
    return Status::of(err::InvalidDataFile);
  }
  return Status::ok();
}

// Puts back what an interrupted change had overwritten.
Status RecordStore::recover() {
  std::unique_ptr<OsFile> j;
  int rc = fs_->open(journalPath_, writable_ ? OpenMode::ReadWrite : OpenMode::ReadOnly, j);
  if (rc == ENOENT) return Status::ok();
  if (rc) return Status::ofOs(rc);
  uint64_t size = 0;
  if ((rc = j->size(size))) return Status::ofOs(rc);
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(size, JournalLimit)));
  size_t got = 0;
  if ((rc = j->read(0, buf.data(), buf.size(), got))) return Status::ofOs(rc);
  buf.resize(got);

  std::vector<Region> regions;
  uint64_t oldSize = 0;
  bool valid = false;
  JournalContents c;
  // (The header before names the change count the journal was written at.)
  if (parseJournal(buf, c) && (c.hasAfter || c.changes == get32(header_.data() + format::at::Changes))) {
    // Only for the very states it was written for (file_format.h): the
    // header it holds as before, and a size the change can have left that
    // holds every record that header counts; or the header it writes, with
    // some of the bytes the change writes not on disk (a power cut that kept
    // the header's write and lost another).
    format::Header before{};
    std::copy(c.before[0].bytes.begin(), c.before[0].bytes.end(), before.begin());
    const bool sane = fileSize_ >= c.oldSize && c.oldSize >= format::dataEndOf(before);
    if (sane && header_ == before) valid = true;
    else if (sane && c.hasAfter && header_ == c.headerAfter) valid = !holdsAll(c.after);
    regions = std::move(c.before);
    oldSize = c.oldSize;
  }
  if (valid) {
    if (!writable_) return Status::ofOs(EACCES);
    for (const Region& r : regions)
      if ((rc = file_->write(r.offset, r.bytes.data(), r.bytes.size()))) return Status::ofOs(rc);
    if ((rc = file_->truncate(oldSize)) || (rc = file_->sync())) return Status::ofOs(rc);
    fileSize_ = oldSize;
    if ((rc = file_->read(0, header_.data(), header_.size(), got))) return Status::ofOs(rc);
  }
  if (writable_) {
    if ((rc = j->truncate(0)) || (rc = j->sync())) return Status::ofOs(rc);
    journal_ = std::move(j);
  }
  return Status::ok();
}

Status RecordStore::create(FileSystem& fs, const std::filesystem::path& dataPath,
                           const std::filesystem::path& journalPath, const std::filesystem::path& stepJournal,
                           bool& made) {
  close();
  made = false;
  journalSetAside_.clear();
  fs_ = &fs;
  journalPath_ = journalPath;
  stepJournal_ = stepJournal;
  // A data file is never made over one that is there: another copy of the
  // program may have made it a moment ago, and be using it. That one is
  // opened instead (and refused while its copy holds it).
  {
    std::unique_ptr<OsFile> there;
    if (int rc = fs.open(dataPath, OpenMode::ReadOnly, there); rc != ENOENT)
      return open(fs, dataPath, journalPath, stepJournal);
  }
  // The new file is made whole under a name of its own, then given its
  // name only if nothing has taken it meanwhile.
  std::filesystem::path tmp;
  std::unique_ptr<OsFile> f;
  for (int attempt = 0;; ++attempt) {
    tmp = dataPath;
    tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()) + ".tmp";
    int rc = fs.open(tmp, OpenMode::CreateNew, f);
    if (rc == 0) break;
    if (rc != EEXIST || attempt == 8) {
      return rc == ENOENT ? Status{err::PathNotFound, rc} : Status::ofOs(rc);
    }
  }
  std::vector<uint8_t> image = format::newFile(decl_);
  int rc = f->lock();
  if (!rc) rc = f->write(0, image.data(), image.size());
  if (!rc) rc = f->sync();
  if (!rc) rc = fs.linkNew(tmp, dataPath);
  fs.remove(tmp);
  if (rc == EEXIST) {
    f.reset();
    return open(fs, dataPath, journalPath, stepJournal);
  }
  if (!rc) rc = fs.syncFolder(dataPath.parent_path());
  if (rc) return Status::ofOs(rc);
  made = true;
  // Journals left by a file of this name before must not be put back into
  // the new one (which is ours now, under its lock).
  if ((rc = fs.remove(journalPath)) != 0 && rc != ENOENT) return Status::ofOs(rc);
  journal::Outcome outcome;
  if ((rc = journal::restore(fs, stepJournal, decl_.fileName(), nullptr, true, outcome))) return Status::ofOs(rc);
  if (!outcome.setAsideAs.empty()) journalSetAside_ = outcome.setAsideAs;
  return adopt(std::move(f), true);
}

int RecordStore::flush(bool sync) {
  if (!file_) return 0;
  if (int rc = pages_.writeBack()) return rc;
  if (headerPending_) {
    if (sync)
      if (int rc = file_->sync()) return rc;
    format::stamp(header_);
    if (int rc = file_->write(0, header_.data(), header_.size())) return rc;
    headerPending_ = false;
    fileSize_ = std::max(fileSize_, dataEnd());
  }
  // A file nothing was written to since its last sync has nothing to wait for.
  if (sync && unsynced_)
    if (int rc = file_->sync()) return rc;
  if (sync) unsynced_ = false;
  return 0;
}

void RecordStore::close() {
  if (journal_) {
    journal_.reset();
    // After a change whose old bytes could not be put back, the journal
    // is what the next open puts them back from.
    if (writable_ && !journalNeeded_) fs_->remove(journalPath_);
  }
  journalNeeded_ = false;
  pages_.reset(nullptr);
  file_.reset();
  writable_ = false;
  bulk_ = false;
  stepping_ = false;
  headerPending_ = false;
  unsynced_ = false;
}

void RecordStore::setBulk(bool on) {
  // Bulk changes are not journaled, so the journal of the last single change is emptied on the way
  // in.
  if (on && !bulk_ && journal_) journal_->truncate(0);
  bulk_ = on;
  pages_.setWriteLimit(bulk_ ? dataEnd() : UINT64_MAX);
}

// ---- steps

void RecordStore::beginStep() {
  stepping_ = true;
  stepStamped_ = false;
  stepHeader_ = header_;
  stepSize_ = fileSize_;
  pages_.holdChanges(true);
  pages_.setWriteLimit(UINT64_MAX);
}

std::vector<Region> RecordStore::beforeImages() {
  std::vector<Region> out;
  out.push_back({0, std::vector<uint8_t>(stepHeader_.begin(), stepHeader_.end())});
  // The old bytes are read from the file, not from the cache, so this must run before writeStep().
  // Pages past the old size have no old bytes, and stopping at the first of them relies on rising
  // page numbers. If PageSize were 4096 and the old size 10000, page 2 would give the 1808 bytes
  // from 8192 on, and page 3 would end the loop.
  for (uint32_t page : pages_.dirtyBlocks()) {
    const uint64_t at = uint64_t{page} * PageSize;
    if (at >= stepSize_) break;
    Region r{at, std::vector<uint8_t>(static_cast<size_t>(std::min<uint64_t>(PageSize, stepSize_ - at)))};
    size_t got = 0;
    if (int rc = file_->read(at, r.bytes.data(), r.bytes.size(), got)) throw IoFailure{err::ofOsError(rc), rc};
    r.bytes.resize(got);
    out.push_back(std::move(r));
  }
  return out;
}

const format::Header& RecordStore::headerAfterStep() {
  if (!stepStamped_) format::stamp(header_);
  stepStamped_ = true;
  return header_;
}

int RecordStore::writeStep() {
  pages_.setWriteLimit(std::max(dataEnd(), fileSize_));
  if (int rc = pages_.writeBack()) return rc;
  headerAfterStep();
  if (int rc = file_->write(0, header_.data(), header_.size())) return rc;
  if (int rc = file_->sync()) return rc;
  headerPending_ = false;
  fileSize_ = std::max(fileSize_, dataEnd());
  return 0;
}

void RecordStore::endStep() {
  stepping_ = false;
  pages_.holdChanges(false);
  pages_.setWriteLimit(bulk_ ? std::max(dataEnd(), fileSize_) : UINT64_MAX);
}

void RecordStore::abandonStep() {
  // Dropping the cached pages makes the next reads come from the file, which must therefore hold
  // the old bytes: either writeStep() has not run or putBack() has undone it.
  pages_.reset(file_.get());
  header_ = stepHeader_;
  counts_ = format::countsOf(header_);
  fileSize_ = stepSize_;
  headerPending_ = false;
  stepping_ = false;
  if (bulk_) pages_.setWriteLimit(std::max(dataEnd(), fileSize_));
}

int RecordStore::putBack(const std::vector<Region>& before, uint64_t oldSize) {
  return journal::putBack(*file_, before, oldSize);
}

// ---- reading

void RecordStore::readBytes(uint64_t offset, uint8_t* out, size_t n) {
  // The range is cut at page borders. If PageSize were 4096, 20 bytes from offset 4090 would be 6
  // from page 0 and 14 from page 1. A page that cannot be had ends the operation with an IoFailure
  // exception, not a Status.
  while (n > 0) {
    uint32_t page = static_cast<uint32_t>(offset / PageSize);
    size_t within = static_cast<size_t>(offset % PageSize);
    size_t k = std::min(n, PageSize - within);
    int osError = 0;
    const uint8_t* p = pages_.get(page, osError);
    if (!p) throw IoFailure{err::ofOsError(osError), osError};
    std::memcpy(out, p + within, k);
    offset += k;
    out += k;
    n -= k;
  }
}

bool RecordStore::read(uint32_t n, uint8_t* record) {
  if (n == 0 || n > counts_.records) return false;
  const uint64_t offset = slotOffset(n);
  const size_t within = static_cast<size_t>(offset % PageSize);
  if (within + slot_.size() <= PageSize) {
    // The usual case, a slot within one page: copied once, straight from it.
    int osError = 0;
    const uint8_t* p = pages_.get(static_cast<uint32_t>(offset / PageSize), osError);
    if (!p) throw IoFailure{err::ofOsError(osError), osError};
    if (p[within] & format::StatusDeleted) return false;
    std::memcpy(record, p + within + format::PrefixSize, slot_.size() - format::PrefixSize);
    return true;
  }
  readBytes(slotOffset(n), slot_.data(), slot_.size());
  if (slot_[0] & format::StatusDeleted) return false;
  std::memcpy(record, slot_.data() + format::PrefixSize, slot_.size() - format::PrefixSize);
  return true;
}

void RecordStore::prefetch(uint32_t n) const {
  if (n == 0 || n > counts_.records) return;
  const uint64_t offset = slotOffset(n), last = offset + diskLength_ - 1;
  const uint32_t page = static_cast<uint32_t>(offset / PageSize), lastPage = static_cast<uint32_t>(last / PageSize);
  if (const uint8_t* p = pages_.peek(page))
    BlockCache::prefetch(p + offset % PageSize, static_cast<size_t>(std::min<uint64_t>(diskLength_, PageSize - offset % PageSize)));
  if (lastPage != page)
    if (const uint8_t* p = pages_.peek(lastPage)) BlockCache::prefetch(p, static_cast<size_t>(last % PageSize) + 1);
}

void RecordStore::scan(const std::function<void(uint32_t, const uint8_t*)>& visit) {
  // Both ways pass a pointer that is good only during the visit. Here it leads into slot_, so a
  // visit that calls read() changes the bytes under its own pointer.
  if (stepping_) {
    // The step's changes are in memory only.
    for (uint32_t n = 1; n <= counts_.records; ++n) {
      readBytes(slotOffset(n), slot_.data(), slot_.size());
      if (!(slot_[0] & format::StatusDeleted)) visit(n, slot_.data() + format::PrefixSize);
    }
    return;
  }
  // The chunks below are read past the cache, so changed pages must reach the file first or the
  // scan would show old records.
  if (int rc = pages_.writeBack()) throw IoFailure{err::ofOsError(rc), rc};
  // As many whole slots as fit in 1 MiB: with 105-byte slots that is 9986.
  const size_t perChunk = std::max<size_t>(1, (1u << 20) / diskLength_);
  std::vector<uint8_t> buf(perChunk * diskLength_);
  for (uint32_t n = 1; n <= counts_.records;) {
    size_t k = std::min<size_t>(perChunk, counts_.records - n + 1);
    size_t got = 0;
    int rc = file_->read(slotOffset(n), buf.data(), k * diskLength_, got);
    // A short read without an error means that the header counts records the file does not hold.
    if (rc || got < k * diskLength_) throw IoFailure{rc ? err::ofOsError(rc) : err::InvalidDataFile, rc};
    for (size_t i = 0; i < k; ++i) {
      const uint8_t* s = buf.data() + i * diskLength_;
      if (!(s[0] & format::StatusDeleted)) visit(n + static_cast<uint32_t>(i), s + format::PrefixSize);
    }
    n += static_cast<uint32_t>(k);
  }
}

// ---- writing

void RecordStore::cacheWrite(uint64_t offset, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    uint32_t page = static_cast<uint32_t>(offset / PageSize);
    size_t within = static_cast<size_t>(offset % PageSize);
    size_t k = std::min(n, PageSize - within);
    int osError = 0;
    uint8_t* p = pages_.get(page, osError);
    if (!p) throw IoFailure{err::ofOsError(osError), osError};
    // The page is marked after its bytes are in place. A failure on a later page leaves the
    // earlier ones changed in the cache.
    std::memcpy(p + within, bytes, k);
    pages_.markDirty(page);
    offset += k;
    bytes += k;
    n -= k;
  }
}

Status RecordStore::writeJournal(const std::vector<Region>& old, const format::Header& headerAfter,
                                 const std::vector<Region>& after) {
  if (!journal_)
    if (int rc = fs_->open(journalPath_, OpenMode::Create, journal_)) return Status::ofOs(rc);
  std::vector<uint8_t> buf(20);
  std::memcpy(buf.data(), JournalMagic, 8);
  put32(buf.data() + 8, counts_.changes);
  put64(buf.data() + 12, fileSize_);
  buf.insert(buf.end(), headerAfter.begin(), headerAfter.end());
  putRegions(buf, old);
  putRegions(buf, after);
  size_t at = buf.size();
  buf.resize(at + 4);
  put32(buf.data() + at, fnv1a(buf.data(), at));
  if (int rc = journal_->write(0, buf.data(), buf.size())) return Status::ofOs(rc);
  if (int rc = journal_->sync()) return Status::ofOs(rc);
  return Status::ok();
}

// Whether the file holds every one of these bytes.
bool RecordStore::holdsAll(const std::vector<Region>& regions) {
  std::vector<uint8_t> now;
  for (const Region& r : regions) {
    if (r.offset + r.bytes.size() > fileSize_) return false;
    now.resize(r.bytes.size());
    size_t got = 0;
    if (file_->read(r.offset, now.data(), now.size(), got) || got != now.size() || now != r.bytes) return false;
  }
  return true;
}

// Puts the old bytes back after a failed write; when even that fails the
// operation cannot go on (the journal puts them back at the next open).
void RecordStore::restore(const std::vector<Region>& old, uint64_t oldSize) {
  int rc = 0;
  for (const Region& r : old)
    if (!rc) rc = file_->write(r.offset, r.bytes.data(), r.bytes.size());
  uint64_t size = 0;
  if (!rc) rc = file_->size(size);
  if (!rc && size != oldSize) rc = file_->truncate(oldSize);
  if (!rc) rc = file_->sync();
  if (rc) {
    // This keeps close() from removing the journal that the next open needs.
    journalNeeded_ = true;
    throw IoFailure{err::ofOsError(rc), rc};
  }
}

Status RecordStore::commit(const std::vector<Region>& regions, const format::Counts& next) {
  if (!writable_) return Status::ofOs(EACCES);
  format::Header newHeader = header_;
  format::setCounts(newHeader, next);
  if (bulk_ || stepping_) {
    unsynced_ = true;
    for (const Region& r : regions) cacheWrite(r.offset, r.bytes.data(), r.bytes.size());
    header_ = newHeader;
    counts_ = next;
    headerPending_ = true;
    pages_.setWriteLimit(std::max(dataEnd(), fileSize_));
    return Status::ok();
  }

  format::stamp(newHeader);
  // The old bytes: the header, and what the change overwrites in place; and
  // the old size, so that a record added at the end and not yet counted
  // leaves nothing past the count (where only damage puts records).
  const uint64_t end = dataEnd(), oldSize = fileSize_;
  std::vector<Region> old;
  old.push_back({0, std::vector<uint8_t>(header_.begin(), header_.end())});
  for (const Region& r : regions) {
    if (r.offset >= end) continue;
    Region o{r.offset, std::vector<uint8_t>(r.bytes.size())};
    readBytes(r.offset, o.bytes.data(), o.bytes.size());
    old.push_back(std::move(o));
  }
  if (Status s = writeJournal(old, newHeader, regions)) return s;

  // One sync for the record and the header: the journal knows the state
  // after as well, so a header on disk without its record is put back too.
  int rc = 0;
  for (const Region& r : regions)
    if (!rc) rc = file_->write(r.offset, r.bytes.data(), r.bytes.size());
  if (!rc) rc = file_->write(0, newHeader.data(), newHeader.size());
  if (!rc) rc = file_->sync();
  if (rc) {
    restore(old, oldSize);
    return Status::ofOs(rc);
  }
  header_ = newHeader;
  counts_ = next;
  for (const Region& r : regions) {
    pages_.patch(r.offset, r.bytes.data(), r.bytes.size());
    fileSize_ = std::max<uint64_t>(fileSize_, r.offset + r.bytes.size());
  }
  return Status::ok();
}

uint32_t RecordStore::slotForAdd(uint32_t* nextFree) {
  const uint16_t attributes = get16(header_.data() + format::at::Attributes);
  const uint32_t freeSlot = counts_.firstFree;
  // Deleted slots form a list: firstFree names the first, and the four bytes behind a slot's
  // status byte name the next. With firstFree at 3 and slot 3 pointing to 2, the result is 3 and
  // *nextFree becomes 2. If the head turns out not to be deleted, the record goes to the end
  // instead of over a live one.
  if ((attributes & format::AttrReuse) && freeSlot != 0 && freeSlot <= counts_.records) {
    uint8_t prefix[format::PrefixSize];
    readBytes(slotOffset(freeSlot), prefix, sizeof prefix);
    if (prefix[0] & format::StatusDeleted) {
      if (nextFree) *nextFree = get32(prefix + 1);
      return freeSlot;
    }
  }
  return counts_.records + 1;
}

Status RecordStore::add(const uint8_t* record, uint32_t& recno) {
  format::Counts next = counts_;
  ++next.changes;
  uint32_t nextFree = 0;
  const uint32_t n = slotForAdd(&nextFree);
  if (n <= counts_.records) {
    next.firstFree = nextFree;
    // The test keeps a count of 0 from wrapping round to the largest number.
    if (next.deleted > 0) --next.deleted;
  } else {
    ++next.records;
  }
  added_.resize(1);
  Region& r = added_[0];
  r.offset = slotOffset(n);
  // Filling with zeros clears the link that a reused slot still holds behind its status byte.
  r.bytes.assign(slot_.size(), 0);
  r.bytes[0] = format::StatusAdded;
  std::memcpy(r.bytes.data() + format::PrefixSize, record, slot_.size() - format::PrefixSize);
  if (Status s = commit(added_, next)) return s;
  recno = n;
  return Status::ok();
}

Status RecordStore::change(uint32_t n, const uint8_t* record) {
  if (n == 0 || n > counts_.records) return Status::of(err::RecordNotFound);
  Region r{slotOffset(n), std::vector<uint8_t>(slot_.size())};
  // Reading just the prefix is enough, as the record behind it is replaced whole. The other status
  // bits are kept.
  readBytes(r.offset, r.bytes.data(), format::PrefixSize);
  if (r.bytes[0] & format::StatusDeleted) return Status::of(err::RecordNotFound);
  r.bytes[0] |= format::StatusChanged;
  std::memcpy(r.bytes.data() + format::PrefixSize, record, slot_.size() - format::PrefixSize);
  format::Counts next = counts_;
  ++next.changes;
  return commit({r}, next);
}

Status RecordStore::remove(uint32_t n) {
  if (n == 0 || n > counts_.records) return Status::of(err::RecordNotFound);
  // Only the prefix is rewritten; the record's bytes stay in the slot until it is used again.
  Region r{slotOffset(n), std::vector<uint8_t>(format::PrefixSize)};
  readBytes(r.offset, r.bytes.data(), format::PrefixSize);
  if (r.bytes[0] & format::StatusDeleted) return Status::of(err::RecordNotFound);
  r.bytes[0] = static_cast<uint8_t>((r.bytes[0] | format::StatusDeleted) & ~format::StatusHeld);
  // The slot becomes the new head of the free list. With firstFree at 7, removing record 4 stores
  // 7 in slot 4 and sets firstFree to 4, so in a file that reuses slots the next two additions get
  // 4 and then 7.
  put32(r.bytes.data() + 1, counts_.firstFree);
  format::Counts next = counts_;
  ++next.changes;
  next.firstFree = n;
  ++next.deleted;
  return commit({r}, next);
}

}  // namespace kostra
