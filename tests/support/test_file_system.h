#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/os_file.h"

// The file system of the tests: the real one (on disk) or one held in memory,
// with faults a test can ask for.
//
// On disk every call goes to the system. In memory nothing touches the disk,
// a file that would grow past SizeLimit is refused (EFBIG) instead of filling
// memory, and a lock belongs to the open file as the system's does.
//
// Either way reads, writes and syncs (a folder's sync too) are counted, each
// kind on its own and all together ("calls"). A test can make the n-th write,
// sync or read fail with an errno, or every one from the n-th on; run an
// action just before the n-th call of any kind (a crash test stops the process
// there); make the writes fail outright for a while; refuse to open a file for
// writing; or skip the syncs to keep long tests fast (the page cache survives
// the killing of a process).

namespace kostra::test {

class TestFileSystem : public FileSystem {
 public:
  enum class Backing { Disk, Memory };
  enum class Call { Read, Write, Sync };
  static constexpr uint64_t SizeLimit = uint64_t{16} << 20;  // of a file in memory

  explicit TestFileSystem(Backing backing = Backing::Disk) : backing_(backing) {}

  int open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int linkNew(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int remove(const std::filesystem::path& path) override;
  int syncFolder(const std::filesystem::path& folder) override;

  // ---- faults
  // The n-th (1-based, counted from now) call of this kind fails with osError.
  void failAt(Call kind, long n, int osError);
  // Every call of this kind from the n-th on fails.
  void failFrom(Call kind, long n, int osError);
  // No more faults and no action.
  void healed();
  // Runs before the n-th call of any kind, counted from now.
  void beforeCall(long n, std::function<void()> action);
  // While on, every write, sync, truncation, rename and folder sync fails
  // with EIO (reads and opening still work); nothing is counted for it.
  void failWrites(bool on) { failWrites_ = on; }
  void skipSyncs(bool on) { skipSyncs_ = on; }
  // Opening this file for writing is refused (EACCES), as for a read-only file.
  void makeReadOnly(const std::filesystem::path& p) { readOnly_.push_back(p); }
  long calls() const { return calls_; }
  long count(Call kind) const { return counts_[static_cast<int>(kind)]; }

  // ---- power cuts (on disk)
  // From now on what each file opened through this file system held at its
  // last sync is kept (as it was when first opened, before any sync), so
  // that a power cut can be played: pages written since are lost or kept,
  // each on its own. A folder's entries (names made, renamed, removed) count
  // as durable at once.
  void keepDurableStates(bool on) { keepDurable_ = on; }
  static constexpr uint64_t PageSize = 4096;
  struct UnsyncedPage {
    std::string path;
    uint64_t page;
  };
  // Every page that differs on disk from what its file held at its last sync.
  std::vector<UnsyncedPage> unsyncedPages() const;
  // Puts back on disk what each page `lost` names (by its index in
  // unsyncedPages()) held at its file's last sync; a file that loses all of
  // its unsynced pages gets back its size then as well.
  void losePages(const std::function<bool(size_t)>& lost);
  void noteSynced(const std::string& path);

  // ---- the files in memory
  void put(const std::filesystem::path& path, std::vector<uint8_t> bytes);
  // The file's bytes, nullptr when there is no such file.
  const std::vector<uint8_t>* find(const std::filesystem::path& path) const;
  // Every file, by path.
  std::map<std::string, std::vector<uint8_t>> snapshot() const;
  void clear() { files_.clear(); }
  // Runs before every write that no fault stops, with the path of the file written.
  std::function<void(const std::string& path)> beforeWrite;

  // ---- for the files
  // The errno the next call of this kind returns, 0 for none.
  int enter(Call kind);
  bool skippingSyncs() const { return skipSyncs_; }
  bool writesFail() const { return failWrites_; }

  struct Node {
    std::vector<uint8_t> bytes;
    const void* lockHolder = nullptr;
  };

 private:
  int openInMemory(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file);

  struct Rule {
    Call kind;
    long from, to;  // counts of that kind
    int osError;
  };
  Backing backing_;
  std::vector<Rule> rules_;
  long counts_[3] = {0, 0, 0};
  long calls_ = 0;
  long actionAt_ = 0;
  std::function<void()> action_;
  bool skipSyncs_ = false;
  bool failWrites_ = false;
  std::vector<std::filesystem::path> readOnly_;
  std::map<std::string, std::shared_ptr<Node>> files_;
  bool keepDurable_ = false;
  std::map<std::string, std::vector<uint8_t>> durable_;  // what each file held at its last sync
};

}  // namespace kostra::test
