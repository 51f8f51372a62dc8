#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/os_file.h"

// A cache of fixed-size blocks of one file: read through, written back when
// evicted or flushed (blocks written straight to the file are patched in).
// Eviction goes round the blocks like a clock hand, passing over (once) the
// ones used since it last came by, so that a hit touches nothing but the
// block's own entry. Blocks stay put in memory until evicted, so pointers
// from get() remain valid until the next trim() or reset().

namespace kostra {

class BlockCache {
 public:
  // What a file's blocks carry to tell a damaged one: sealed as they are
  // written, checked as they are read.
  class Seal {
   public:
    virtual ~Seal() = default;
    virtual void seal(uint32_t block, uint8_t* data) const = 0;
    virtual bool intact(uint32_t block, const uint8_t* data) const = 0;
  };

  explicit BlockCache(uint32_t blockSize);
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  uint32_t blockSize() const { return blockSize_; }
  // Forgets every block, written or not, and works on this file from now on.
  void reset(OsFile* file);
  void setCapacity(size_t blocks) { capacity_ = blocks < 16 ? 16 : blocks; }
  size_t capacity() const { return capacity_; }
  // Bytes at and beyond this file offset are never written back (the end of
  // the data in use); blocks past the end of the file read as zeros.
  void setWriteLimit(uint64_t bytes) { writeLimit_ = bytes; }

  // Blocks written are sealed, and blocks read must be whole and intact.
  void setSeal(const Seal* seal) { seal_ = seal; }

  // The block's bytes, read when not cached; nullptr and osError set when the
  // read fails, nullptr and osError 0 when the block is not intact.
  uint8_t* get(uint32_t block, int& osError) {
    if (block < index_.size() && index_[block].data) {
      index_[block].referenced = true;
      return index_[block].data;
    }
    return load(block, osError);
  }
  // The block's bytes when cached, else nullptr: nothing is read or marked
  // used (for a prefetch hint, which must not change what is evicted).
  const uint8_t* peek(uint32_t block) const { return block < index_.size() ? index_[block].data : nullptr; }
  // Asks the processor to bring n bytes at p towards its caches, without
  // waiting for them: for memory that will be read shortly.
  static void prefetch(const uint8_t* p, size_t n) {
    for (size_t at = 0; at < n; at += 64) __builtin_prefetch(p + at);
    if (n > 0) __builtin_prefetch(p + n - 1);
  }
  // A block about to be written whole: not read, zero-filled.
  uint8_t* fresh(uint32_t block);
  void markDirty(uint32_t block);
  // Copies bytes just written to the file at offset into the blocks cached there.
  void patch(uint64_t offset, const uint8_t* bytes, size_t n);
  void forget(uint32_t block);

  // Writes every dirty block: 0 or the first failure's errno.
  int writeBack();
  // Evicts blocks down to the capacity, writing the dirty ones; a block that
  // cannot be written stays and the errno is returned.
  int trim();
  bool dirty() const { return dirtyCount_ > 0; }
  // While held, changed blocks stay in memory: trim() passes over them, and
  // only writeBack() writes them.
  void holdChanges(bool on) { hold_ = on; }
  // The changed blocks, in block order.
  std::vector<uint32_t> dirtyBlocks() const;

 private:
  struct Entry {
    uint8_t* data = nullptr;  // null: not cached
    uint32_t slot = 0;
    bool referenced = false;
    bool dirty = false;
  };
  static constexpr uint32_t Free = UINT32_MAX;
  struct FreeChunk {
    void operator()(uint8_t* p) const;
  };
  uint8_t* load(uint32_t block, int& osError);
  void addChunk();
  Entry& take(uint32_t block);
  void release(uint32_t block);
  int write(uint32_t block);

  uint32_t blockSize_;
  OsFile* file_ = nullptr;
  size_t capacity_ = 2048;
  uint64_t writeLimit_ = UINT64_MAX;
  std::vector<Entry> index_;                   // by block number
  std::vector<uint32_t> slotBlock_;            // the block in each slot, Free when none
  std::vector<uint8_t*> slotData_;
  std::vector<std::unique_ptr<uint8_t, FreeChunk>> chunks_;
  std::vector<uint32_t> freeSlots_;
  size_t hand_ = 0;
  size_t used_ = 0;
  size_t dirtyCount_ = 0;
  bool hold_ = false;
  const Seal* seal_ = nullptr;
};

}  // namespace kostra
