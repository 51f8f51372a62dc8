#include "data/file_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/file_format.h"
#include "data/key_tree.h"
#include "data/key_value.h"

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
  uint32_t diskLength = 0;
  uint64_t firstOffset = 0;

  uint64_t slotOffset(uint32_t n) const { return firstOffset + uint64_t{n - 1} * diskLength; }
};

// What a key file of the data file must say it fits.
KeyTree::Fit fitOf(const LockedFile& f) {
  return {f.counts.changes, KeyTree::headerChecksum(f.header.data(), f.header.size()),
          f.counts.records - f.counts.deleted};
}

int failWith(int rc, int& osError) {
  osError = rc;
  return err::ofOsError(rc);
}

int lockAndReadHeader(FileSystem& fs, const std::filesystem::path& path, const DataFile& decl, bool writable,
                      LockedFile& out, int& osError) {
  if (int rc = fs.open(path, writable ? OpenMode::ReadWrite : OpenMode::ReadOnly, out.file)) return failWith(rc, osError);
  if (int rc = out.file->lock()) {
    out.file.reset();
    return failWith(rc, osError);
  }
  size_t got = 0;
  if (int rc = out.file->read(0, out.header.data(), out.header.size(), got)) return failWith(rc, osError);
  const uint8_t* h = out.header.data();
  if (got < out.header.size() || get16(h + format::at::Signature) != format::Signature) return err::InvalidDataFile;
  if (get16(h + format::at::RecordLength) != decl.recordLength() + format::PrefixSize)
    return err::InvalidRecordDeclaration;
  out.counts = format::countsOf(out.header);
  out.diskLength = get16(h + format::at::RecordLength);
  out.firstOffset = get32(h + format::at::FirstRecord);
  uint64_t size = 0;
  if (int rc = out.file->size(size)) return failWith(rc, osError);
  if (out.firstOffset < format::HeaderSize || out.firstOffset + uint64_t{out.counts.records} * out.diskLength > size) return err::InvalidDataFile;
  return 0;
}

// Visits every slot, in record-number order, with its status byte, its link
// and its record bytes. InvalidDataFile when the file ends before its last slot.
template <typename Visit>
int scanSlots(LockedFile& f, int& osError, Visit&& visit) {
  const size_t perChunk = std::max<size_t>(1, (size_t{1} << 20) / f.diskLength);
  std::vector<uint8_t> buf(perChunk * f.diskLength);
  for (uint32_t n = 1; n <= f.counts.records;) {
    const size_t k = std::min<size_t>(perChunk, f.counts.records - n + 1);
    size_t got = 0;
    if (int rc = f.file->read(f.slotOffset(n), buf.data(), k * f.diskLength, got)) return failWith(rc, osError);
    if (got < k * f.diskLength) return err::InvalidDataFile;
    for (size_t i = 0; i < k; ++i) {
      const uint8_t* s = buf.data() + i * f.diskLength;
      visit(n + static_cast<uint32_t>(i), s[0], get32(s + 1), s + format::PrefixSize);
    }
    n += static_cast<uint32_t>(k);
  }
  return 0;
}

// Opens the file the program's way and closes it again: a change that a
// crash interrupted is put back. 0 when its records can be looked at.
int openTheUsualWay(DataFile& file, int& osError) {
  try {
    file.open();
  } catch (const Halt& h) {
    osError = h.osError;
    return h.code;
  }
  const int code = file.errors().code;
  osError = file.errors().osError;
  if (file.isOpen()) file.close();
  // A key file that is missing, stale or of another key is looked at below,
  // and so is a data file refused for its header: its counts may be what
  // needs mending (the look below refuses what it cannot read).
  if (code == err::KeyFileMustBeRebuilt || code == err::InvalidKeyFile || code == err::InvalidDataFile) return 0;
  return code;
}

KeyEntry entryOf(const uint8_t* e, size_t size) {
  return {KeyTree::recnoOf(e), std::string(reinterpret_cast<const char*>(e + 4), size - 4)};
}

// Entries of one key, as record number and key value, in key order.
class EntryList {
 public:
  explicit EntryList(const KeyTree& tree) : tree_(tree), size_(tree.entrySize()) {}
  void add(const uint8_t* e) { bytes_.insert(bytes_.end(), e, e + size_); }
  void addFor(uint32_t recno, const uint8_t* record) {
    const size_t at = bytes_.size();
    bytes_.resize(at + size_);
    KeyTree::setRecno(bytes_.data() + at, recno);
    keyvalue::build(tree_.key(), record, bytes_.data() + at + 4);
  }
  // Pointers to the entries, sorted in key order.
  std::vector<const uint8_t*> sorted() const {
    std::vector<const uint8_t*> out;
    out.reserve(bytes_.size() / size_);
    for (size_t at = 0; at < bytes_.size(); at += size_) out.push_back(bytes_.data() + at);
    std::sort(out.begin(), out.end(), [this](const uint8_t* a, const uint8_t* b) { return tree_.compare(a, b) < 0; });
    return out;
  }

 private:
  const KeyTree& tree_;
  size_t size_;
  std::vector<uint8_t> bytes_;
};

ChainCheck chainOf(const format::Counts& counts, const std::vector<uint8_t>& isDeleted,
                   const std::vector<uint32_t>& links, uint32_t deleted) {
  ChainCheck c;
  c.counted = counts.deleted;
  std::vector<uint8_t> seen(isDeleted.size(), 0);
  uint32_t from = 0, at = counts.firstFree;
  while (at != 0) {
    if (at > counts.records) c.broken = ChainCheck::Break::OutOfRange;
    else if (!isDeleted[at]) c.broken = ChainCheck::Break::LiveRecord;
    else if (seen[at]) c.broken = ChainCheck::Break::Loop;
    if (c.broken != ChainCheck::Break::None) {
      c.from = from;
      c.to = at;
      break;
    }
    seen[at] = 1;
    ++c.reached;
    from = at;
    at = links[at];
  }
  c.missed = deleted - c.reached;
  return c;
}

// Walks the key file's tree and compares its entries with those the records give.
void compareKey(KeyCheck& check, KeyTree& tree, const std::vector<const uint8_t*>& want) {
  const size_t size = tree.entrySize();
  EntryList actual(tree);
  std::vector<uint8_t> last;
  try {
    for (KeyTree::Pos p = tree.first(); !p.atEnd(); p = tree.next(p)) {
      if (check.entries >= tree.entries()) {
        // More entries than the header counts: the leaf chain runs in a circle.
        check.state = KeyCheck::State::Damaged;
        return;
      }
      const uint8_t* e = tree.entry(p);
      if (!last.empty() && tree.compare(last.data(), e) >= 0) check.outOfOrder.push_back(entryOf(e, size));
      last.assign(e, e + size);
      actual.add(e);
      ++check.entries;
    }
  } catch (const IoFailure&) {
    check.state = KeyCheck::State::Damaged;
    return;
  }

  const std::vector<const uint8_t*> have = actual.sorted();
  size_t i = 0, j = 0;
  while (i < want.size() || j < have.size()) {
    const int c = i == want.size() ? 1 : j == have.size() ? -1 : tree.compare(want[i], have[j]);
    if (c < 0) check.missedRecords.push_back(entryOf(want[i++], size));
    else if (c > 0) check.strayEntries.push_back(entryOf(have[j++], size));
    else ++i, ++j;
  }
}

void findSharedValues(KeyCheck& check, const KeyTree& tree, const std::vector<const uint8_t*>& want) {
  if (!tree.key().unique()) return;
  const size_t size = tree.entrySize();
  for (size_t i = 1; i < want.size(); ++i)
    if (std::memcmp(want[i - 1] + 4, want[i] + 4, size - 4) == 0) check.sharedValues.push_back(entryOf(want[i], size));
}

KeyCheck checkKey(const Key& key, const std::filesystem::path& folder, FileSystem& fs, const KeyTree::Fit& fit,
                  const EntryList& expected, KeyTree& tree) {
  KeyCheck check;
  check.key = &key;
  check.fileName = format::keyFileName(key.file(), key.number());
  const std::filesystem::path path = folder / check.fileName;
  const std::vector<const uint8_t*> want = expected.sorted();
  findSharedValues(check, tree, want);
  int osError = 0;
  const int code = tree.open(fs, path, false, fit, osError);
  if (code == err::KeyFileMustBeRebuilt) {
    std::error_code ec;
    check.state = std::filesystem::exists(path, ec) ? KeyCheck::State::MustBeRebuilt : KeyCheck::State::Missing;
  } else if (code == err::InvalidKeyFile) {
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

// Links every deleted record, in record-number order, and lets the header
// count them. Only links of deleted records and the header are written.
int mendChain(LockedFile& f, FileRepair& r) {
  std::vector<uint32_t> deleted, links;
  int osError = 0;
  if (int code = scanSlots(f, osError, [&](uint32_t recno, uint8_t status, uint32_t link, const uint8_t*) {
        if (status & format::StatusDeleted) {
          deleted.push_back(recno);
          links.push_back(link);
        }
      })) {
    r.osError = osError;
    return code;
  }
  for (size_t i = 0; i < deleted.size(); ++i) {
    const uint32_t next = i + 1 < deleted.size() ? deleted[i + 1] : 0;
    if (links[i] == next) continue;
    uint8_t link[4];
    put32(link, next);
    if (int rc = f.file->write(f.slotOffset(deleted[i]) + 1, link, sizeof link)) return failWith(rc, r.osError);
  }
  if (int rc = f.file->sync()) return failWith(rc, r.osError);
  format::Counts counts = f.counts;
  counts.firstFree = deleted.empty() ? 0 : deleted.front();
  counts.deleted = static_cast<uint32_t>(deleted.size());
  format::setCounts(f.header, counts);
  format::stamp(f.header);
  if (int rc = f.file->write(0, f.header.data(), f.header.size())) return failWith(rc, r.osError);
  if (int rc = f.file->sync()) return failWith(rc, r.osError);
  r.chainMended = true;
  r.chainLength = counts.deleted;
  return 0;
}

}  // namespace

bool FileCheck::keysNeedRebuild() const {
  return std::any_of(keys.begin(), keys.end(), [](const KeyCheck& k) { return k.needsRebuild(); });
}

bool FileCheck::sound() const {
  return looked() && chain.sound(deleted) && badValues.empty() &&
         std::all_of(keys.begin(), keys.end(), [](const KeyCheck& k) { return k.sound(); });
}

FileCheck checkFile(DataFile& file, const std::filesystem::path& folder, FileSystem& fs) {
  FileCheck out;
  out.file = &file;
  if ((out.openError = openTheUsualWay(file, out.osError))) return out;

  LockedFile f;
  if ((out.openError = lockAndReadHeader(fs, folder / file.fileName(), file, false, f, out.osError))) return out;
  out.slots = f.counts.records;

  std::vector<std::unique_ptr<KeyTree>> trees;
  std::vector<EntryList> expected;
  trees.reserve(file.keys().size());
  expected.reserve(file.keys().size());
  for (const Key* key : file.keys()) {
    trees.push_back(std::make_unique<KeyTree>(*key));
    expected.emplace_back(*trees.back());
  }
  std::vector<uint8_t> isDeleted(size_t{f.counts.records} + 1, 0);
  std::vector<uint32_t> links(size_t{f.counts.records} + 1, 0);
  std::vector<uint8_t> firstKey(file.keys().empty() ? 0 : static_cast<size_t>(file.keys()[0]->length()));
  out.openError = scanSlots(f, out.osError, [&](uint32_t recno, uint8_t status, uint32_t link, const uint8_t* record) {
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
  if (out.openError) return out;

  out.chain = chainOf(f.counts, isDeleted, links, out.deleted);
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
  std::vector<std::string> otherKeys;
  for (const KeyCheck& k : found.keys)
    if (k.state == KeyCheck::State::OtherKey) otherKeys.push_back(k.fileName);

  if (!found.chain.sound(found.deleted) || !otherKeys.empty()) {
    LockedFile f;
    if ((r.error = lockAndReadHeader(fs, folder / file.fileName(), file, true, f, r.osError))) return r;
    if (!found.chain.sound(found.deleted))
      if ((r.error = mendChain(f, r))) return r;
    for (const std::string& name : otherKeys) {
      if (int rc = fs.rename(folder / name, folder / (name + ".bad"))) {
        r.error = failWith(rc, r.osError);
        return r;
      }
      r.movedAside.push_back(name);
    }
  }

  // A header written anew no longer fits the key files: they are built again too.
  if (found.keysNeedRebuild() || r.chainMended) {
    try {
      file.open();
      if (file.errors().code == 0 || file.errors().code == err::KeyFileMustBeRebuilt) file.rebuildKeys();
    } catch (const Halt& h) {
      r.error = h.code;
      r.osError = h.osError;
      return r;
    }
    r.error = file.errors().code;
    r.osError = file.errors().osError;
    if (file.isOpen()) file.close();
    if (r.error == 0) r.error = file.errors().code;
    r.keysRebuilt = r.error == 0;
  }
  return r;
}

std::string keyValueText(const Key& key, const std::string& value) {
  std::string out;
  size_t at = 0;
  for (const Field* f : key.components()) {
    if (!out.empty()) out += " / ";
    const size_t n = static_cast<size_t>(f->length());
    if (at + n > value.size()) break;
    if (f->type() == FieldType::Short) {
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
