#include "test_folder.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <stdexcept>

namespace kostra::test {

TestFolder::TestFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kostra-data-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a test folder");
  path_ = tmpl;
}

TestFolder::~TestFolder() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

class FaultyFile : public OsFile {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<OsFile> real) : fs_(fs), real_(std::move(real)) {}
  int read(uint64_t offset, void* buf, size_t n, size_t& got) override {
    if (int e = fs_.enter(FaultyFileSystem::Call::Read)) return e;
    return real_->read(offset, buf, n, got);
  }
  int write(uint64_t offset, const void* buf, size_t n) override {
    if (int e = fs_.enter(FaultyFileSystem::Call::Write)) return e;
    return real_->write(offset, buf, n);
  }
  int sync() override {
    if (int e = fs_.enter(FaultyFileSystem::Call::Sync)) return e;
    return fs_.skippingSyncs() ? 0 : real_->sync();
  }
  int size(uint64_t& bytes) override { return real_->size(bytes); }
  int truncate(uint64_t bytes) override { return real_->truncate(bytes); }
  int lock() override { return real_->lock(); }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<OsFile> real_;
};

}  // namespace

int FaultyFileSystem::open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) {
  std::unique_ptr<OsFile> real;
  if (mode != OpenMode::ReadOnly)
    for (const auto& p : readOnly_)
      if (p == path) return EACCES;
  if (int rc = posixFileSystem().open(path, mode, real)) return rc;
  file = std::make_unique<FaultyFile>(*this, std::move(real));
  return 0;
}
int FaultyFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return posixFileSystem().rename(from, to);
}
int FaultyFileSystem::remove(const std::filesystem::path& path) { return posixFileSystem().remove(path); }
int FaultyFileSystem::syncFolder(const std::filesystem::path& folder) {
  if (int e = enter(Call::Sync)) return e;
  return skipSyncs_ ? 0 : posixFileSystem().syncFolder(folder);
}

void FaultyFileSystem::failAt(Call kind, long n, int osError) {
  long at = counts_[static_cast<int>(kind)] + n;
  rules_.push_back({kind, at, at, osError});
}
void FaultyFileSystem::failFrom(Call kind, long n, int osError) {
  rules_.push_back({kind, counts_[static_cast<int>(kind)] + n, LONG_MAX, osError});
}
void FaultyFileSystem::healed() {
  rules_.clear();
  action_ = nullptr;
}
void FaultyFileSystem::beforeCall(long n, std::function<void()> action) {
  actionAt_ = calls_ + n;
  action_ = std::move(action);
}

int FaultyFileSystem::enter(Call kind) {
  ++calls_;
  if (action_ && calls_ == actionAt_) action_();
  long n = ++counts_[static_cast<int>(kind)];
  for (const Rule& r : rules_)
    if (r.kind == kind && n >= r.from && n <= r.to) return r.osError;
  return 0;
}

}  // namespace kostra::test
