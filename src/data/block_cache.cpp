/*
 * Keeps blocks of a file in slots cut from larger chunks of memory. A block is cached exactly when
 * its index entry has a data pointer; take() sets that up and release() undoes it, handing the
 * slot back to the free list. Changes are only marked at first and reach the file through
 * writeBack() or trim(). The counts of used and dirty blocks steer both loops, so each change of
 * an entry's state has to keep them in step.
 */
#include "data/block_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kostra {
namespace {

// Memory for slots comes in chunks: small ones first, then 2 MB ones that the
// system may back with huge pages, which spares a large cache most of its
// address-translation misses.
constexpr size_t SmallChunk = 64 << 10, LargeChunk = 2 << 20, LargeFrom = 4 << 20;

}  // namespace

void BlockCache::FreeChunk::operator()(uint8_t* p) const { std::free(p); }

BlockCache::BlockCache(uint32_t blockSize) : blockSize_(blockSize) {}

BlockCache::~BlockCache() = default;

// Unwritten changes are dropped here, so a caller that wants them calls writeBack() first. The
// capacity stays as it was set.
void BlockCache::reset(OsFile* file) {
  file_ = file;
  index_.clear();
  slotBlock_.clear();
  slotData_.clear();
  chunks_.clear();
  freeSlots_.clear();
  hand_ = used_ = dirtyCount_ = 0;
  writeLimit_ = UINT64_MAX;
  hold_ = false;
}

// The slot still holds whatever was in it before, so the caller has to fill it. Growing the index
// moves the entries, so the reference lasts only until the next take(); the data pointer stays
// good.
BlockCache::Entry& BlockCache::take(uint32_t block) {
  if (freeSlots_.empty()) addChunk();
  uint32_t slot = freeSlots_.back();
  freeSlots_.pop_back();
  slotBlock_[slot] = block;
  if (block >= index_.size()) index_.resize(std::max<size_t>(block + 1, index_.size() * 2));
  Entry& e = index_[block];
  e.data = slotData_[slot];
  e.slot = slot;
  e.referenced = true;
  e.dirty = false;
  ++used_;
  return e;
}

void BlockCache::release(uint32_t block) {
  Entry& e = index_[block];
  if (e.dirty) --dirtyCount_;
  slotBlock_[e.slot] = Free;
  freeSlots_.push_back(e.slot);
  e = Entry{};
  --used_;
}

void BlockCache::addChunk() {
  // With blocks of 4096 bytes, 64 small chunks of 16 slots come first; at 4 MB of slots the chunks
  // become 2 MB ones of 512.
  const bool large = slotBlock_.size() * blockSize_ >= LargeFrom;
  const size_t bytes = std::max<size_t>(large ? LargeChunk : SmallChunk, blockSize_);
  void* p = nullptr;
  if (posix_memalign(&p, large ? LargeChunk : 4096, bytes) != 0) throw std::bad_alloc();
  if (large) madvise(p, bytes, MADV_HUGEPAGE);
  chunks_.emplace_back(static_cast<uint8_t*>(p));
  const size_t slots = bytes / blockSize_;
  // Pushed from last to first, since take() pops from the back and so hands out the lowest slot
  // first.
  for (size_t i = slots; i-- > 0;) {
    freeSlots_.push_back(static_cast<uint32_t>(slotBlock_.size() + i));
  }
  for (size_t i = 0; i < slots; ++i) {
    slotData_.push_back(static_cast<uint8_t*>(p) + i * blockSize_);
    slotBlock_.push_back(Free);
  }
}

uint8_t* BlockCache::load(uint32_t block, int& osError) {
  Entry& e = take(block);
  size_t got = 0;
  // A failed read gives the slot back, or the next get() would find the block cached with bytes
  // that were never read.
  if (int rc = file_->read(uint64_t{block} * blockSize_, e.data, blockSize_, got)) {
    release(block);
    osError = rc;
    return nullptr;
  }
  if (got < blockSize_) std::memset(e.data + got, 0, blockSize_ - got);
  return e.data;
}

uint8_t* BlockCache::fresh(uint32_t block) {
  // A block already cached keeps its memory and its dirty mark; a new one starts unmarked, so the
  // caller still has to call markDirty() to have it written back.
  uint8_t* p = block < index_.size() && index_[block].data ? index_[block].data : take(block).data;
  index_[block].referenced = true;
  std::memset(p, 0, blockSize_);
  return p;
}

void BlockCache::markDirty(uint32_t block) {
  if (block >= index_.size()) return;
  Entry& e = index_[block];
  if (e.data && !e.dirty) {
    e.dirty = true;
    ++dirtyCount_;
  }
}

void BlockCache::patch(uint64_t offset, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    uint32_t block = static_cast<uint32_t>(offset / blockSize_);
    size_t within = static_cast<size_t>(offset % blockSize_);
    // With blocks of 4096 bytes, 200 bytes at offset 4000 split into 96 for block 0 and 104 for
    // block 1.
    size_t k = std::min(n, blockSize_ - within);
    if (block < index_.size() && index_[block].data) std::memcpy(index_[block].data + within, bytes, k);
    offset += k;
    bytes += k;
    n -= k;
  }
}

void BlockCache::forget(uint32_t block) {
  if (block < index_.size() && index_[block].data) release(block);
}

int BlockCache::write(uint32_t block) {
  Entry& e = index_[block];
  uint64_t offset = uint64_t{block} * blockSize_;
  // With a limit of 10000 and blocks of 4096 bytes, block 2 starts at 8192 and only 1808 bytes of
  // it are written. A block wholly past the limit just loses its mark.
  if (offset < writeLimit_) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(blockSize_, writeLimit_ - offset));
    if (int rc = file_->write(offset, e.data, n)) return rc;
  }
  e.dirty = false;
  --dirtyCount_;
  return 0;
}

int BlockCache::writeBack() {
  // In block order, runs of neighbours in one call, so that the file is
  // written front to back in few calls.
  for (uint32_t b = 0; dirtyCount_ > 0 && b < index_.size(); ++b) {
    if (!index_[b].dirty) continue;
    uint32_t end = b + 1;
    while (end < index_.size() && index_[end].dirty && end - b < 256) ++end;
    if (end == b + 1) {
      if (int rc = write(b)) return rc;
      continue;
    }
    // Neighbours in the file need not be neighbours in memory, so the run is copied together for
    // the single write.
    std::vector<uint8_t> run(size_t{end - b} * blockSize_);
    for (uint32_t i = b; i < end; ++i) std::memcpy(run.data() + size_t{i - b} * blockSize_, index_[i].data, blockSize_);
    uint64_t offset = uint64_t{b} * blockSize_;
    if (offset < writeLimit_) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(run.size(), writeLimit_ - offset));
      // On a failure the whole run keeps its marks, so a later call writes it again.
      if (int rc = file_->write(offset, run.data(), n)) return rc;
    }
    for (uint32_t i = b; i < end; ++i) index_[i].dirty = false;
    dirtyCount_ -= end - b;
    b = end - 1;
  }
  return 0;
}

std::vector<uint32_t> BlockCache::dirtyBlocks() const {
  std::vector<uint32_t> out;
  for (uint32_t b = 0; out.size() < dirtyCount_ && b < index_.size(); ++b)
    if (index_[b].dirty) out.push_back(b);
  return out;
}

int BlockCache::trim() {
  // Twice round at most: the first pass may only clear reference marks.
  // Changed blocks that are held cannot go: only the others can.
  for (size_t steps = 0; used_ > capacity_ && (!hold_ || used_ > dirtyCount_) && steps < 2 * slotBlock_.size() + 1;
       ++steps) {
    if (hand_ >= slotBlock_.size()) hand_ = 0;
    uint32_t block = slotBlock_[hand_++];
    if (block == Free) continue;
    Entry& e = index_[block];
    if (e.referenced) {
      e.referenced = false;
      continue;
    }
    if (e.dirty) {
      // A held block is passed over; once only dirty blocks are left the loop ends, and the cache
      // may stay above its capacity.
      if (hold_) continue;
      if (int rc = write(block)) return rc;
    }
    // write() has already cleared the mark and lowered the dirty count, so release() does not
    // count the block a second time.
    release(block);
  }
  return 0;
}

}  // namespace kostra
