#include "data/block_cache.h"

#include <algorithm>
#include <cstring>

namespace kostra {

BlockCache::BlockCache(uint32_t blockSize) : blockSize_(blockSize) { head_.prev = head_.next = &head_; }

BlockCache::~BlockCache() = default;

void BlockCache::reset(OsFile* file) {
  file_ = file;
  index_.clear();
  spare_.clear();
  frames_.clear();
  head_.prev = head_.next = &head_;
  used_ = 0;
  dirtyCount_ = 0;
  writeLimit_ = UINT64_MAX;
}

void BlockCache::unlink(Frame* f) {
  f->prev->next = f->next;
  f->next->prev = f->prev;
}

void BlockCache::touch(Frame* f) {
  if (head_.next == f) return;
  unlink(f);
  f->next = head_.next;
  f->prev = &head_;
  head_.next->prev = f;
  head_.next = f;
}

BlockCache::Frame* BlockCache::take(uint32_t block) {
  Frame* f;
  if (!spare_.empty()) {
    f = spare_.back();
    spare_.pop_back();
  } else {
    frames_.push_back(std::make_unique<Frame>());
    f = frames_.back().get();
    f->data = std::make_unique<uint8_t[]>(blockSize_);
  }
  f->block = block;
  f->dirty = false;
  if (block >= index_.size()) index_.resize(std::max<size_t>(block + 1, index_.size() * 2), nullptr);
  index_[block] = f;
  f->next = head_.next;
  f->prev = &head_;
  head_.next->prev = f;
  head_.next = f;
  ++used_;
  return f;
}

void BlockCache::release(Frame* f) {
  if (f->dirty) --dirtyCount_;
  unlink(f);
  index_[f->block] = nullptr;
  spare_.push_back(f);
  --used_;
}

uint8_t* BlockCache::get(uint32_t block, int& osError) {
  if (Frame* f = lookup(block)) {
    touch(f);
    return f->data.get();
  }
  Frame* f = take(block);
  size_t got = 0;
  int rc = file_->read(uint64_t{block} * blockSize_, f->data.get(), blockSize_, got);
  if (rc != 0) {
    release(f);
    osError = rc;
    return nullptr;
  }
  if (got < blockSize_) std::memset(f->data.get() + got, 0, blockSize_ - got);
  return f->data.get();
}

uint8_t* BlockCache::fresh(uint32_t block) {
  Frame* f = lookup(block);
  if (f) touch(f);
  else f = take(block);
  std::memset(f->data.get(), 0, blockSize_);
  return f->data.get();
}

void BlockCache::markDirty(uint32_t block) {
  Frame* f = lookup(block);
  if (f && !f->dirty) {
    f->dirty = true;
    ++dirtyCount_;
  }
}

void BlockCache::patch(uint64_t offset, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    uint32_t block = static_cast<uint32_t>(offset / blockSize_);
    size_t within = static_cast<size_t>(offset % blockSize_);
    size_t k = std::min(n, blockSize_ - within);
    if (Frame* f = lookup(block)) std::memcpy(f->data.get() + within, bytes, k);
    offset += k;
    bytes += k;
    n -= k;
  }
}

void BlockCache::forget(uint32_t block) {
  if (Frame* f = lookup(block)) release(f);
}

int BlockCache::write(Frame* f) {
  uint64_t offset = uint64_t{f->block} * blockSize_;
  if (offset < writeLimit_) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(blockSize_, writeLimit_ - offset));
    if (int rc = file_->write(offset, f->data.get(), n)) return rc;
  }
  f->dirty = false;
  --dirtyCount_;
  return 0;
}

int BlockCache::writeBack() {
  if (dirtyCount_ == 0) return 0;
  // In block order, so that the file is written front to back.
  std::vector<Frame*> dirtyFrames;
  dirtyFrames.reserve(dirtyCount_);
  for (Frame* f : index_)
    if (f && f->dirty) dirtyFrames.push_back(f);
  for (Frame* f : dirtyFrames)
    if (int rc = write(f)) return rc;
  return 0;
}

int BlockCache::trim() {
  while (used_ > capacity_) {
    Frame* f = head_.prev;
    if (f->dirty) {
      if (int rc = write(f)) {
        touch(f);
        return rc;
      }
    }
    release(f);
  }
  return 0;
}

}  // namespace kostra
