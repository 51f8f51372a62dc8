/*
 * Keeps one key of a data file as a B+ tree of fixed-size blocks: block 0 is a header, leaves hold
 * sorted (record number, key value) entries linked both ways, and inner nodes hold child block
 * numbers with separator entries. open accepts a file only when its header fits the key and the
 * data file's present state; build writes a new one bottom-up from sorted entries. Searches go
 * down from root_ through the block cache, and a block that cannot be used raises IoFailure.
 * Changes alter cached blocks and bump version_, which ties a path prepared by holdsValueOf to the
 * insert after it. markChanging belongs before the changed blocks are written and writeClean after
 * the changes, so that an interrupted run leaves a file open refuses.
 */
#include "data/key_tree.h"

#include "data/network_fs.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "data/file_format.h"
#include "data/network_fs.h"

namespace kostra {
namespace {

using format::get16;
using format::get32;
using format::put16;
using format::put32;

constexpr char Magic[8] = {'K', 'O', 'S', 'T', 'R', 'A', 'K', 'Y'};
constexpr uint16_t Version = 2;
// Bounds the component loop in describe, so that the bytes written stay in the description area
// before Root.
constexpr uint32_t MaxComponents = 16;

// Header block offsets.
namespace hd {
// Description runs up to Root, 115 bytes, and the checksum at 508 covers the 508 bytes before it.
// Moving an offset changes the file's layout, so Version has to change with it.
constexpr size_t Version = 8, BlockSize = 10, KeyNumber = 12, Description = 13, Root = 128, Height = 132,
                 Blocks = 134, Entries = 138, FreeHead = 142, LeafCap = 146, InnerCap = 148, State = 150,
                 Changes = 151, DataHeader = 155, BootId = 159, Checksum = 508;
}
// open takes StateClean on any boot, StateCleanThisBoot only while the stored boot id is the
// running one, and StateChanging not at all.
constexpr uint8_t StateClean = 1, StateChanging = 2, StateCleanThisBoot = 3;
constexpr size_t BootIdLength = 36;

// Node offsets.
constexpr size_t NodeKind = 0, NodeCount = 1, NodeNext = 3, NodePrev = 7, NodeCheck = 11, NodeEntries = 13;
// Free is 0, so a block of zeros has no usable kind and checked refuses it.
constexpr uint8_t KindFree = 0, KindLeaf = 1, KindInner = 2;

using format::fnv1a;

uint32_t countOf(const uint8_t* node) { return get16(node + NodeCount); }

// CRC-16/CCITT (polynomial 0x1021): every single, double and odd number of
// flipped bits, and every burst up to 16 bits, changes it. Sixteen bytes at
// a time: t[k][v] is what byte v followed by k zero bytes does to a zero CRC,
// so that a block costs independent table loads instead of a chain of
// dependent steps a byte.
struct Crc16Table {
  uint16_t t[16][256];
  Crc16Table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 8;
      // One step a bit: the top bit shifted out decides whether the polynomial is folded in.
      for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      t[0][i] = static_cast<uint16_t>(c);
    }
    // One more zero byte after byte v is one ordinary CRC step on the row before, so each row
    // follows from row k - 1 and row 0.
    for (int k = 1; k < 16; ++k)
      for (uint32_t i = 0; i < 256; ++i)
        t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  }
};

uint16_t crc16(uint16_t crc, const uint8_t* p, size_t n) {
  static const Crc16Table table;
  const auto& t = table.t;
  // The CRC so far is folded into the first two bytes of the block. Each byte then uses the row
  // for the number of bytes behind it: p[0] has 15 after it and takes t[15], p[15] has none and
  // takes t[0].
  for (; n >= 16; n -= 16, p += 16)
    crc = static_cast<uint16_t>(t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
                                t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
                                t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
  for (; n > 0; --n) crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p++) & 0xFF]);
  return crc;
}

// The block's own number goes in first, so a sound node written to or read from the wrong place
// fails too. The two bytes that hold the check are left out, because they are filled in from this
// result.
uint16_t nodeCheck(uint32_t block, const uint8_t* data) {
  uint8_t number[4];
  put32(number, block);
  uint16_t crc = crc16(0xFFFF, number, sizeof number);
  crc = crc16(crc, data, NodeCheck);
  return crc16(crc, data + NodeEntries, KeyTree::BlockSize - NodeEntries);
}

// The system's boot, as the kernel names it: what a key file left clean
// without a sync is trusted for. Empty where it cannot be read (such key
// files are then always synced).
const std::string& currentBoot() {
  static const std::string boot = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    // An id of another length counts as unreadable: the header has room for exactly this many
    // bytes, and open compares that many.
    return id.size() == BootIdLength ? id : std::string();
  }();
  return boot;
}

// Whether a key file at `path` left clean without a sync may be trusted for
// this boot (key_tree.h, writeClean).
bool trustedForThisBoot(const std::filesystem::path& path) {
  // Both are needed: a boot id to compare with later, and a folder for which networkFileSystem
  // names nothing, since another machine's page cache is not covered by this machine's boot.
  return !currentBoot().empty() && networkFileSystem(path.parent_path(), keyFilesStatFs()).empty();
}

}  // namespace

const KeyTree::NodeSeal KeyTree::nodeSeal_;

void KeyTree::NodeSeal::seal(uint32_t block, uint8_t* data) const { put16(data + NodeCheck, nodeCheck(block, data)); }

bool KeyTree::NodeSeal::intact(uint32_t block, const uint8_t* data) const {
  return get16(data + NodeCheck) == nodeCheck(block, data);
}

// An entry is a 4-byte record number and the key value; an inner node puts a 4-byte child number
// before it. A key of 20 bytes thus takes 24 bytes a leaf entry and 28 an inner one, so inner
// nodes hold fewer.
KeyTree::KeyTree(const Key& key)
    : key_(key),
      entrySize_(4 + static_cast<size_t>(key.length())),
      leafCap_(EntryArea / static_cast<uint32_t>(entrySize_)),
      innerCap_(EntryArea / static_cast<uint32_t>(entrySize_ + 4)) {
  // Zeroed first because open compares the whole description area, the bytes after the last
  // component included. description_ uses the header's own offsets, so describe can write to it as
  // if it were a header.
  std::memset(description_, 0, sizeof description_);
  describe(key, description_);
  cache_.setSeal(&nodeSeal_);
}

uint32_t KeyTree::headerChecksum(const uint8_t* header, size_t n) { return fnv1a(header, n); }

uint32_t KeyTree::recnoOf(const uint8_t* entry) { return get32(entry); }
void KeyTree::setRecno(uint8_t* entry, uint32_t recno) { put32(entry, recno); }

// ---- the header block

void KeyTree::describe(const Key& key, uint8_t* h) {
  h[hd::KeyNumber] = static_cast<uint8_t>(key.number());
  uint8_t* d = h + hd::Description;
  d[0] = key.flags();
  d[1] = static_cast<uint8_t>(key.length());
  d[2] = static_cast<uint8_t>(key.components().size());
  d += 3;
  for (size_t i = 0; i < key.components().size() && i < MaxComponents; ++i, d += format::ComponentSize)
    format::componentBytes(*key.components()[i], d);
}

// Fills the whole block, zeros where nothing is stored. The checksum has to be set last, since it
// covers all the fields before it.
void KeyTree::fillHeader(uint8_t* h, uint8_t state, const Fit& fit) const {
  std::memset(h, 0, BlockSize);
  std::memcpy(h, Magic, sizeof Magic);
  put16(h + hd::Version, Version);
  put16(h + hd::BlockSize, BlockSize);
  std::memcpy(h + hd::KeyNumber, description_ + hd::KeyNumber, hd::Root - hd::KeyNumber);
  put32(h + hd::Root, root_);
  put16(h + hd::Height, height_);
  put32(h + hd::Blocks, blocks_);
  put32(h + hd::Entries, entries_);
  put32(h + hd::FreeHead, freeHead_);
  put16(h + hd::LeafCap, leafCap_);
  put16(h + hd::InnerCap, innerCap_);
  h[hd::State] = state;
  put32(h + hd::Changes, fit.changes);
  put32(h + hd::DataHeader, fit.header);
  // Only this state depends on the boot; in the others the field stays zero and open does not rely
  // on it.
  if (state == StateCleanThisBoot) std::memcpy(h + hd::BootId, currentBoot().data(), BootIdLength);
  put32(h + hd::Checksum, fnv1a(h, hd::Checksum));
}

int KeyTree::writeHeader(uint8_t state, const Fit& fit) {
  uint8_t h[BlockSize];
  fillHeader(h, state, fit);
  return file_->write(0, h, BlockSize);
}

Status KeyTree::open(FileSystem& fs, const std::filesystem::path& path, bool writable, const Fit& fit) {
  // The former file goes first, so any failure below leaves the tree with no file rather than with
  // the old one.
  drop();
  std::unique_ptr<OsFile> f;
  if (int rc = fs.open(path, writable ? OpenMode::ReadWrite : OpenMode::ReadOnly, f)) {
    if (rc == ENOENT) return Status::of(err::KeyFileMustBeRebuilt);
    return rc == NotARegularFile ? Status{err::InvalidKeyFile, rc} : Status::ofOs(rc);
  }
  uint64_t size = 0;
  uint8_t h[BlockSize];
  size_t got = 0;
  if (int rc = f->size(size)) return Status::ofOs(rc);
  // The smallest key file is the header and one leaf, which an empty tree has too. A size that is
  // no whole number of blocks means a write was cut short.
  if (size < 2 * BlockSize || size % BlockSize != 0) return Status::of(err::KeyFileMustBeRebuilt);
  if (int rc = f->read(0, h, BlockSize, got)) return Status::ofOs(rc);
  if (got < BlockSize || std::memcmp(h, Magic, sizeof Magic) != 0 || get16(h + hd::Version) != Version ||
      get32(h + hd::Checksum) != fnv1a(h, hd::Checksum))
    return Status::of(err::KeyFileMustBeRebuilt);  // not one of ours, or damaged: built again from the records

  // The checksum has held by now, so a difference here is not damage but a file made for another
  // key definition or block layout. That is reported as an invalid key file, not as one to
  // rebuild.
  if (get16(h + hd::BlockSize) != BlockSize || get16(h + hd::LeafCap) != leafCap_ ||
      get16(h + hd::InnerCap) != innerCap_ ||
      std::memcmp(h + hd::KeyNumber, description_ + hd::KeyNumber, hd::Root - hd::KeyNumber) != 0)
    return Status::of(err::InvalidKeyFile);

  uint32_t blocks = get32(h + hd::Blocks), root = get32(h + hd::Root), height = get16(h + hd::Height);
  // Left clean without a sync: what this boot's page cache holds, which a
  // power cut may have lost in part.
  const bool bootTrusted = trustedForThisBoot(path);
  const bool cleanThisBoot = h[hd::State] == StateCleanThisBoot && bootTrusted &&
                             std::memcmp(h + hd::BootId, currentBoot().data(), BootIdLength) == 0;
  // The header must carry the data file's change count, header value and number of live records,
  // or the two have parted. The size must match as well: three leaves, a root and the header make
  // 5 blocks. The bounds on root and height keep a descent finite and off the header.
  if ((h[hd::State] != StateClean && !cleanThisBoot) || get32(h + hd::Changes) != fit.changes || get32(h + hd::DataHeader) != fit.header ||
      get32(h + hd::Entries) != fit.live || uint64_t{blocks} * BlockSize != size ||
      root == 0 || root >= blocks || height == 0 || height > 64)
    return Status::of(err::KeyFileMustBeRebuilt);

  // The members are set only from here on, after every check has passed.
  root_ = root;
  height_ = height;
  blocks_ = blocks;
  entries_ = get32(h + hd::Entries);
  freeHead_ = get32(h + hd::FreeHead);
  file_ = std::move(f);
  cache_.reset(file_.get());
  changing_ = false;
  ++version_;
  // A file clean for this boot only is not durable, so a later writeClean with sync still does its
  // work.
  durable_ = h[hd::State] == StateClean;
  bootTrusted_ = bootTrusted;
  durableFit_ = fit;
  durableVersion_ = version_;
  return Status::ok();
}

// Writes no header: a file marked as changing stays marked, and the next open asks for a rebuild.
// The new version_ makes a path prepared by holdsValueOf unusable.
void KeyTree::drop() {
  cache_.reset(nullptr);
  file_.reset();
  changing_ = false;
  durable_ = false;
  ++version_;
}

// With sync, the mark is on disk before any changed block can follow it, so a power cut between
// them is noticed at the next open. The empty Fit does no harm, as the state alone makes open
// refuse the file. A failed call leaves changing_ false, and the next one tries again.
int KeyTree::markChanging(bool sync) {
  if (changing_) return 0;
  durable_ = false;
  if (int rc = writeHeader(StateChanging, Fit{})) return rc;
  if (sync)
    if (int rc = file_->sync()) return rc;
  changing_ = true;
  return 0;
}

// The nodes are written before the header that calls them clean; the other way round, a crash
// between the two would leave a clean header over old nodes.
int KeyTree::writeClean(const Fit& fit, bool sync) {
  if (!file_) return 0;
  // On disk already, synced, for this very state of the data file.
  if (durable_ && version_ == durableVersion_ && !cache_.dirty() && fit.changes == durableFit_.changes &&
      fit.header == durableFit_.header && fit.live == durableFit_.live)
    return 0;
  if (int rc = cache_.writeBack()) return rc;
  // Without a sync the header is good for this boot only. When the file is not trusted for the
  // boot, a call without sync falls through to the synced way below.
  if (!sync && bootTrusted_) {
    durable_ = false;
    if (int rc = writeHeader(StateCleanThisBoot, fit)) return rc;
    changing_ = false;
    return 0;
  }
  // Two syncs, because the disk may take writes in any order: the first puts the nodes there
  // before the clean header is written, the second puts the header there.
  if (int rc = file_->sync()) return rc;
  if (int rc = writeHeader(StateClean, fit)) return rc;
  if (int rc = file_->sync()) return rc;
  changing_ = false;
  durable_ = true;
  // Remembered so that the next call for the same fit, with no change to the tree since, returns
  // without writing.
  durableFit_ = fit;
  durableVersion_ = version_;
  return 0;
}

// ---- building from sorted entries

namespace {

void sealBlock(uint32_t block, uint8_t* data) { put16(data + NodeCheck, nodeCheck(block, data)); }

// Writes blocks in file order, many at a time.
class BlockWriter {
 public:
  explicit BlockWriter(OsFile& f) : file_(f) { buf_.reserve(256 * KeyTree::BlockSize); }
  // The pointer is good until the next add or flush, which may move or clear the buffer. The
  // block's number is what nextBlock gave before this call.
  uint8_t* add() {
    buf_.resize(buf_.size() + KeyTree::BlockSize, 0);
    ++next_;
    return buf_.data() + buf_.size() - KeyTree::BlockSize;
  }
  uint32_t nextBlock() const { return next_; }
  int flushIfFull() { return buf_.size() >= 256 * KeyTree::BlockSize ? flush() : 0; }
  int flush() {
    if (buf_.empty()) return 0;
    // Sealed only now, when the nodes are complete. The number sealed in comes from the place in
    // the file: the first block, at offset BlockSize, is block 1.
    for (size_t at = 0; at < buf_.size(); at += KeyTree::BlockSize)
      sealBlock(static_cast<uint32_t>((offset_ + at) / KeyTree::BlockSize), buf_.data() + at);
    int rc = file_.write(offset_, buf_.data(), buf_.size());
    offset_ += buf_.size();
    buf_.clear();
    return rc;
  }

 private:
  OsFile& file_;
  std::vector<uint8_t> buf_;
  uint64_t offset_ = KeyTree::BlockSize;  // block 0, the header, comes last
  uint32_t next_ = 1;
};

// Splits n items into nodes of at most cap, as evenly as possible.
struct Spread {
  // For 10 items and a cap of 4: 3 nodes, base 3, extra 1, so sizes 4, 3 and 3. No items still
  // give one node, the empty leaf of an empty tree. The members are declared in the order they
  // depend on each other, which is the order they are initialised in.
  Spread(size_t n, size_t cap) : nodes(n == 0 ? 1 : (n + cap - 1) / cap), base(n / nodes), extra(n % nodes) {}
  size_t sizeOf(size_t i) const { return base + (i < extra ? 1 : 0); }
  size_t nodes, base, extra;
};

}  // namespace

// Builds under a temporary name beside the target and renames it at the end, so a failure before
// that leaves the file at `path` as it was. `sorted` must hold `count` entries already in key
// order; the order is not checked here.
int KeyTree::build(FileSystem& fs, const std::filesystem::path& path, const Key& key, const uint8_t* sorted,
                   size_t count, const Fit& fit, bool sync) {
  KeyTree t(key);
  const size_t E = t.entrySize_;
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  std::unique_ptr<OsFile> f;
  if (int rc = fs.open(tmp, OpenMode::Create, f)) return rc;
  auto fail = [&](int rc) {
    f.reset();
    fs.remove(tmp);
    return rc;
  };

  BlockWriter w(*f);
  // Leaves, with the smallest entry and block of each for the level above.
  Spread leaves(count, t.leafCap_);
  std::vector<uint8_t> seps(leaves.nodes * E);
  std::vector<uint32_t> kids(leaves.nodes);
  const uint8_t* src = sorted;
  for (size_t i = 0; i < leaves.nodes; ++i) {
    size_t n = leaves.sizeOf(i);
    uint32_t b = w.nextBlock();
    uint8_t* node = w.add();
    node[NodeKind] = KindLeaf;
    put16(node + NodeCount, static_cast<uint32_t>(n));
    // Leaves are written one after another, so a neighbour's number is one more or one less; 0,
    // the header's block, marks the end of the chain.
    put32(node + NodeNext, i + 1 < leaves.nodes ? b + 1 : 0);
    put32(node + NodePrev, i > 0 ? b - 1 : 0);
    if (n > 0) {
      std::memcpy(node + NodeEntries, src, n * E);
      std::memcpy(&seps[i * E], src, E);
    }
    kids[i] = b;
    src += n * E;
    if (int rc = w.flushIfFull()) return fail(rc);
  }
  uint32_t height = 1;
  // Each round puts one level above the last until a single node, the root, is left. With 100
  // leaves and room for 8 children, the levels have 13, 2 and 1 nodes, and the height ends at 4.
  // It relies on an inner node having room for at least two children.
  while (kids.size() > 1) {
    Spread inner(kids.size(), t.innerCap_);
    std::vector<uint8_t> upSeps(inner.nodes * E);
    std::vector<uint32_t> upKids(inner.nodes);
    size_t k = 0;
    for (size_t i = 0; i < inner.nodes; ++i) {
      size_t n = inner.sizeOf(i);
      uint32_t b = w.nextBlock();
      uint8_t* node = w.add();
      node[NodeKind] = KindInner;
      put16(node + NodeCount, static_cast<uint32_t>(n));
      // A node's smallest entry is that of its first child, and it becomes the node's separator
      // one level up.
      std::memcpy(&upSeps[i * E], &seps[k * E], E);
      upKids[i] = b;
      uint8_t* e = node + NodeEntries;
      for (size_t j = 0; j < n; ++j, ++k, e += E + 4) {
        put32(e, kids[k]);
        std::memcpy(e + 4, &seps[k * E], E);
      }
      if (int rc = w.flushIfFull()) return fail(rc);
    }
    seps.swap(upSeps);
    kids.swap(upKids);
    ++height;
  }
  if (int rc = w.flush()) return fail(rc);

  t.root_ = kids[0];
  t.height_ = height;
  // The next free number is also the count of blocks, as block 0 is the header: leaves 1 to 3 and
  // root 4 give 5.
  t.blocks_ = w.nextBlock();
  t.entries_ = static_cast<uint32_t>(count);
  t.freeHead_ = 0;
  t.file_ = std::move(f);
  t.bootTrusted_ = trustedForThisBoot(path);
  const bool durable = sync || !t.bootTrusted_;
  if (int rc = t.writeHeader(durable ? StateClean : StateCleanThisBoot, fit)) return fail(rc);
  // One sync is enough here, unlike in writeClean: until the rename the file does not stand under
  // the key file's name, so the order in which nodes and header reach the disk does not matter.
  if (durable)
    if (int rc = t.file_->sync()) return fail(rc);
  t.file_.reset();
  if (int rc = fs.rename(tmp, path)) {
    fs.remove(tmp);
    return rc;
  }
  return 0;
}

// ---- blocks

uint8_t* KeyTree::cached(uint32_t b) {
  int osError = 0;
  // Block 0 is the header, so a child or link of 0, or one past the end, is damage and not a node.
  uint8_t* p = b != 0 && b < blocks_ ? cache_.get(b, osError) : nullptr;
  // No block and no system error means the number or the block itself is bad, which is reported as
  // an invalid key file.
  if (!p) throw IoFailure{osError ? err::ofOsError(osError) : err::InvalidKeyFile, osError, osError == 0};
  return p;
}

// Keeps the count within the node's capacity, so searches stay inside the block. A leaf may be
// empty, an inner node may not, since a descent needs a child to take.
uint8_t* KeyTree::checked(uint8_t* p) const {
  uint8_t kind = p[NodeKind];
  uint32_t n = countOf(p);
  if ((kind == KindLeaf && n > leafCap_) || (kind == KindInner && (n > innerCap_ || n == 0)) ||
      (kind != KindLeaf && kind != KindInner))
    throw IoFailure{err::InvalidKeyFile, 0, true};
  return p;
}

uint8_t* KeyTree::block(uint32_t b) { return checked(cached(b)); }

// A block about to be searched: all of its lines are asked for at once, so
// that the binary search waits for memory once, not at each of its steps.
uint8_t* KeyTree::searched(uint32_t b) {
  uint8_t* p = cached(b);
  BlockCache::prefetch(p, BlockSize);
  return checked(p);
}

uint8_t* KeyTree::writable(uint32_t b) {
  uint8_t* p = block(b);
  cache_.markDirty(b);
  return p;
}

// Takes the head of the free list, or else the next number past the end: with 5 blocks in use,
// block 5 is handed out and blocks_ becomes 6.
uint32_t KeyTree::allocate() {
  uint32_t b;
  if (freeHead_ != 0 && freeHead_ < blocks_) {
    b = freeHead_;
    int osError = 0;
    uint8_t* p = cache_.get(b, osError);
    if (!p) throw IoFailure{err::ofOsError(osError), osError};
    // The link is read before cache_.fresh takes the block over for new contents.
    freeHead_ = get32(p + NodeNext);
  } else {
    b = blocks_++;
  }
  cache_.fresh(b);
  cache_.markDirty(b);
  return b;
}

// Freed blocks are chained through their next-leaf field, the latest first, so allocate hands out
// the last one freed before any older one.
void KeyTree::free(uint32_t b) {
  uint8_t* p = cache_.fresh(b);
  p[NodeKind] = KindFree;
  put32(p + NodeNext, freeHead_);
  cache_.markDirty(b);
  freeHead_ = b;
}

// ---- searching

// How many of n entries, step bytes apart from first, compare below limit
// with the probe (limit 0: are smaller; 1: are smaller or equal). Halved
// without a branch on each comparison's outcome: a search's outcomes cannot
// be foretold, and a mispredicted branch costs more than the comparison.
uint32_t KeyTree::countBelow(const uint8_t* first, size_t step, uint32_t n, const uint8_t* probe, int limit) const {
  // The entries must be sorted. With 10, 20, 30, 40, 50, a probe of 35 and limit 0, base moves to
  // 30, stays there as 40 is too large, and the last comparison adds 1: the result is 3. The loop
  // leaves one entry uncompared, and with n 0 there would be none to read.
  if (n == 0) return 0;
  const uint8_t* base = first;
  while (n > 1) {
    const uint32_t half = n / 2;
    const uint8_t* mid = base + half * step;
    base = compare(mid, probe) < limit ? mid : base;
    n -= half;
  }
  return static_cast<uint32_t>((base - first) / step) + (compare(base, probe) < limit ? 1 : 0);
}

uint32_t KeyTree::route(const uint8_t* node, const uint8_t* probe) const {
  // The last child whose smallest entry is <= probe; child 0 takes the rest.
  const size_t step = entrySize_ + 4;
  const uint32_t n = countOf(node);
  // The search starts at child 1's entry, past its child number, so the count is itself the index
  // of the child. With smallest entries 10, 20 and 30, a probe of 25 counts only the 20 and gives
  // child 1; a probe of 5 gives child 0.
  return n < 2 ? 0 : countBelow(node + NodeEntries + step + 4, step, n - 1, probe, 1);
}

// Not strict gives the place of the first entry not below the probe, strict the place after those
// equal to it. Either may be the count, one past the last entry.
uint32_t KeyTree::leafSearch(const uint8_t* node, const uint8_t* probe, bool strict) const {
  return countBelow(node + NodeEntries, entrySize_, countOf(node), probe, strict ? 1 : 0);
}

// A null probe leads to the leftmost leaf. `path` receives each inner node with the child taken,
// root first, which is what insertInner and removeChild walk back up.
uint32_t KeyTree::descend(const uint8_t* probe, std::vector<PathStep>* path) {
  uint32_t b = root_;
  for (uint32_t level = height_; level > 1; --level) {
    const uint8_t* node = searched(b);
    if (node[NodeKind] != KindInner) throw IoFailure{err::InvalidKeyFile, 0, true};
    uint32_t c = probe ? route(node, probe) : 0;
    if (path) path->push_back({b, c});
    b = get32(node + NodeEntries + c * (entrySize_ + 4));
  }
  return b;
}

// The leaf that `from` links to (forward: its next, else its previous), 0
// for none. Linked leaves hold entries, in order from one to the next; a link
// that breaks the order is damage, and would let a read in key order go
// round in circles for ever.
uint32_t KeyTree::linked(const uint8_t* from, uint32_t to, bool forward) {
  if (to == 0) return 0;
  const uint32_t fromCount = countOf(from);
  const uint8_t* node = block(to);
  const uint32_t n = countOf(node);
  // An emptied leaf is taken out of the chain by erase unless it is the whole tree, so an empty
  // one at either end of a link is damage.
  if (fromCount == 0 || n == 0 || node[NodeKind] != KindLeaf) throw IoFailure{err::InvalidKeyFile, 0, true};
  const uint8_t* first = node + NodeEntries;
  const uint8_t* last = first + (n - 1) * entrySize_;
  const uint8_t* fromFirst = from + NodeEntries;
  const uint8_t* fromLast = fromFirst + (fromCount - 1) * entrySize_;
  if (compare(first, last) > 0 || (forward ? compare(fromLast, first) >= 0 : compare(last, fromFirst) >= 0))
    throw IoFailure{err::InvalidKeyFile, 0, true};
  return to;
}

KeyTree::Pos KeyTree::lowerBound(const uint8_t* probe, bool strict) {
  uint32_t leaf = descend(probe, nullptr);
  const uint8_t* node = searched(leaf);
  uint32_t i = leafSearch(node, probe, strict);
  // The leaf's separator is at most the probe, but all its entries may be below it; the answer is
  // then the first entry of the next leaf. An empty leaf here means an empty tree, and the result
  // is the end position.
  if (i < countOf(node)) return {leaf, i};
  uint32_t next = countOf(node) ? linked(node, get32(node + NodeNext), true) : 0;
  return next ? Pos{next, 0} : Pos{};
}

KeyTree::Pos KeyTree::first() {
  uint32_t leaf = descend(nullptr, nullptr);
  return countOf(block(leaf)) > 0 ? Pos{leaf, 0} : Pos{};
}

KeyTree::Pos KeyTree::next(Pos p) {
  const uint8_t* node = block(p.leaf);
  if (p.index + 1 < countOf(node)) return {p.leaf, p.index + 1};
  uint32_t next = linked(node, get32(node + NodeNext), true);
  return next ? Pos{next, 0} : Pos{};
}

bool KeyTree::previous(Pos p, Pos& out) {
  // Stepping back from the end gives the last entry of the tree, found by taking the last child at
  // each level.
  if (p.atEnd()) {
    uint32_t b = root_;
    for (uint32_t level = height_; level > 1; --level) {
      const uint8_t* node = block(b);
      b = get32(node + NodeEntries + (countOf(node) - 1) * (entrySize_ + 4));
    }
    uint32_t n = countOf(block(b));
    if (n == 0) return false;
    out = {b, n - 1};
    return true;
  }
  if (p.index > 0) {
    out = {p.leaf, p.index - 1};
    return true;
  }
  const uint8_t* node = block(p.leaf);
  uint32_t prev = linked(node, get32(node + NodePrev), false);
  if (prev == 0) return false;
  out = {prev, countOf(block(prev)) - 1};
  return true;
}

const uint8_t* KeyTree::entry(Pos p) { return block(p.leaf) + NodeEntries + p.index * entrySize_; }

// A hint for reading ahead: it only peeks at blocks already in the cache, loads nothing, and
// returns 0 when the answer is not there. It looks no further than the neighbouring leaf.
uint32_t KeyTree::recnoAhead(Pos p, uint32_t ahead, bool forward) const {
  const uint8_t* node = p.leaf < blocks_ ? cache_.peek(p.leaf) : nullptr;
  if (!node || node[NodeKind] != KindLeaf) return 0;
  // Peeked blocks do not go through checked, so the count is capped here to stay inside the block.
  const uint32_t n = std::min(countOf(node), leafCap_);
  if (p.index >= n) return 0;
  const uint32_t link = get32(node + (forward ? NodeNext : NodePrev));
  const uint8_t* other = link != 0 && link < blocks_ ? cache_.peek(link) : nullptr;
  if (other && other[NodeKind] != KindLeaf) other = nullptr;
  // On the first entry of a leaf in the direction of travel, the neighbour is fetched into the
  // processor's caches, well before the walk gets there.
  if (other && p.index == (forward ? 0 : n - 1)) BlockCache::prefetch(other, BlockSize);
  const uint32_t m = other ? std::min(countOf(other), leafCap_) : 0;
  auto recnoAt = [this](const uint8_t* leaf, uint32_t i) { return recnoOf(leaf + NodeEntries + i * entrySize_); };
  if (forward) {
    if (p.index + ahead < n) return recnoAt(node, p.index + ahead);
    const uint32_t i = p.index + ahead - n;
    return i < m ? recnoAt(other, i) : 0;
  }
  if (p.index >= ahead) return recnoAt(node, p.index - ahead);
  // From index 2, 5 back: two steps reach index 0 and 3 more go into the previous leaf. If that
  // holds 10 entries, the answer is its index 7.
  const uint32_t back = ahead - p.index;
  return back <= m ? recnoAt(other, m - back) : 0;
}

// ---- changing

bool KeyTree::holdsValueOf(const uint8_t* newEntry) {
  const size_t E = entrySize_;
  path_.clear();
  // Cleared before the descent, which may throw and leave path_ half filled; no insert may then
  // take it for a prepared one.
  preparedVersion_ = UINT64_MAX;
  const uint32_t leaf = descend(newEntry, &path_);
  const uint8_t* node = searched(leaf);
  const uint32_t n = countOf(node), at = leafSearch(node, newEntry, false);
  // The leaf and path are kept for an insert of this same entry, so that it need not descend
  // again. They hold only while version_ stays the same.
  preparedLeaf_ = leaf;
  preparedVersion_ = version_;
  preparedEntry_.assign(newEntry, newEntry + E);
  // Entries of one value stand together, so one of them, if any, is next
  // to where this entry goes: at its place or just before it, perhaps in
  // the neighbouring leaf.
  auto sameValue = [&](const uint8_t* e) { return compareBytes(e + 4, newEntry + 4, E - 4) == 0; };
  const uint8_t* e = node + NodeEntries;
  if (n == 0) return false;
  if (at < n) {
    if (sameValue(e + at * E)) return true;
  } else if (const uint32_t next = linked(node, get32(node + NodeNext), true)) {
    if (sameValue(block(next) + NodeEntries)) return true;
  }
  if (at > 0) return sameValue(e + (at - 1) * E);
  const uint32_t prev = linked(node, get32(node + NodePrev), false);
  if (prev == 0) return false;
  const uint8_t* p = block(prev);
  return sameValue(p + NodeEntries + (countOf(p) - 1) * E);
}

void KeyTree::insert(const uint8_t* newEntry) {
  const size_t E = entrySize_;
  uint32_t leaf;
  // Both must match: another version may have split or freed the nodes on the path, and another
  // entry may belong in another leaf.
  if (preparedVersion_ == version_ && std::memcmp(preparedEntry_.data(), newEntry, E) == 0) {
    leaf = preparedLeaf_;
  } else {
    path_.clear();
    leaf = descend(newEntry, &path_);
  }
  preparedVersion_ = UINT64_MAX;
  uint8_t* node = writable(leaf);
  uint32_t n = countOf(node);
  uint32_t at = leafSearch(node, newEntry, false);
  ++version_;
  ++entries_;
  uint8_t* e = node + NodeEntries;
  if (n < leafCap_) {
    std::memmove(e + (at + 1) * E, e + at * E, (n - at) * E);
    std::memcpy(e + at * E, newEntry, E);
    put16(node + NodeCount, n + 1);
    return;
  }
  // Split: at the right end of the chain the left node stays full, so that
  // entries added in key order leave full nodes behind.
  uint8_t all[2 * BlockSize];
  std::memcpy(all, e, at * E);
  std::memcpy(all + at * E, newEntry, E);
  std::memcpy(all + (at + 1) * E, e + at * E, (n - at) * E);
  uint32_t oldNext = get32(node + NodeNext);
  // A full leaf of 4 with the new entry at its end, and no next leaf, splits into 4 and 1; any
  // other split gives 2 and 3. Added in key order, entries would otherwise leave half-empty leaves
  // behind.
  uint32_t left = (oldNext == 0 && at == n) ? n : (n + 1) / 2;
  uint32_t right = allocate();
  uint8_t* rnode = cache_.fresh(right);
  cache_.markDirty(right);
  node = writable(leaf);
  rnode[NodeKind] = KindLeaf;
  put16(rnode + NodeCount, n + 1 - left);
  std::memcpy(rnode + NodeEntries, all + left * E, (n + 1 - left) * E);
  put32(rnode + NodeNext, oldNext);
  put32(rnode + NodePrev, leaf);
  put16(node + NodeCount, left);
  std::memcpy(e, all, left * E);
  put32(node + NodeNext, right);
  if (oldNext) put32(writable(oldNext) + NodePrev, right);
  // The new leaf's smallest entry goes up as its separator, into the parent at the end of the
  // path.
  insertInner(path_, path_.size(), rnode + NodeEntries, right);
}

// Inserts (smallest entry, child) into the node at path[level - 1] after the
// child taken there; level 0 means above the root.
void KeyTree::insertInner(std::vector<PathStep>& path, size_t level, const uint8_t* sepEntry, uint32_t child) {
  const size_t E = entrySize_, step = E + 4;
  // The item is copied before any block is allocated, because sepEntry may point into a cached
  // block.
  uint8_t item[BlockSize];
  put32(item, child);
  std::memcpy(item + 4, sepEntry, E);
  if (level == 0) {
    uint32_t b = allocate();
    uint8_t* node = cache_.fresh(b);
    cache_.markDirty(b);
    node[NodeKind] = KindInner;
    put16(node + NodeCount, 2);
    // Only the old root's number is set: route compares from child 1 on, so child 0 needs no
    // separator.
    put32(node + NodeEntries, root_);
    std::memcpy(node + NodeEntries + step, item, step);
    root_ = b;
    ++height_;
    return;
  }
  PathStep at = path[level - 1];
  uint8_t* node = writable(at.block);
  uint32_t n = countOf(node);
  uint32_t pos = at.child + 1;
  uint8_t* e = node + NodeEntries;
  if (n < innerCap_) {
    std::memmove(e + (pos + 1) * step, e + pos * step, (n - pos) * step);
    std::memcpy(e + pos * step, item, step);
    put16(node + NodeCount, n + 1);
    return;
  }
  uint8_t all[2 * BlockSize];
  std::memcpy(all, e, pos * step);
  std::memcpy(all + pos * step, item, step);
  std::memcpy(all + (pos + 1) * step, e + pos * step, (n - pos) * step);
  // As with leaves, an addition at the right end leaves the left node full and starts the right
  // one with a single child.
  uint32_t left = pos == n ? n : (n + 1) / 2;
  uint32_t right = allocate();
  uint8_t* rnode = cache_.fresh(right);
  cache_.markDirty(right);
  node = writable(at.block);
  rnode[NodeKind] = KindInner;
  put16(rnode + NodeCount, n + 1 - left);
  std::memcpy(rnode + NodeEntries, all + left * step, (n + 1 - left) * step);
  put16(node + NodeCount, left);
  std::memcpy(node + NodeEntries, all, left * step);
  uint8_t sep[BlockSize];
  std::memcpy(sep, rnode + NodeEntries + 4, E);
  // The split goes up a level at a time, and at level 0 it ends in a new root.
  insertInner(path, level - 1, sep, right);
}

bool KeyTree::erase(const uint8_t* oldEntry) {
  // The descent below reuses path_, so whatever holdsValueOf prepared is lost.
  preparedVersion_ = UINT64_MAX;
  path_.clear();
  uint32_t leaf = descend(oldEntry, &path_);
  const uint8_t* look = block(leaf);
  uint32_t n = countOf(look);
  uint32_t at = leafSearch(look, oldEntry, false);
  // Without an entry that compares equal nothing is changed, and the counts and version_ stay as
  // they were.
  if (at >= n || compare(look + NodeEntries + at * entrySize_, oldEntry) != 0) return false;
  ++version_;
  --entries_;
  uint8_t* node = writable(leaf);
  uint8_t* e = node + NodeEntries;
  std::memmove(e + at * entrySize_, e + (at + 1) * entrySize_, (n - at - 1) * entrySize_);
  put16(node + NodeCount, n - 1);
  // Nodes are not merged when they run low; a leaf goes only when its last entry does. In a tree
  // of one level the empty leaf stays as the root.
  if (n - 1 > 0 || height_ == 1) return true;
  // An empty leaf leaves the chain and its parent.
  uint32_t prev = get32(node + NodePrev), next = get32(node + NodeNext);
  if (prev) put32(writable(prev) + NodeNext, next);
  if (next) put32(writable(next) + NodePrev, prev);
  free(leaf);
  removeChild(path_, path_.size());
  // A root with one child gives way to it.
  while (height_ > 1) {
    // Repeated, since the child that becomes root may itself have just one child. Each round frees
    // one block and takes a level off.
    const uint8_t* r = block(root_);
    if (countOf(r) != 1) break;
    uint32_t old = root_;
    root_ = get32(r + NodeEntries);
    free(old);
    --height_;
  }
  return true;
}

// Removes the child taken at path[level - 1] from that node.
void KeyTree::removeChild(std::vector<PathStep>& path, size_t level) {
  const size_t step = entrySize_ + 4;
  PathStep at = path[level - 1];
  uint8_t* node = writable(at.block);
  uint32_t n = countOf(node);
  uint8_t* e = node + NodeEntries;
  // When child 0 goes, the next one takes its place and its separator is simply no longer
  // compared.
  std::memmove(e + at.child * step, e + (at.child + 1) * step, (n - at.child - 1) * step);
  put16(node + NodeCount, n - 1);
  if (n - 1 > 0) return;
  if (level > 1) {
    free(at.block);
    // A node left without children is taken out of its own parent in turn, as far up as that goes.
    removeChild(path, level - 1);
  } else {
    // The root lost its last child: the tree is empty again.
    node[NodeKind] = KindLeaf;
    // The root's block is reused as the empty leaf: its count is already 0, and its links are
    // cleared because a leaf's are followed.
    put32(node + NodeNext, 0);
    put32(node + NodePrev, 0);
    height_ = 1;
  }
}

}  // namespace kostra
