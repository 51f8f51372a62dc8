/*
 * Keeps files either on the real disk or as byte vectors in a map, and puts a test's faults in
 * front of both. open() wraps the system's file or a MemoryFile in a FaultyFile, whose reads,
 * writes and syncs pass through enter(), which counts the call, runs a due action and looks for a
 * matching rule. With durable states kept, open() and noteSynced() copy a file's bytes from disk,
 * and losePages() later rebuilds files from those copies. A FaultyFile holds a plain reference to
 * its file system, which must therefore outlive it.
 */
#include "support/test_file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace kostra::test {
namespace {

// A file that is missing or cannot be opened gives an empty vector, so a file about to be created
// starts with an empty durable state.
std::vector<uint8_t> bytesOnDisk(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A file of the in-memory backing.
class MemoryFile : public OsFile {
 public:
  // The node is shared with files_, so an open file keeps its bytes after its path is removed or
  // replaced, as an open descriptor does.
  MemoryFile(std::shared_ptr<TestFileSystem::Node> node, bool writable) : node_(std::move(node)), writable_(writable) {}
  ~MemoryFile() override {
    // Only the holder lets go of the lock; closing another open file of the same node must not
    // free it.
    if (node_->lockHolder == this) node_->lockHolder = nullptr;
  }

  int read(uint64_t offset, void* buf, size_t n, size_t& got) override {
    const std::vector<uint8_t>& b = node_->bytes;
    // The end is tested first so that the subtraction cannot wrap. With 10 bytes held, a read of 4
    // at offset 8 gets 2, and one at offset 10 gets 0, still a success.
    got = offset >= b.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(n, b.size() - offset));
    if (got) std::memcpy(buf, b.data() + offset, got);
    return 0;
  }

  int write(uint64_t offset, const void* buf, size_t n) override {
    if (!writable_) return EBADF;
    // Subtracts instead of computing offset + n, which could overflow before it was compared.
    if (offset > TestFileSystem::SizeLimit || n > TestFileSystem::SizeLimit - offset) return EFBIG;
    std::vector<uint8_t>& b = node_->bytes;
    // A write past the end fills the gap with zeros, and one inside the file never shrinks it.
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
    // The lock is tied to the open file, not to the process: a second open of the same path is
    // refused at once, while the holder may lock again.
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
    // A fault returns before the inner file is reached, so buf and got are left as the caller had
    // them.
    if (int e = fs_.enter(TestFileSystem::Call::Read)) return e;
    return inner_->read(offset, buf, n, got);
  }
  int write(uint64_t offset, const void* buf, size_t n) override {
    if (int e = fs_.enter(TestFileSystem::Call::Write)) return e;
    if (fs_.writesFail()) return EIO;
    // Runs while the file still holds its old bytes.
    if (fs_.beforeWrite) fs_.beforeWrite(path_);
    return inner_->write(offset, buf, n);
  }
  int sync() override {
    if (int e = fs_.enter(TestFileSystem::Call::Sync)) return e;
    if (fs_.writesFail()) return EIO;
    // A skipped sync counts as a successful one, so its bytes become the durable state too. After
    // a failed sync the earlier copy stays.
    const int rc = fs_.skippingSyncs() ? 0 : inner_->sync();
    if (!rc) fs_.noteSynced(path_);
    return rc;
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
  // The copy must be taken before the open, which may empty the file. A path already known keeps
  // its copy, since its present bytes may hold writes not yet synced.
  if (keepDurable_ && backing_ == Backing::Disk && !durable_.count(path.string()))
    durable_[path.string()] = bytesOnDisk(path);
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
    // Empties the shared node instead of replacing it, so files already open on this path see the
    // truncation.
    it->second->bytes.clear();
  }
  file = std::make_unique<MemoryFile>(it->second, mode != OpenMode::ReadOnly);
  return 0;
}

int TestFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (failWrites_) return EIO;
  if (backing_ == Backing::Disk) {
    const int rc = posixFileSystem().rename(from, to);
    if (!rc && keepDurable_) {
      // The durable copy follows the file to its new name. If there is none, the target's copy has
      // to go, or the renamed file would be compared with the one it replaced.
      auto it = durable_.find(from.string());
      if (it != durable_.end()) durable_[to.string()] = std::move(it->second);
      else durable_.erase(to.string());
      durable_.erase(from.string());
    }
    return rc;
  }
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
  // Both names share one node, like a hard link: a write through one shows through the other.
  files_[to.string()] = it->second;
  return 0;
}

int TestFileSystem::remove(const std::filesystem::path& path) {
  if (backing_ == Backing::Disk) {
    durable_.erase(path.string());
    return posixFileSystem().remove(path);
  }
  return files_.erase(path.string()) ? 0 : ENOENT;
}

int TestFileSystem::syncFolder(const std::filesystem::path& folder) {
  // Folder syncs share the counter of file syncs, so either may be the n-th one.
  if (int e = enter(Call::Sync)) return e;
  if (failWrites_) return EIO;
  if (skipSyncs_ || backing_ == Backing::Memory) return 0;
  return posixFileSystem().syncFolder(folder);
}

void TestFileSystem::failAt(Call kind, long n, int osError) {
  // Turns n into an absolute count: after 3 writes, n = 1 gives 4, the number enter() reaches on
  // the next write.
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
  // One action can be pending; a second call replaces the first.
  actionAt_ = calls_ + n;
  action_ = std::move(action);
}

int TestFileSystem::enter(Call kind) {
  ++calls_;
  // The action runs before this kind is counted, so a failAt(kind, 1) made inside it strikes this
  // very call.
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
  // Points into the node, so it shows later writes and is valid only while the node lives.
  return it == files_.end() ? nullptr : &it->second->bytes;
}

std::map<std::string, std::vector<uint8_t>> TestFileSystem::snapshot() const {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& [path, node] : files_) out[path] = node->bytes;
  return out;
}

}  // namespace kostra::test

namespace kostra::test {

void TestFileSystem::noteSynced(const std::string& path) {
  if (keepDurable_ && backing_ == Backing::Disk) durable_[path] = bytesOnDisk(path);
}

namespace {
bool samePage(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint64_t page) {
  const uint64_t at = page * TestFileSystem::PageSize;
  for (uint64_t i = at; i < at + TestFileSystem::PageSize; ++i) {
    const bool inA = i < a.size(), inB = i < b.size();
    // A byte that only one side has makes the page differ, so growth by zeros is noticed too.
    if (inA != inB || (inA && a[i] != b[i])) return false;
  }
  return true;
}
}  // namespace

std::vector<TestFileSystem::UnsyncedPage> TestFileSystem::unsyncedPages() const {
  std::vector<UnsyncedPage> out;
  for (const auto& [path, then] : durable_) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    const std::vector<uint8_t> now = bytesOnDisk(path);
    // Rounds up over the longer version, so pages cut off by a truncation are listed as well: 5000
    // bytes now and 4096 then make 2 pages.
    const uint64_t pages = (std::max(now.size(), then.size()) + PageSize - 1) / PageSize;
    for (uint64_t p = 0; p < pages; ++p)
      if (!samePage(now, then, p)) out.push_back({path, p});
  }
  return out;
}

void TestFileSystem::losePages(const std::function<bool(size_t)>& lost) {
  // Listed once, before anything is written back, so the indexes given to `lost` stay those of
  // unsyncedPages().
  const std::vector<UnsyncedPage> pages = unsyncedPages();
  std::map<std::string, std::vector<uint8_t>> now;
  std::set<std::string> keepsSome;
  for (size_t i = 0; i < pages.size(); ++i) {
    const UnsyncedPage& u = pages[i];
    if (!now.count(u.path)) now[u.path] = bytesOnDisk(u.path);
    if (!lost(i)) {
      keepsSome.insert(u.path);
      continue;
    }
    std::vector<uint8_t>& bytes = now[u.path];
    const std::vector<uint8_t>& then = durable_.at(u.path);
    // Lost bytes beyond the old end become zeros. With 4096 bytes then and 9000 now, losing page 1
    // but keeping page 2 zeroes 4096 to 8191 and leaves the size at 9000.
    for (uint64_t b = u.page * PageSize; b < (u.page + 1) * PageSize && b < bytes.size(); ++b)
      bytes[b] = b < then.size() ? then[b] : 0;
  }
  for (auto& [path, bytes] : now) {
    const std::vector<uint8_t>& then = durable_.at(path);
    // If that file loses page 2 as well, nothing past the old end survives and it returns to 4096
    // bytes.
    if (!keepsSome.count(path)) bytes.resize(then.size());
    // Written straight to disk, so no call is counted and no fault applies.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace kostra::test
