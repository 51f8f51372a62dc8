#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "data/block_cache.h"
#include "data/file_declaration.h"
#include "data/os_file.h"
#include "data/status.h"

// A key file: a B+tree in 512-byte blocks whose entries are a record number
// and a key value, ordered by key value and then record number.
//
// Block 0 is the header: what the tree is a key of (to tell a key file that
// does not fit its key), the root, counts, the free-block list, and whether
// the tree was left clean, and for which data file: the change count and a
// checksum of the data file's header as it then was. A key file is trusted
// only for that very header, with as many entries as the file has records;
// a data file replaced by another (even one of the same change count) gets
// its keys rebuilt. Every
// other block is a node: kind, count, next and previous leaf, a checksum of
// the block (CRC-16 of its number and its other bytes, so that a damaged
// block, or one found in another's place, is told when read and the keys are
// rebuilt), then the entries from byte 13 on (leaf: record number, key
// value; inner: child block, then the smallest entry of that child's subtree).
//
// Numbers are little-endian. Header block (block 0):
//   off size  meaning
//   0   8     "KOSTRAKY"
//   8   2     layout version: 2
//   10  2     block size: 512
//   12  1     key number, 1-based
//   13  1     key flags           } the key as the data file's key
//   14  1     key value length L  } descriptor gives it, to tell a key
//   15  1     components C        } file of another key
//   16  6*C   components, laid out as in the data file (file_format.h)
//   128 4     root block
//   132 2     height: 1 when the root is a leaf
//   134 4     blocks in the file, the header included
//   138 4     entries (live records of the data file)
//   142 4     first free block, 0 when none
//   146 2     entries a leaf holds: 499 / (4 + L)
//   148 2     entries an inner node holds: 499 / (8 + L)
//   150 1     1 left clean (synced), 2 being changed, 3 left clean without
//             a sync, trusted only in the boot of 159
//   151 4     the data file's change counter when left clean
//   155 4     FNV-1a (32-bit) of the data file's 85-byte header then
//   159 36    state 3: the system's boot id (/proc/sys/kernel/random/boot_id),
//             else 0
//   195 313   0
//   508 4     FNV-1a (32-bit) of bytes 0-507
//
// Node (every other block):
//   0   1     kind: 0 free, 1 leaf, 2 inner
//   1   2     entries in the node
//   3   4     leaf: next leaf (0 at the end); free: next free block
//   7   4     leaf: previous leaf (0 at the start)
//   11  2     CRC-16/CCITT (initial 0xFFFF) of the block number (4 bytes)
//             and of bytes 0-10 and 13-511
//   13  ...   entries: leaf 4 record number + L key value; inner 4 child
//             block + the child's smallest leaf entry (4 + L; the first
//             child's is never read, it takes all that is smaller than the second's)

namespace kostra {

class KeyTree {
 public:
  static constexpr uint32_t BlockSize = 512;
  static constexpr uint32_t EntryArea = 499;  // bytes of entries a node holds

  explicit KeyTree(const Key& key);
  KeyTree(const KeyTree&) = delete;

  // The data file a key file fits: what its header says, and its live records.
  struct Fit {
    uint32_t changes = 0;
    uint32_t header = 0;  // checksum of the data file's 85-byte header
    uint32_t live = 0;
  };
  static uint32_t headerChecksum(const uint8_t* header, size_t n);

  const Key& key() const { return key_; }
  // An entry as compared and stored in leaves: record number (4 bytes,
  // little-endian) and then the key value.
  size_t entrySize() const { return entrySize_; }
  uint32_t leafCapacity() const { return leafCap_; }
  uint32_t innerCapacity() const { return innerCap_; }
  static uint32_t recnoOf(const uint8_t* entry);
  static void setRecno(uint8_t* entry, uint32_t recno);
  // <0, 0, >0 in key order. Inline, as searches make it many times a block.
  int compare(const uint8_t* a, const uint8_t* b) const {
    if (int c = compareBytes(a + 4, b + 4, entrySize_ - 4)) return c;
    const uint32_t ra = recnoAt(a), rb = recnoAt(b);
    return ra < rb ? -1 : ra > rb ? 1 : 0;
  }

  // Opening: ok when the file is usable; KeyFileMustBeRebuilt when it is
  // missing, not one of ours, damaged or not left clean for this data file
  // (fit); InvalidKeyFile when it is a key file of another key (or not a
  // regular file); another error number when the system refuses it.
  Status open(FileSystem& fs, const std::filesystem::path& path, bool writable, const Fit& fit);
  bool isOpen() const { return file_ != nullptr; }
  // Closes without writing anything.
  void drop();
  // Writes every changed block and then the header as clean for this data
  // file: 0 or an errno. With sync, each step is on disk before the next.
  // Without, the header names this boot of the system, and the file is
  // trusted only until the next boot: a kill loses nothing the system holds,
  // and a power cut may leave blocks older than the header, so after one
  // the keys are rebuilt from the records. On a network file system the
  // pages are the file server's, which may lose them while this system
  // runs on: there every clean point is synced, and a file left clean for a
  // boot is never trusted.
  int writeClean(const Fit& fit, bool sync);
  // Before the first change after a clean point: the header on disk says the
  // tree is being changed, so a crash before the next clean point is noticed.
  // Synced where blocks may reach the disk before the data file's header
  // changes (bulk mode); elsewhere the data file's new header, on disk
  // first, is what keeps the old clean point from fitting.
  int markChanging(bool sync);
  bool changing() const { return changing_; }
  // Blocks changed since the file was last left clean, or a header that says so.
  bool needsWriting() const { return changing_ || cache_.dirty(); }
  // While held, changed blocks stay in memory until writeClean().
  void holdChanges(bool on) { cache_.holdChanges(on); }
  void setCacheBlocks(size_t blocks) { cache_.setCapacity(blocks); }
  // Evicts blocks down to the cache size (errors keep the blocks in memory).
  void trim() { cache_.trim(); }

  // Builds a key file from entries sorted in key order (count entries of
  // entrySize() bytes): written beside the path and renamed over it. Returns 0
  // or an errno.
  static int build(FileSystem& fs, const std::filesystem::path& path, const Key& key, const uint8_t* sorted,
                   size_t count, const Fit& fit, bool sync);

  // A place in the leaf chain: the entry at index of leaf block; leaf 0 is the end.
  struct Pos {
    uint32_t leaf = 0;
    uint32_t index = 0;
    bool atEnd() const { return leaf == 0; }
    friend bool operator==(const Pos&, const Pos&) = default;
  };
  // First entry >= probe (> probe when strict).
  Pos lowerBound(const uint8_t* probe, bool strict);
  Pos first();
  Pos next(Pos p);
  // The entry before p (before the end: the last entry); false at the start.
  bool previous(Pos p, Pos& out);
  const uint8_t* entry(Pos p);
  // For a read in key order, which lands anywhere in the data file: the
  // record number of the entry `ahead` places after p (before it, going
  // backward), found only in blocks cached already and 0 when not at hand;
  // on the first entry of a leaf the neighbouring leaf is asked for too.
  // Nothing is read, checked or marked used: the number is a hint.
  uint32_t recnoAhead(Pos p, uint32_t ahead, bool forward) const;

  // Whether the tree holds an entry of this entry's key value (for a record
  // not in the tree yet). The way to where the entry goes is kept, so that
  // inserting this very entry next, the tree unchanged, searches no more.
  bool holdsValueOf(const uint8_t* entry);
  void insert(const uint8_t* entry);
  // False when the entry is not in the tree.
  bool erase(const uint8_t* entry);
  uint32_t entries() const { return entries_; }
  // Changes with every insert and erase: positions taken earlier are stale.
  uint64_t version() const { return version_; }

 private:
  struct PathStep {
    uint32_t block;
    uint32_t child;
  };
  // memcmp's order, eight bytes at a time as big-endian words: a search
  // compares short values, where a call to memcmp costs more than the comparison.
  static int compareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    if constexpr (std::endian::native != std::endian::little) return std::memcmp(a, b, n);
    for (; n >= 8; n -= 8, a += 8, b += 8) {
      uint64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    if (n >= 4) {
      uint32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      if (x != y) return __builtin_bswap32(x) < __builtin_bswap32(y) ? -1 : 1;
      n -= 4, a += 4, b += 4;
    }
    for (; n > 0; --n, ++a, ++b)
      if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
  }
  static uint32_t recnoAt(const uint8_t* e) {
    return uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 | uint32_t{e[3]} << 24;
  }
  uint8_t* block(uint32_t b);
  uint8_t* searched(uint32_t b);
  uint8_t* cached(uint32_t b);
  uint8_t* checked(uint8_t* p) const;
  uint8_t* writable(uint32_t b);
  uint32_t allocate();
  void free(uint32_t b);
  uint32_t countBelow(const uint8_t* first, size_t step, uint32_t n, const uint8_t* probe, int limit) const;
  uint32_t route(const uint8_t* node, const uint8_t* probe) const;
  uint32_t leafSearch(const uint8_t* node, const uint8_t* probe, bool strict) const;
  uint32_t descend(const uint8_t* probe, std::vector<PathStep>* path);
  uint32_t linked(const uint8_t* from, uint32_t to, bool forward);
  void insertInner(std::vector<PathStep>& path, size_t level, const uint8_t* sepEntry, uint32_t child);
  void removeChild(std::vector<PathStep>& path, size_t level);
  int writeHeader(uint8_t state, const Fit& fit);
  void fillHeader(uint8_t* h, uint8_t state, const Fit& fit) const;
  static void describe(const Key& key, uint8_t* h);

  struct NodeSeal : BlockCache::Seal {
    void seal(uint32_t block, uint8_t* data) const override;
    bool intact(uint32_t block, const uint8_t* data) const override;
  };
  static const NodeSeal nodeSeal_;

  const Key& key_;
  // The key as the header describes it, kept so that the tree can be closed
  // once the declaration is gone.
  uint8_t description_[BlockSize];
  size_t entrySize_;
  uint32_t leafCap_, innerCap_;
  std::unique_ptr<OsFile> file_;
  BlockCache cache_{BlockSize};
  uint32_t root_ = 1, height_ = 1, blocks_ = 2, entries_ = 0, freeHead_ = 0;
  bool changing_ = false;
  // The file on disk is synced and left clean for durableFit_, at
  // durableVersion_: leaving it clean for that fit again, with no entry
  // changed since, writes nothing.
  bool durable_ = false;
  // Whether a clean point without a sync may be trusted for this boot: the
  // file is on a local file system and the boot can be named.
  bool bootTrusted_ = false;
  Fit durableFit_;
  uint64_t durableVersion_ = 0;
  uint64_t version_ = 0;
  std::vector<PathStep> path_;
  // What holdsValueOf() found: path_ leads to this leaf for this entry
  // while the version is unchanged.
  uint32_t preparedLeaf_ = 0;
  uint64_t preparedVersion_ = UINT64_MAX;
  std::vector<uint8_t> preparedEntry_;
};

}  // namespace kostra
