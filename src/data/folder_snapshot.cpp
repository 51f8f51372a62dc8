/*
 * Copies the named files of a folder into memory under the shared change lock, then acts as a file
 * system over those copies. take fills the map, and open hands out CopiedFile objects on the
 * buffers in it, so writes, renames and removals change the copies and never the disk. Entries are
 * found by the path's text, so a file must be opened with the same spelling of the folder that
 * take was given.
 */
#include "data/folder_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/folder_lock.h"

namespace kostra {
namespace {

// Shares its buffer with the map entry: handles on one path see each other's writes, and an open
// handle keeps its bytes when the entry is removed or take runs again.
class CopiedFile : public OsFile {
 public:
  explicit CopiedFile(std::shared_ptr<std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}

  int read(uint64_t offset, void* buf, size_t n, size_t& got) override {
    // The end is tested first because the unsigned subtraction would wrap beyond it. Reading 8
    // bytes at offset 6 of a 10-byte file gets 4, without an error.
    got = offset >= bytes_->size() ? 0 : static_cast<size_t>(std::min<uint64_t>(n, bytes_->size() - offset));
    if (got) std::memcpy(buf, bytes_->data() + offset, got);
    return 0;
  }
  int write(uint64_t offset, const void* buf, size_t n) override {
    // Writing 4 bytes at offset 12 of a 10-byte file makes it 16 long, with bytes 10 and 11 zero.
    if (offset + n > bytes_->size()) bytes_->resize(static_cast<size_t>(offset + n), 0);
    if (n) std::memcpy(bytes_->data() + offset, buf, n);
    return 0;
  }
  int sync() override { return 0; }
  int size(uint64_t& bytes) override {
    bytes = bytes_->size();
    return 0;
  }
  int truncate(uint64_t bytes) override {
    bytes_->resize(static_cast<size_t>(bytes), 0);
    return 0;
  }
  int lock() override { return 0; }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

}  // namespace

int FolderSnapshot::take(const std::filesystem::path& folder, const std::vector<std::string>& names,
                         FolderLock& lock) {
  files_.clear();
  if (int rc = lock.beginRead()) return rc;
  for (const std::string& name : names) copy(folder / name);
  // Runs before the lock is let go, so what it reads belongs to the same state of the folder as
  // the copies.
  if (alsoAtTheMoment_) alsoAtTheMoment_();
  lock.endRead();
  return 0;
}

void FolderSnapshot::copy(const std::filesystem::path& path) {
  std::unique_ptr<OsFile> f;
  int rc = posixFileSystem().open(path, OpenMode::ReadOnly, f);
  // An absent file gets no entry, so open reports ENOENT for it. Other errors are kept in the
  // entry for open to return, while take itself still succeeds.
  if (rc == ENOENT) return;
  Entry e;
  uint64_t size = 0;
  if (!rc) rc = f->size(size);
  if (!rc) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
    size_t got = 0;
    rc = f->read(0, bytes->data(), bytes->size(), got);
    bytes->resize(got);
    if (!rc) e.bytes = std::move(bytes);
  }
  e.error = rc;
  files_[path.string()] = std::move(e);
}

int FolderSnapshot::open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) {
  auto it = files_.find(path.string());
  const bool make = mode == OpenMode::Create || mode == OpenMode::CreateNew;
  if (it != files_.end() && mode == OpenMode::CreateNew) return EEXIST;
  if (it == files_.end()) {
    if (!make) return ENOENT;
    it = files_.emplace(path.string(), Entry{std::make_shared<std::vector<uint8_t>>(), 0}).first;
  }
  Entry& e = it->second;
  if (e.error) return e.error;
  // Empties the shared buffer in place, so handles already open see the file emptied too.
  if (mode == OpenMode::Create) e.bytes->clear();
  file = std::make_unique<CopiedFile>(e.bytes);
  return 0;
}

int FolderSnapshot::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto it = files_.find(from.string());
  if (it == files_.end()) return ENOENT;
  Entry e = std::move(it->second);
  files_.erase(it);
  files_[to.string()] = std::move(e);
  return 0;
}

int FolderSnapshot::linkNew(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto it = files_.find(from.string());
  if (it == files_.end()) return ENOENT;
  if (files_.count(to.string())) return EEXIST;
  // Copies the pointer, not the bytes: as with a hard link, both names then lead to one buffer.
  Entry e = it->second;
  files_[to.string()] = std::move(e);
  return 0;
}

int FolderSnapshot::remove(const std::filesystem::path& path) {
  return files_.erase(path.string()) ? 0 : ENOENT;
}

size_t FolderSnapshot::bytes() const {
  size_t n = 0;
  // Entries that hold only an error have no buffer; a buffer under two names counts twice.
  for (const auto& [name, e] : files_)
    if (e.bytes) n += e.bytes->size();
  return n;
}

}  // namespace kostra
