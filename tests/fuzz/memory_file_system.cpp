/*
 * Files are byte vectors in shared nodes, and a map leads from each path to its node. Opening a
 * path hands out a MemoryFile that shares the node: reads, writes and locks work on the node,
 * while rename, link and remove change only the map, so an open file keeps its bytes after its
 * name is gone. Results are 0 or an errno value. The file system must outlive the files it opened,
 * which hold a reference to it.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kostra::fuzz {
namespace {

class MemoryFile : public OsFile {
 public:
  MemoryFile(MemoryFileSystem& fs, std::string path, std::shared_ptr<MemoryFileSystem::Node> node, bool writable)
      : fs_(fs), path_(std::move(path)), node_(std::move(node)), writable_(writable) {}
  ~MemoryFile() override {
    // A file that was refused the lock must not release another's when it closes.
    if (node_->lockHolder == this) node_->lockHolder = nullptr;
  }

  int read(uint64_t offset, void* buf, size_t n, size_t& got) override {
    const std::vector<uint8_t>& b = node_->bytes;
    // At or past the end this succeeds with 0 bytes, and the test keeps the subtraction from
    // wrapping. With 10 bytes, offset 8 and n 4 give 2.
    got = offset >= b.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(n, b.size() - offset));
    if (got) std::memcpy(buf, b.data() + offset, got);
    return 0;
  }

  int write(uint64_t offset, const void* buf, size_t n) override {
    if (!writable_) return EBADF;
    // Comparing n with the room left avoids the sum offset + n, which could wrap for a huge n.
    if (offset > MemoryFileSystem::SizeLimit || n > MemoryFileSystem::SizeLimit - offset) return EFBIG;
    if (fs_.beforeWrite) fs_.beforeWrite(path_);
    std::vector<uint8_t>& b = node_->bytes;
    // A gap is filled with zeros: 2 bytes written at offset 5 of a 3-byte file make it 7 long,
    // with bytes 3 and 4 zero.
    if (b.size() < offset + n) b.resize(static_cast<size_t>(offset + n), 0);
    if (n) std::memcpy(b.data() + offset, buf, n);
    return 0;
  }

  int sync() override { return 0; }

  int size(uint64_t& bytes) override {
    bytes = node_->bytes.size();
    return 0;
  }

  int truncate(uint64_t bytes) override {
    if (!writable_) return EINVAL;
    if (bytes > MemoryFileSystem::SizeLimit) return EFBIG;
    node_->bytes.resize(static_cast<size_t>(bytes), 0);
    return 0;
  }

  int lock() override {
    if (node_->lockHolder && node_->lockHolder != this) return EWOULDBLOCK;
    node_->lockHolder = this;
    return 0;
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  std::shared_ptr<MemoryFileSystem::Node> node_;
  bool writable_;
};

}  // namespace

void MemoryFileSystem::put(const std::filesystem::path& path, std::vector<uint8_t> bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  // A new node, so files already open on this path keep the old bytes.
  files_[path.string()] = std::move(node);
}

const std::vector<uint8_t>* MemoryFileSystem::find(const std::filesystem::path& path) const {
  auto it = files_.find(path.string());
  return it == files_.end() ? nullptr : &it->second->bytes;
}

std::map<std::string, std::vector<uint8_t>> MemoryFileSystem::snapshot() const {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& [path, node] : files_) out[path] = node->bytes;
  return out;
}

int MemoryFileSystem::open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) {
  auto it = files_.find(path.string());
  const bool creates = mode == OpenMode::Create || mode == OpenMode::CreateNew;
  if (it == files_.end()) {
    if (!creates) return ENOENT;
    it = files_.emplace(path.string(), std::make_shared<Node>()).first;
  } else if (mode == OpenMode::CreateNew) {
    return EEXIST;
  } else if (mode == OpenMode::Create) {
    // Emptied in place, so files already open on the node and other names linked to it see the
    // change.
    it->second->bytes.clear();
  }
  file = std::make_unique<MemoryFile>(*this, path.string(), it->second, mode != OpenMode::ReadOnly);
  return 0;
}

int MemoryFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto it = files_.find(from.string());
  if (it == files_.end()) return ENOENT;
  // Taken before the erase, which could otherwise free the node.
  auto node = it->second;
  files_.erase(it);
  files_[to.string()] = std::move(node);
  return 0;
}

int MemoryFileSystem::linkNew(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto it = files_.find(from.string());
  if (it == files_.end()) return ENOENT;
  if (files_.count(to.string())) return EEXIST;
  // Both names now share one node, as with a hard link.
  files_[to.string()] = it->second;
  return 0;
}

int MemoryFileSystem::remove(const std::filesystem::path& path) {
  return files_.erase(path.string()) ? 0 : ENOENT;
}

}  // namespace kostra::fuzz
