#include "data/file_check.h"

#include "data/step_journal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/file_format.h"
#include "data/key_sort.h"
#include "data/key_tree.h"
#include "data/key_value.h"
#include "data/status.h"

namespace kostra {
namespace {

using format::get16;
using format::get32;
using format::put32;

// The data file held under its lock, as the program holds it.
struct LockedFile {
  std::unique_ptr<OsFile> file;
  format::Header header{};
  format::Counts counts;
  // Length of a slot in the file: the prefix with status byte and link, then the record, so it is
  // more than the declared record length.
  uint32_t diskLength = 0;
  uint64_t firstOffset = 0;
  uint64_t size = 0;
  uint32_t whole = 0;  // whole record slots in the file, whatever the header counts

  // Slots are numbered from 1; 0 would wrap around. The product is taken in 64 bits. With the
  // first slot at 1000 and a slot length of 50, slot 3 lies at 1100.
  uint64_t slotOffset(uint32_t n) const { return firstOffset + uint64_t{n - 1} * diskLength; }
};

// What key files of the data file must say they fit.
KeyTree::Fit fitOf(const LockedFile& f) {
  // The fit takes in a checksum of the header and the live count, so a header written with other
  // counts leaves existing key files stale. That is why repairFile rebuilds the keys after
  // mendSlots.
  return {f.counts.changes, KeyTree::headerChecksum(f.header.data(), f.header.size()),
          f.counts.records - f.counts.deleted};
}

// Puts a status into a result's error fields: true when it failed.
bool noted(Status s, int& code, int& osError) {
  code = s.code;
  osError = s.osError;
  return s.failed();
}

Status lockAndReadHeader(FileSystem& fs, const std::filesystem::path& path, const DataFile& decl, bool writable,
                         LockedFile& out) {
  if (int rc = fs.open(path, writable ? OpenMode::ReadWrite : OpenMode::ReadOnly, out.file)) return Status::ofOs(rc);
  if (int rc = out.file->lock()) {
    out.file.reset();
    return Status::ofOs(rc);
  }
  size_t got = 0;
  if (int rc = out.file->read(0, out.header.data(), out.header.size(), got)) return Status::ofOs(rc);
  const uint8_t* h = out.header.data();
  if (got < out.header.size() || get16(h + format::at::Signature) != format::Signature) return Status::of(err::InvalidDataFile);
  if (get16(h + format::at::RecordLength) != decl.recordLength() + format::PrefixSize)
    return Status::of(err::InvalidRecordDeclaration);
  out.counts = format::countsOf(out.header);
  out.diskLength = get16(h + format::at::RecordLength);
  out.firstOffset = get32(h + format::at::FirstRecord);
  if (int rc = out.file->size(out.size)) return Status::ofOs(rc);
  if (out.firstOffset < format::HeaderSize || out.firstOffset > out.size) return Status::of(err::InvalidDataFile);
  out.whole = static_cast<uint32_t>(std::min<uint64_t>((out.size - out.firstOffset) / out.diskLength, UINT32_MAX));
  return Status::ok();
}

// Whether a status byte is one that the writes make: added, perhaps changed
// or held, perhaps deleted.
bool aRecordsStatus(uint8_t status) {
  // A zero byte fails for want of the added bit, and a byte with a bit outside the four known ones
  // fails the second test.
  return (status & format::StatusAdded) &&
         !(status & ~(format::StatusAdded | format::StatusChanged | format::StatusDeleted | format::StatusHeld));
}

// Visits the whole slots 1 to `upTo`, in record-number order, with its status
// byte, its link and its record bytes.
template <typename Visit>
Status scanSlots(LockedFile& f, uint32_t upTo, Visit&& visit) {
  const size_t perChunk = std::max<size_t>(1, (size_t{1} << 20) / f.diskLength);
  std::vector<uint8_t> buf(perChunk * f.diskLength);
  upTo = std::min(upTo, f.whole);
  for (uint32_t n = 1; n <= upTo;) {
    const size_t k = std::min<size_t>(perChunk, upTo - n + 1);
    size_t got = 0;
    if (int rc = f.file->read(f.slotOffset(n), buf.data(), k * f.diskLength, got)) return Status::ofOs(rc);
    if (got < k * f.diskLength) return Status::of(err::InvalidDataFile);
    for (size_t i = 0; i < k; ++i) {
      const uint8_t* s = buf.data() + i * f.diskLength;
      visit(n + static_cast<uint32_t>(i), s[0], get32(s + 1), s + format::PrefixSize);
    }
    n += static_cast<uint32_t>(k);
  }
  return Status::ok();
}

// Opens the file the program's way and closes it again: a change that a
// crash interrupted is put back. 0 when its records can be looked at.
Status openTheUsualWay(DataFile& file) {
  try {
    file.open();
  } catch (const Halt& h) {
    return {h.code, h.osError};
  }
  const Status opened{file.errors().code, file.errors().osError};
  if (file.isOpen()) file.close();
  // A key file that is missing, stale or of another key is looked at below,
  // and so is a data file refused for its header: its counts may be what
  // needs mending (the look below refuses what it cannot read).
  if (opened.osError == NotARegularFile) return opened;
  const int code = opened.code;
  if (code == err::KeyFileMustBeRebuilt || code == err::InvalidKeyFile || code == err::InvalidDataFile)
    return Status::ok();
  return opened;
}

// An entry is four bytes of record number followed by the key value. Both are copied, so the
// result does not depend on the tree or list it came from.
KeyEntry entryOf(const uint8_t* e, size_t size) {
  return {KeyTree::recnoOf(e), std::string(reinterpret_cast<const char*>(e + 4), size - 4)};
}

// Entries of one key, as record number and key value, gathered in
// record-number order and then put in key order by the rebuild's own sort.
class EntryList {
 public:
  explicit EntryList(const KeyTree& tree) : tree_(tree), size_(tree.entrySize()) {}
  void addFor(uint32_t recno, const uint8_t* record) {
    const size_t at = bytes_.size();
    bytes_.resize(at + size_);
    KeyTree::setRecno(bytes_.data() + at, recno);
    keyvalue::build(tree_.key(), record, bytes_.data() + at + 4);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t entrySize() const { return size_; }
  size_t count() const { return bytes_.size() / size_; }
  const uint8_t* operator[](size_t i) const { return bytes_.data() + i * size_; }

 private:
  const KeyTree& tree_;
  size_t size_;
  std::vector<uint8_t> bytes_;
};

// Sorts the entries of every key as a rebuild does, a thread a key when large.
void sortAll(std::vector<EntryList>& lists) {
  std::vector<std::vector<uint8_t>> entries(lists.size());
  std::vector<size_t> sizes;
  for (size_t k = 0; k < lists.size(); ++k) {
    entries[k].swap(lists[k].bytes());
    sizes.push_back(lists[k].entrySize());
  }
  sortEntries(entries, sizes);
  for (size_t k = 0; k < lists.size(); ++k) entries[k].swap(lists[k].bytes());
}

// Follows the links from the header's first free record until link 0. The vectors are indexed by
// record number, with place 0 unused. If records 2, 5 and 7 are deleted, the header names 5, 5
// links to 2 and 2 to 0, then 2 are reached and 1 is missed.
ChainCheck chainOf(const format::Counts& counts, const std::vector<uint8_t>& isDeleted,
                   const std::vector<uint32_t>& links, uint32_t deleted, std::vector<uint8_t>& seen) {
  ChainCheck c;
  c.counted = counts.deleted;
  seen.assign(isDeleted.size(), 0);
  uint32_t from = 0, at = counts.firstFree;
  while (at != 0) {
    // The range test comes first because the other two index by this number. The loop test makes
    // the walk end on a circular chain.
    if (at >= isDeleted.size()) c.broken = ChainCheck::Break::OutOfRange;
    else if (!isDeleted[at]) c.broken = ChainCheck::Break::LiveRecord;
    else if (seen[at]) c.broken = ChainCheck::Break::Loop;
    if (c.broken != ChainCheck::Break::None) {
      // The link that fails is the one from `from` to `to`; `from` is 0 when the header's own
      // first free number is wrong.
      c.from = from;
      c.to = at;
      break;
    }
    seen[at] = 1;
    ++c.reached;
    from = at;
    at = links[at];
  }
  // Cannot go below zero: each record reached is a different deleted one.
  c.missed = deleted - c.reached;
  return c;
}

// Walks the key file's tree and compares its entries with those the records
// give (in key order). A tree whose entries all come in order is compared as
// it is walked; only one found out of order has its entries sorted first.
void compareKey(KeyCheck& check, KeyTree& tree, const EntryList& want) {
  const size_t size = tree.entrySize();
  std::vector<uint8_t> walked;  // the entries, in the order of the walk
  walked.reserve(std::min<size_t>(tree.entries(), want.count() + 1) * size);
  try {
    for (KeyTree::Pos p = tree.first(); !p.atEnd(); p = tree.next(p)) {
      if (check.entries >= tree.entries()) {
        // More entries than the header counts: the leaf chain runs in a circle.
        check.state = KeyCheck::State::Damaged;
        return;
      }
      const uint8_t* e = tree.entry(p);
      if (check.entries > 0 && tree.compare(walked.data() + walked.size() - size, e) >= 0)
        check.outOfOrder.push_back(entryOf(e, size));
      walked.insert(walked.end(), e, e + size);
      ++check.entries;
    }
  } catch (const IoFailure&) {
    check.state = KeyCheck::State::Damaged;
    return;
  }

  std::vector<const uint8_t*> have;
  have.reserve(check.entries);
  for (size_t at = 0; at < walked.size(); at += size) have.push_back(walked.data() + at);
  if (!check.outOfOrder.empty())
    std::sort(have.begin(), have.end(), [&tree](const uint8_t* a, const uint8_t* b) { return tree.compare(a, b) < 0; });
  size_t i = 0, j = 0;
  while (i < want.count() || j < have.size()) {
    const int c = i == want.count() ? 1 : j == have.size() ? -1 : tree.compare(want[i], have[j]);
    if (c < 0) check.missedRecords.push_back(entryOf(want[i++], size));
    else if (c > 0) check.strayEntries.push_back(entryOf(have[j++], size));
    else ++i, ++j;
  }
}

void findSharedValues(KeyCheck& check, const KeyTree& tree, const EntryList& want) {
  if (!tree.key().unique()) return;
  const size_t size = tree.entrySize();
  for (size_t i = 1; i < want.count(); ++i)
    if (std::memcmp(want[i - 1] + 4, want[i] + 4, size - 4) == 0) check.sharedValues.push_back(entryOf(want[i], size));
}

KeyCheck checkKey(const Key& key, const std::filesystem::path& folder, FileSystem& fs, const KeyTree::Fit& fit,
                  const EntryList& want, KeyTree& tree) {
  KeyCheck check;
  check.key = &key;
  check.fileName = format::keyFileName(key.file(), key.number());
  const std::filesystem::path path = folder / check.fileName;
  findSharedValues(check, tree, want);
  const Status opened = tree.open(fs, path, false, fit);
  const int code = opened.code, osError = opened.osError;
  if (code == err::KeyFileMustBeRebuilt) {
    std::error_code ec;
    check.state = std::filesystem::exists(path, ec) ? KeyCheck::State::MustBeRebuilt : KeyCheck::State::Missing;
  } else if (code == err::InvalidKeyFile && osError == 0) {
    check.state = KeyCheck::State::OtherKey;
  } else if (code != 0) {
    check.state = KeyCheck::State::Unreadable;
    check.osError = osError;
  } else {
    compareKey(check, tree, want);
  }
  tree.drop();
  return check;
}

Status writeAt(LockedFile& f, uint64_t offset, const void* bytes, size_t n) {
  if (int rc = f.file->write(offset, bytes, n)) return Status::ofOs(rc);
  return Status::ok();
}

// Counts the slots as the file's bytes give them, puts records marked deleted
// by damage back in use, links every deleted record in record-number order
// and lets the header count them. Of a record in use, only a damaged status
// byte is written.
Status mendSlots(LockedFile& f, const FileCheck& found, FileRepair& r) {
  const SlotCheck& slots = found.slotCheck;
  uint32_t count = std::min(f.counts.records, f.whole);
  if (slots.cutShort) r.droppedCutShort = slots.cutShort;
  if (!slots.pastCount.empty()) {
    r.countedAgain = static_cast<uint32_t>(slots.pastCount.size());
    count = slots.pastCount.back();
  }
  const uint32_t oldCount = std::min(f.counts.records, f.whole);
  std::vector<uint32_t> deleted, links;
  std::vector<std::pair<uint32_t, uint8_t>> statuses;  // status bytes to write
  const std::vector<uint32_t>& inUse = slots.markedDeleted;
  if (Status s = scanSlots(f, count, [&](uint32_t recno, uint8_t status, uint32_t link, const uint8_t*) {
        if (std::binary_search(inUse.begin(), inUse.end(), recno)) {
          statuses.push_back({recno, static_cast<uint8_t>(status & ~format::StatusDeleted)});
          return;
        }
        // A slot between the old count and the last record past it that
        // holds no record is only room: it joins the deleted records.
        if (recno > oldCount && !aRecordsStatus(status)) {
          status = format::StatusAdded | format::StatusDeleted;
          statuses.push_back({recno, status});
        }
        if (status & format::StatusDeleted) {
          deleted.push_back(recno);
          links.push_back(link);
        }
      }))
    return s;
  for (const auto& [recno, status] : statuses)
    if (Status s = writeAt(f, f.slotOffset(recno), &status, 1)) return s;
  r.inUseAgain = inUse;
  for (size_t i = 0; i < deleted.size(); ++i) {
    const uint32_t next = i + 1 < deleted.size() ? deleted[i + 1] : 0;
    if (links[i] == next) continue;
    uint8_t link[4];
    put32(link, next);
    if (Status s = writeAt(f, f.slotOffset(deleted[i]) + 1, link, sizeof link)) return s;
  }
  if (int rc = f.file->sync()) return Status::ofOs(rc);
  format::Counts counts = f.counts;
  counts.records = count;
  counts.firstFree = deleted.empty() ? 0 : deleted.front();
  counts.deleted = static_cast<uint32_t>(deleted.size());
  format::setCounts(f.header, counts);
  format::stamp(f.header);
  if (Status s = writeAt(f, 0, f.header.data(), f.header.size())) return s;
  if (int rc = f.file->sync()) return Status::ofOs(rc);
  r.chainMended = !found.chain.sound(found.deleted) || r.countedAgain || r.droppedCutShort;
  r.chainLength = counts.deleted;
  return Status::ok();
}

}  // namespace

bool FileCheck::keysNeedRebuild() const {
  return std::any_of(keys.begin(), keys.end(), [](const KeyCheck& k) { return k.needsRebuild(); });
}

bool FileCheck::sound() const {
  // A number that is not finite keeps the file unsound even after repairFile, which does not touch
  // record contents.
  return looked() && slotCheck.sound() && chain.sound(deleted) && badValues.empty() &&
         std::all_of(keys.begin(), keys.end(), [](const KeyCheck& k) { return k.sound(); });
}

bool FileCheck::soundButKeysBehind() const {
  if (!looked() || sound() || !slotCheck.sound() || !chain.sound(deleted) || !badValues.empty()) return false;
  return std::all_of(keys.begin(), keys.end(), [](const KeyCheck& k) {
    return k.sound() || (k.state == KeyCheck::State::MustBeRebuilt && k.sharedValues.empty());
  });
}

FileCheck checkFile(DataFile& file, const std::filesystem::path& folder, FileSystem& fs) {
  FileCheck out;
  out.file = &file;
  const Status opened = openTheUsualWay(file);
  out.journalSetAside = file.journalSetAside();
  if (noted(opened, out.openError, out.osError)) return out;

  LockedFile f;
  if (noted(lockAndReadHeader(fs, folder / file.fileName(), file, false, f), out.openError, out.osError)) return out;
  out.slots = f.counts.records;

  std::vector<std::unique_ptr<KeyTree>> trees;
  std::vector<EntryList> expected;
  trees.reserve(file.keys().size());
  expected.reserve(file.keys().size());
  for (const Key* key : file.keys()) {
    trees.push_back(std::make_unique<KeyTree>(*key));
    expected.emplace_back(*trees.back());
  }
  out.recordLength = f.diskLength;
  const uint32_t counted = std::min(f.counts.records, f.whole);
  for (EntryList& list : expected) list.bytes().reserve(size_t{counted} * list.entrySize());
  SlotCheck& slots = out.slotCheck;
  slots.whole = f.whole;
  if (f.counts.records > f.whole) {
    slots.cutShort = f.whole + 1;
    slots.cutShortBytes = static_cast<uint32_t>((f.size - f.firstOffset) % f.diskLength);
  }
  std::vector<uint8_t> isDeleted(size_t{counted} + 1, 0);
  std::vector<uint32_t> links(size_t{counted} + 1, 0);
  std::vector<uint8_t> firstKey(file.keys().empty() ? 0 : static_cast<size_t>(file.keys()[0]->length()));
  const Status scanned = scanSlots(f, f.whole, [&](uint32_t recno, uint8_t status, uint32_t link,
                                                   const uint8_t* record) {
    if (recno > counted) {
      if (aRecordsStatus(status)) slots.pastCount.push_back(recno);
      return;
    }
    if (status & format::StatusDeleted) {
      isDeleted[recno] = 1;
      links[recno] = link;
      ++out.deleted;
      return;
    }
    ++out.live;
    for (EntryList& list : expected) list.addFor(recno, record);
    for (const Field* field : file.fields()) {
      if (field->type() != FieldType::Real) continue;
      double v;
      std::memcpy(&v, record + field->offset(), sizeof v);
      if (std::isfinite(v)) continue;
      std::string key;
      if (!firstKey.empty()) {
        keyvalue::build(*file.keys()[0], record, firstKey.data());
        key.assign(firstKey.begin(), firstKey.end());
      }
      out.badValues.push_back({recno, field, v, key});
    }
  });
  if (noted(scanned, out.openError, out.osError)) return out;

  std::vector<uint8_t> reached;
  out.chain = chainOf(f.counts, isDeleted, links, out.deleted, reached);
  // A whole chain that the header counts right never misses a deletion: a
  // record it misses was marked deleted by damage.
  if (out.chain.broken == ChainCheck::Break::None && out.chain.reached == f.counts.deleted && slots.pastCount.empty() &&
      slots.cutShort == 0)
    for (uint32_t n = 1; n <= counted; ++n)
      if (isDeleted[n] && !reached[n]) slots.markedDeleted.push_back(n);
  sortAll(expected);
  for (size_t k = 0; k < file.keys().size(); ++k)
    out.keys.push_back(checkKey(*file.keys()[k], folder, fs, fitOf(f), expected[k], *trees[k]));
  return out;
}

FileRepair repairFile(DataFile& file, const std::filesystem::path& folder, const FileCheck& found, FileSystem& fs) {
  FileRepair r;
  if (!found.looked()) {
    r.error = found.openError;
    r.osError = found.osError;
    return r;
  }
  // Records past the count may be half of a step cut short: counted in,
  // they would be made live without the rest of the step, and the header
  // written anew would no longer fit the journal that can put the step back.
  if (!found.slotCheck.pastCount.empty()) {
    if (int rc = journal::namesFile(fs, folder, file.fileName(), r.keptForJournal)) {
      noted(Status::ofOs(rc), r.error, r.osError);
      return r;
    }
    if (!r.keptForJournal.empty()) {
      r.pastCountKept = static_cast<uint32_t>(found.slotCheck.pastCount.size());
      return r;
    }
  }
  std::vector<std::string> otherKeys;
  for (const KeyCheck& k : found.keys)
    if (k.state == KeyCheck::State::OtherKey) otherKeys.push_back(k.fileName);

  const bool slotsToMend = !found.slotCheck.sound() || !found.chain.sound(found.deleted);
  if (slotsToMend || !otherKeys.empty()) {
    LockedFile f;
    if (noted(lockAndReadHeader(fs, folder / file.fileName(), file, true, f), r.error, r.osError)) return r;
    if (slotsToMend)
      if (noted(mendSlots(f, found, r), r.error, r.osError)) return r;
    for (const std::string& name : otherKeys) {
      if (int rc = fs.rename(folder / name, folder / (name + ".bad"))) {
        noted(Status::ofOs(rc), r.error, r.osError);
        return r;
      }
      r.movedAside.push_back(name);
    }
  }

  // A header written anew no longer fits the key files: they are built again too.
  if (found.keysNeedRebuild() || slotsToMend) {
    try {
      file.open();
      if (file.errors().code == 0 || file.errors().code == err::KeyFileMustBeRebuilt) file.rebuildKeys();
      r.error = file.errors().code;
      r.osError = file.errors().osError;
      if (r.error == 0) r.live = file.records();
    } catch (const Halt& h) {
      r.error = h.code;
      r.osError = h.osError;
      return r;
    }
    if (file.isOpen()) file.close();
    if (r.error == 0) r.error = file.errors().code;
    r.keysRebuilt = r.error == 0;
  }
  return r;
}

// Turns the bytes from keyvalue::build back into text, component by component. A five-byte string
// "AB" followed by the short 5 reads "AB / 5".
std::string keyValueText(const Key& key, const std::string& value) {
  std::string out;
  size_t at = 0;
  for (const Field* f : key.components()) {
    if (!out.empty()) out += " / ";
    const size_t n = static_cast<size_t>(f->length());
    if (at + n > value.size()) break;
    if (f->type() == FieldType::Short) {
      // Undoes the inverted sign bit: 7F FF gives FF FF, which is -1.
      const auto hi = static_cast<uint8_t>(value[at] ^ 0x80), lo = static_cast<uint8_t>(value[at + 1]);
      out += std::to_string(static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | lo)));
    } else {
      out += trimRight(std::string_view(value).substr(at, n));
    }
    at += n;
  }
  return out;
}

}  // namespace kostra
