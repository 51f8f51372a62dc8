/*
 * Serves a chosen list of files from one folder as a file system whose writes stay in memory.
 * take() gets the shared change lock and notes the paths; open() loads a file's Overlay on first
 * use through entry() and hands out a ViewFile over it. Reads use a page in memory where there is
 * one and the disk below it otherwise, while writes first copy the page they touch. Names are
 * entries of files_, so renaming, linking and removing only rearrange that map.
 */
#include "data/folder_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "data/folder_lock.h"

namespace kostra {

// One file of the view: its bytes on disk, under the pages the view wrote.
struct FolderSnapshot::Overlay {
  static constexpr uint64_t PageSize = 4096;
  using Page = std::unique_ptr<uint8_t[]>;

  std::unique_ptr<OsFile> disk;  // none for a file the view made
  uint64_t diskBytes = 0;        // the bytes of disk still under the view (a truncation ends them)
  uint64_t size = 0;
  std::map<uint64_t, Page> pages;  // by page number

  void clear() {
    disk.reset();
    diskBytes = size = 0;
    pages.clear();
  }

  // The file's bytes [offset, offset + n) of those that are on disk, zeros
  // past them.
  int readDisk(uint64_t offset, uint8_t* buf, size_t n) {
    size_t got = 0;
    if (disk && offset < diskBytes) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(n, diskBytes - offset));
      if (int rc = disk->read(offset, buf, want, got)) return rc;
    }
    std::memset(buf + got, 0, n - got);
    return 0;
  }

  // Expects a range that ViewFile::read has already cut to the file's size. The range is split at
  // page boundaries: 4000 bytes at offset 5000 take 3192 from page 1, starting 904 bytes in, and
  // 808 from page 2.
  int read(uint64_t offset, uint8_t* buf, size_t n) {
    if (pages.empty()) return readDisk(offset, buf, n);
    while (n > 0) {
      const uint64_t number = offset / PageSize, within = offset % PageSize;
      const size_t part = static_cast<size_t>(std::min<uint64_t>(n, PageSize - within));
      if (auto it = pages.find(number); it != pages.end()) std::memcpy(buf, it->second.get() + within, part);
      else if (int rc = readDisk(offset, buf, part)) return rc;
      offset += part;
      buf += part;
      n -= part;
    }
    return 0;
  }

  int write(uint64_t offset, const uint8_t* buf, size_t n) {
    while (n > 0) {
      const uint64_t number = offset / PageSize, within = offset % PageSize;
      const size_t part = static_cast<size_t>(std::min<uint64_t>(n, PageSize - within));
      Page& page = pages[number];
      if (!page) {
        page = std::make_unique<uint8_t[]>(PageSize);
        // A new page starts as a full copy of what lies below it, because read() takes a page in
        // memory instead of the disk. When the copy fails the page is erased, or later reads would
        // find its unfinished bytes rather than the error.
        if (int rc = readDisk(number * PageSize, page.get(), PageSize)) {
          pages.erase(number);
          return rc;
        }
      }
      std::memcpy(page.get() + within, buf, part);
      offset += part;
      buf += part;
      n -= part;
      // Raised part by part, so that what was written before a failure counts in the size.
      size = std::max(size, offset);
    }
    return 0;
  }

  // Cutting a longer file to 5000 bytes drops the pages from 2 up, zeroes page 1 from byte 904 and
  // brings diskBytes down to 5000 at most. All three are needed in case the file grows again: the
  // bytes past the cut must then read as zeros, not as the old contents.
  void truncate(uint64_t bytes) {
    if (bytes < size) {
      const uint64_t firstGone = (bytes + PageSize - 1) / PageSize;
      pages.erase(pages.lower_bound(firstGone), pages.end());
      if (bytes % PageSize)
        if (auto it = pages.find(bytes / PageSize); it != pages.end())
          std::memset(it->second.get() + bytes % PageSize, 0, PageSize - bytes % PageSize);
      diskBytes = std::min(diskBytes, bytes);
    }
    size = bytes;
  }
};

namespace {

using Overlay = FolderSnapshot::Overlay;

class ViewFile : public OsFile {
 public:
  explicit ViewFile(std::shared_ptr<Overlay> file) : file_(std::move(file)) {}

  int read(uint64_t offset, void* buf, size_t n, size_t& got) override {
    got = offset >= file_->size ? 0 : static_cast<size_t>(std::min<uint64_t>(n, file_->size - offset));
    return got ? file_->read(offset, static_cast<uint8_t*>(buf), got) : 0;
  }
  int write(uint64_t offset, const void* buf, size_t n) override {
    return file_->write(offset, static_cast<const uint8_t*>(buf), n);
  }
  int sync() override { return 0; }
  int size(uint64_t& bytes) override {
    bytes = file_->size;
    return 0;
  }
  int truncate(uint64_t bytes) override {
    file_->truncate(bytes);
    return 0;
  }
  int lock() override { return 0; }

 private:
  std::shared_ptr<Overlay> file_;
};

}  // namespace

int FolderSnapshot::take(const std::filesystem::path& folder, const std::vector<std::string>& names,
                         FolderLock& lock) {
  release();
  // What was loaded under an earlier hold may be out of date by now, so each take() starts with
  // nothing remembered.
  files_.clear();
  served_.clear();
  for (const std::string& name : names) served_.push_back((folder / name).string());
  if (int rc = lock.beginRead()) return rc;
  // Set before the callback runs, so that release() gives the lock back even if the callback
  // throws. Only the pointer is kept: the lock must outlive the hold.
  lock_ = &lock;
  if (alsoAtTheMoment_) alsoAtTheMoment_();
  return 0;
}

void FolderSnapshot::release() {
  if (lock_) lock_->endRead();
  lock_ = nullptr;
}

// The disk is asked once for each path and the outcome is kept, absence included, so a removed or
// renamed file does not come back from the disk. The path must equal a served one as a string.
// References stay good while entries are added, since std::map does not move its elements.
FolderSnapshot::Entry& FolderSnapshot::entry(const std::string& path) {
  if (auto it = files_.find(path); it != files_.end()) return it->second;
  Entry e;
  if (std::find(served_.begin(), served_.end(), path) != served_.end()) {
    auto file = std::make_shared<Overlay>();
    int rc = posixFileSystem().open(path, OpenMode::ReadOnly, file->disk);
    if (!rc) rc = file->disk->size(file->diskBytes);
    file->size = file->diskBytes;
    if (!rc) e.file = std::move(file);
    else if (rc != ENOENT) e.error = rc;
  }
  return files_.emplace(path, std::move(e)).first->second;
}

int FolderSnapshot::open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) {
  Entry& e = entry(path.string());
  if (e.error) return e.error;
  const bool make = mode == OpenMode::Create || mode == OpenMode::CreateNew;
  if (e.file && mode == OpenMode::CreateNew) return EEXIST;
  if (!e.file) {
    if (!make) return ENOENT;
    e.file = std::make_shared<Overlay>();
  }
  // Empties the shared Overlay in place, so handles already open and other names linked to it see
  // the empty file too.
  if (mode == OpenMode::Create) e.file->clear();
  file = std::make_unique<ViewFile>(e.file);
  return 0;
}

int FolderSnapshot::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  Entry& source = entry(from.string());
  if (!source.file && !source.error) return ENOENT;
  Entry moved = std::move(source);
  source = Entry{};
  files_[to.string()] = std::move(moved);
  return 0;
}

// Both names then share one Overlay, as with a hard link: a write through either shows in the
// other.
int FolderSnapshot::linkNew(const std::filesystem::path& from, const std::filesystem::path& to) {
  const Entry& source = entry(from.string());
  if (!source.file && !source.error) return ENOENT;
  const Entry copy = source;
  Entry& target = entry(to.string());
  if (target.file || target.error) return EEXIST;
  target = copy;
  return 0;
}

int FolderSnapshot::remove(const std::filesystem::path& path) {
  Entry& e = entry(path.string());
  if (!e.file && !e.error) return ENOENT;
  e = Entry{};
  return 0;
}

size_t FolderSnapshot::bytes() const {
  // Linked names share an Overlay, whose pages must be counted once.
  std::set<const Overlay*> seen;
  size_t n = 0;
  for (const auto& [name, e] : files_)
    if (e.file && seen.insert(e.file.get()).second) n += e.file->pages.size() * Overlay::PageSize;
  return n;
}

}  // namespace kostra
