#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/os_file.h"

// A reader's own copy of a data folder: the data files with their key files
// and journals, read into memory at one moment while no write is under way
// (under the folder's change lock, shared: folder_lock.h), and then served as
// a file system of its own to data files opened for reading.
//
// The copy holds only what completed writes left on disk: never a writer's
// block cache or a header it has not written yet. What the data layer does
// on opening happens in the copy and never reaches the disk: a change that a
// crash interrupted is put back there, and key files that were not left clean
// for their data file's change count (a writer is changing them, or it
// stopped before it could write them) are built again there from the
// records, read in record-number order. Locks are granted at once, as nobody
// else sees the copy.

namespace kostra {

class FolderLock;

class FolderSnapshot : public FileSystem {
 public:
  // Copies the files of these names in the folder (those that are there)
  // while holding the lock's shared change lock: 0 or the errno of the lock.
  int take(const std::filesystem::path& folder, const std::vector<std::string>& names, FolderLock& lock);
  // What else the reader reads at the same moment as the copy, while the
  // lock is still held (the history's latest batches, history.h): run by
  // each take() after the files are copied. None by default.
  void alsoAtTheMoment(std::function<void()> read) { alsoAtTheMoment_ = std::move(read); }

  int open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int linkNew(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int remove(const std::filesystem::path& path) override;
  int syncFolder(const std::filesystem::path&) override { return 0; }

  // Bytes copied, for the tests.
  size_t bytes() const;

 private:
  struct Entry {
    std::shared_ptr<std::vector<uint8_t>> bytes;  // null: the file could not be copied (error)
    int error = 0;
  };
  void copy(const std::filesystem::path& path);
  std::map<std::string, Entry> files_;
  std::function<void()> alsoAtTheMoment_;
};

}  // namespace kostra
