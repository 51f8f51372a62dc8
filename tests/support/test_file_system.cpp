#include "support/test_file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace kostra::test {
namespace {

// A file of the in-memory backing.
class MemoryFile : public OsFile {
 public:
  MemoryFile(std::shared_ptr<TestFileSystem::Node> node, bool writable) : node_(std::move(node)), writable_(writable) {}
  ~MemoryFile() override {
    if (node_->lockHolder == this) node_->lockHolder = nullptr;
  }

  int read(uint64_t offset, void* buf, size_t n, size_t& got) override {
    const std::vector<uint8_t>& b = node_->bytes;
    got = offset >= b.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(n, b.size() - offset));
    if (got) std::memcpy(buf, b.data() + offset, got);
    return 0;
  }

  int write(uint64_t offset, const void* buf, size_t n) override {
    if (!writable_) return EBADF;
    if (offset > TestFileSystem::SizeLimit || n > TestFileSystem::SizeLimit - offset) return EFBIG;
    std::vector<uint8_t>& b = node_->bytes;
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
    if (bytes > TestFileSystem::SizeLimit) return EFBIG;
    node_->bytes.resize(static_cast<size_t>(bytes), 0);
    return 0;
  }

  int lock() override {
    if (node_->lockHolder && node_->lockHolder != this) return EWOULDBLOCK;
    node_->lockHolder = this;
    return 0;
  }
  // One program in memory: nobody else to wait for.
  int waitForLock(bool) override { return 0; }
  int unlock() override { return 0; }

 private:
  std::shared_ptr<TestFileSystem::Node> node_;
  bool writable_;
};

// Any open file, with the faults of its file system in front of it.
class FaultyFile : public OsFile {
 public:
  FaultyFile(TestFileSystem& fs, std::string path, std::unique_ptr<OsFile> inner)
      : fs_(fs), path_(std::move(path)), inner_(std::move(inner)) {}
  int read(uint64_t offset, void* buf, size_t n, size_t& got) override {
    if (int e = fs_.enter(TestFileSystem::Call::Read)) return e;
    return inner_->read(offset, buf, n, got);
  }
  int write(uint64_t offset, const void* buf, size_t n) override {
    if (int e = fs_.enter(TestFileSystem::Call::Write)) return e;
    if (fs_.writesFail()) return EIO;
    if (fs_.beforeWrite) fs_.beforeWrite(path_);
    return inner_->write(offset, buf, n);
  }
  int sync() override {
    if (int e = fs_.enter(TestFileSystem::Call::Sync)) return e;
    if (fs_.writesFail()) return EIO;
    return fs_.skippingSyncs() ? 0 : inner_->sync();
  }
  int size(uint64_t& bytes) override { return inner_->size(bytes); }
  int truncate(uint64_t bytes) override { return fs_.writesFail() ? EIO : inner_->truncate(bytes); }
  int lock() override { return inner_->lock(); }
  int waitForLock(bool shared) override { return inner_->waitForLock(shared); }
  int unlock() override { return inner_->unlock(); }

 private:
  TestFileSystem& fs_;
  std::string path_;
  std::unique_ptr<OsFile> inner_;
};

}  // namespace

int TestFileSystem::open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) {
  if (mode != OpenMode::ReadOnly)
    for (const auto& p : readOnly_)
      if (p == path) return EACCES;
  std::unique_ptr<OsFile> inner;
  int rc = backing_ == Backing::Disk ? posixFileSystem().open(path, mode, inner) : openInMemory(path, mode, inner);
  if (rc) return rc;
  file = std::make_unique<FaultyFile>(*this, path.string(), std::move(inner));
  return 0;
}

int TestFileSystem::openInMemory(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) {
  auto it = files_.find(path.string());
  const bool creates = mode == OpenMode::Create || mode == OpenMode::CreateNew;
  if (it == files_.end()) {
    if (!creates) return ENOENT;
    it = files_.emplace(path.string(), std::make_shared<Node>()).first;
  } else if (mode == OpenMode::CreateNew) {
    return EEXIST;
  } else if (mode == OpenMode::Create) {
    it->second->bytes.clear();
  }
  file = std::make_unique<MemoryFile>(it->second, mode != OpenMode::ReadOnly);
  return 0;
}

int TestFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (failWrites_) return EIO;
  if (backing_ == Backing::Disk) return posixFileSystem().rename(from, to);
  auto it = files_.find(from.string());
  if (it == files_.end()) return ENOENT;
  auto node = it->second;
  files_.erase(it);
  files_[to.string()] = std::move(node);
  return 0;
}

int TestFileSystem::linkNew(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (backing_ == Backing::Disk) return FileSystem::linkNew(from, to);
  auto it = files_.find(from.string());
  if (it == files_.end()) return ENOENT;
  if (files_.count(to.string())) return EEXIST;
  files_[to.string()] = it->second;
  return 0;
}

int TestFileSystem::remove(const std::filesystem::path& path) {
  if (backing_ == Backing::Disk) return posixFileSystem().remove(path);
  return files_.erase(path.string()) ? 0 : ENOENT;
}

int TestFileSystem::syncFolder(const std::filesystem::path& folder) {
  if (int e = enter(Call::Sync)) return e;
  if (failWrites_) return EIO;
  if (skipSyncs_ || backing_ == Backing::Memory) return 0;
  return posixFileSystem().syncFolder(folder);
}

void TestFileSystem::failAt(Call kind, long n, int osError) {
  long at = counts_[static_cast<int>(kind)] + n;
  rules_.push_back({kind, at, at, osError});
}
void TestFileSystem::failFrom(Call kind, long n, int osError) {
  rules_.push_back({kind, counts_[static_cast<int>(kind)] + n, LONG_MAX, osError});
}
void TestFileSystem::healed() {
  rules_.clear();
  action_ = nullptr;
}
void TestFileSystem::beforeCall(long n, std::function<void()> action) {
  actionAt_ = calls_ + n;
  action_ = std::move(action);
}

int TestFileSystem::enter(Call kind) {
  ++calls_;
  if (action_ && calls_ == actionAt_) action_();
  long n = ++counts_[static_cast<int>(kind)];
  for (const Rule& r : rules_)
    if (r.kind == kind && n >= r.from && n <= r.to) return r.osError;
  return 0;
}

void TestFileSystem::put(const std::filesystem::path& path, std::vector<uint8_t> bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  files_[path.string()] = std::move(node);
}

const std::vector<uint8_t>* TestFileSystem::find(const std::filesystem::path& path) const {
  auto it = files_.find(path.string());
  return it == files_.end() ? nullptr : &it->second->bytes;
}

std::map<std::string, std::vector<uint8_t>> TestFileSystem::snapshot() const {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& [path, node] : files_) out[path] = node->bytes;
  return out;
}

}  // namespace kostra::test
