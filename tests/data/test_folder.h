#pragma once
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/os_file.h"

// Helpers of the keyed-file tests: a fresh data folder per test, the bytes
// of a file, and a file system that can fail or stop at the n-th call.

namespace kostra::test {

// A new empty folder, removed with its files at the end of the test.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

// Passes every call to the real file system, counting reads, writes and
// syncs (together: "calls"). A test can make the n-th write, sync or read
// fail with an errno, or run an action just before the n-th of any of them
// (a crash test stops the process there). Syncs can be skipped to keep
// long tests fast: the page cache survives the killing of a process.
class FaultyFileSystem : public FileSystem {
 public:
  enum class Call { Read, Write, Sync };
  int open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int remove(const std::filesystem::path& path) override;
  int syncFolder(const std::filesystem::path& folder) override;

  // The n-th (1-based, counted from now) call of this kind fails with osError.
  void failAt(Call kind, long n, int osError);
  // Every call of this kind from the n-th on fails.
  void failFrom(Call kind, long n, int osError);
  void healed();
  // Runs before the n-th call of any kind, counted from now.
  void beforeCall(long n, std::function<void()> action);
  void skipSyncs(bool on) { skipSyncs_ = on; }
  // Opening this file for writing is refused (EACCES), as for a read-only file.
  void makeReadOnly(const std::filesystem::path& p) { readOnly_.push_back(p); }
  long calls() const { return calls_; }
  long count(Call kind) const { return counts_[static_cast<int>(kind)]; }

  // For the files: the errno the next call of this kind returns, 0 for none.
  int enter(Call kind);
  bool skippingSyncs() const { return skipSyncs_; }

 private:
  struct Rule {
    Call kind;
    long from, to;  // counts of that kind
    int osError;
  };
  std::vector<Rule> rules_;
  long counts_[3] = {0, 0, 0};
  long calls_ = 0;
  long actionAt_ = 0;
  std::function<void()> action_;
  bool skipSyncs_ = false;
  std::vector<std::filesystem::path> readOnly_;
};

}  // namespace kostra::test
