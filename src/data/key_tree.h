#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "data/block_cache.h"
#include "data/keyed_file.h"
#include "data/os_file.h"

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
// other block is a node: kind, count, next and previous leaf, then the
// entries from byte 13 on (leaf: record number, key value; inner: child block,
// then the smallest entry of that child's subtree).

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
  // <0, 0, >0 in key order.
  int compare(const uint8_t* a, const uint8_t* b) const;

  // Opening: 0 when the file is usable; KeyFileMustBeRebuilt when it is
  // missing, not one of ours, damaged or not left clean for this data file
  // (fit); InvalidKeyFile when it is a key file of another key;
  // another error number when the system refuses it (osError set).
  int open(FileSystem& fs, const std::filesystem::path& path, bool writable, const Fit& fit, int& osError);
  bool isOpen() const { return file_ != nullptr; }
  // Closes without writing anything.
  void drop();
  // Writes every changed block and then the header as clean for this data
  // file: 0 or an errno. With sync, each step is on disk before the next.
  int writeClean(const Fit& fit, bool sync);
  // Before the first change after a clean point: the header on disk says the
  // tree is being changed, so a crash before the next clean point is noticed.
  int markChanging();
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
  uint8_t* block(uint32_t b);
  uint8_t* writable(uint32_t b);
  uint32_t allocate();
  void free(uint32_t b);
  uint32_t route(const uint8_t* node, const uint8_t* probe) const;
  uint32_t leafSearch(const uint8_t* node, const uint8_t* probe, bool strict) const;
  uint32_t descend(const uint8_t* probe, std::vector<PathStep>* path);
  uint32_t linked(const uint8_t* from, uint32_t to, bool forward);
  void insertInner(std::vector<PathStep>& path, size_t level, const uint8_t* sepEntry, uint32_t child);
  void removeChild(std::vector<PathStep>& path, size_t level);
  int writeHeader(bool clean, const Fit& fit);
  void fillHeader(uint8_t* h, bool clean, const Fit& fit) const;
  static void describe(const Key& key, uint8_t* h);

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
  uint64_t version_ = 0;
  std::vector<PathStep> path_;
};

}  // namespace kostra
