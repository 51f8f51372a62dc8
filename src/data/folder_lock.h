#pragma once
#include <filesystem>
#include <string>

// The locks that let programs share one data folder: any number of readers
// (the tools that only read) beside at most one writer (the program, or a
// tool that writes).
//
// They are open-file-description locks (fcntl F_OFD_*) on three bytes of the
// file KOSTRA.LCK beside the data files. What the file holds is only the
// line of the writer that has it (folder_writer.h), empty when none has. Such locks
// belong to the open file, so two runs in one process exclude each other as
// two programs do, and the network file systems that carry locks at all
// carry these (whole-file flock is not carried everywhere).
//
//   byte 0, the writer's lock: taken exclusive, without waiting, when a
//     writer opens its first data file and held until it has closed the
//     last one. A second writer is refused: error 32 "FILE IS ALREADY
//     LOCKED". (Each data file keeps its own lock as well, see os_file.h.)
//     Readers never take it.
//   byte 1, the change lock: a writer takes it exclusive for the whole of
//     each write that reaches the disk (a change's journal, record, header
//     and key files; a step's journal, every file and the key files; an
//     open that puts back an interrupted change, a rebuild, a close), and
//     waits for it as long as a reader holds it. A reader takes it shared
//     for the whole of its read of the files in place (folder_snapshot.h).
//     So a reader sees every file as a completed write left it, never half
//     of one, and the program never waits longer than one reader's read,
//     nor fails.
//   byte 2, the turnstile: a writer that finds readers in takes it
//     exclusive while it waits for them, and a reader takes it, waiting,
//     before it goes in and drops it at once. So readers that come after a
//     waiting writer wait for its write: a stream of readers cannot keep a
//     writer out.

namespace kostra {

class FolderLock {
 public:
  static constexpr const char* FileName = "KOSTRA.LCK";

  explicit FolderLock(std::filesystem::path folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // The writer's lock, counted: each call that returns 0 is matched by one
  // release(). 0, EWOULDBLOCK when another writer holds the folder, or the
  // errno of the lock file. On a read-only file system, where nobody can
  // write, it is 0 with no lock taken.
  int holdForWriting();
  void release();
  bool holdsForWriting() const { return writers_ > 0; }
  // The writer that holds the folder as its lock file names it ("process
  // 1234 (kostra), since 22:31 on 2027-01-03"), or "" when it names none
  // that still runs.
  std::string writerHolding() const;
  // The lock file is there but is no regular file (a link, a folder, a
  // device): why it cannot be held, to be named as such.
  bool isNotARegularFile() const;
  // The lock file is there, or the folder is, but this user may not write it
  // (a colleague's file, a folder of another owner): why a writer could not
  // hold the folder, to be named as such rather than as the data file's fault.
  bool refusedThisUser() const { return refused_; }

  // The folder cannot be written (a read-only mount, a colleague's folder):
  // the program looks and prints only. No lock is taken from now on, and
  // the files refuse every write with "READ-ONLY FOLDER" (keyed_file.h).
  void openReadOnly() { readOnly_ = unlocked_ = true; }
  bool readOnly() const { return readOnly_; }

  // The change lock, exclusive, waiting for readers; nested calls count.
  // 0 or an errno.
  int beginChange();
  void endChange();

  // The change lock, shared, waiting for a writer's change to complete.
  // 0 or an errno; 0 with no lock taken where there is no lock file and none
  // can be made (no writer has ever used the folder, or it is read-only).
  int beginRead();
  void endRead();

 private:
  int openForWriting();
  void sayWhoWrites(const std::string& line);
  std::filesystem::path path_;
  int fd_ = -1;
  bool writable_ = false;
  int writers_ = 0;
  int changes_ = 0;
  bool reading_ = false;
  bool turnstile_ = true;  // the lock file is open for writing: the turnstile can be taken
  bool unlocked_ = false;  // a read-only file system: no lock needed
  bool readOnly_ = false;
  bool refused_ = false;  // the last open for writing was refused by permissions
};

// Holds the change lock for a scope; `rc` says whether it could.
class ChangeLock {
 public:
  explicit ChangeLock(FolderLock* lock) : lock_(lock) {
    if (lock_ && (rc = lock_->beginChange()) != 0) lock_ = nullptr;
  }
  ~ChangeLock() {
    if (lock_) lock_->endChange();
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  int rc = 0;

 private:
  FolderLock* lock_;
};

}  // namespace kostra
