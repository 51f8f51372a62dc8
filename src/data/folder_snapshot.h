#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/os_file.h"

// A reader's view of a data folder at one moment: the data files with their
// key files and journals as the last completed write left them, served as a
// file system of its own to data files opened for reading.
//
// The files are read in place. take() takes the folder's change lock shared
// (folder_lock.h) and the view keeps it until it is released or destroyed:
// while it is held no write reaches the folder, so every read of the view
// sees the same moment, and it costs what the reader reads, whatever the
// size of the folder. A writer waits for the reader's own read, never longer
// (a waiting writer keeps new readers out, folder_lock.h).
//
// Nothing the data layer writes on opening reaches the disk: a change that a
// crash interrupted is put back in the view, and key files that were not left
// clean for their data file's change count (a writer stopped before it could
// write them) are built again in the view from the records. Those writes are
// kept in memory, a page at a time, over the file's bytes on disk: only the
// pages written are held. Locks of the files are granted at once, as nobody
// else sees the view.

namespace kostra {

class FolderLock;

class FolderSnapshot : public FileSystem {
 public:
  struct Overlay;
  FolderSnapshot() = default;
  FolderSnapshot(const FolderSnapshot&) = delete;
  FolderSnapshot& operator=(const FolderSnapshot&) = delete;
  ~FolderSnapshot() override { release(); }

  // Takes the lock's shared change lock and serves these files of the
  // folder (those that are there) as they are at this moment: 0 or the
  // errno of the lock. The files themselves are opened as they are used.
  int take(const std::filesystem::path& folder, const std::vector<std::string>& names, FolderLock& lock);
  // What else the reader reads at the same moment as the files, while the
  // lock is held (the history's latest batches, history.h): run by each
  // take() once the lock is had. None by default.
  void alsoAtTheMoment(std::function<void()> read) { alsoAtTheMoment_ = std::move(read); }
  // Lets writers go on: the view's files must not be read after it.
  void release();

  int open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int linkNew(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int remove(const std::filesystem::path& path) override;
  int syncFolder(const std::filesystem::path&) override { return 0; }

  // Bytes held in memory for the view's own writes, for the tests.
  size_t bytes() const;

 private:
  struct Entry {
    std::shared_ptr<Overlay> file;  // null: not there (removed, or never was)
    int error = 0;                   // the file is there but cannot be opened
  };
  Entry& entry(const std::string& path);
  std::map<std::string, Entry> files_;
  std::vector<std::string> served_;
  FolderLock* lock_ = nullptr;
  std::function<void()> alsoAtTheMoment_;
};

}  // namespace kostra
