/*
 * Carries the data layer's file calls to the operating system. posixFileSystem() hands out one
 * shared object, whose open() lets only regular files through and wraps the descriptor in a
 * PosixFile that closes it when destroyed. Reads and writes run through two loops that pass an
 * explicit offset, so the descriptor's own position plays no part. A lock lasts until unlock() or
 * until the file is closed.
 */
#include "data/os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kostra {

int readFully(int fd, uint64_t offset, void* buf, size_t n, size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buf);
  while (got < n) {
    // pread may give less than asked: with n 100 and 60 bytes read, the next turn asks for 40 at
    // offset + 60.
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The end of the file is a success with got below n, so callers must compare the two.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return 0;
}

int writeFully(int fd, uint64_t offset, const void* buf, size_t n) {
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // No progress and no errno: given as a full disk, since trying again could loop for ever.
    if (r == 0) return ENOSPC;
    done += static_cast<size_t>(r);
  }
  return 0;
}

namespace {

class PosixFile : public OsFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  int read(uint64_t offset, void* buf, size_t n, size_t& got) override { return readFully(fd_, offset, buf, n, got); }

  int write(uint64_t offset, const void* buf, size_t n) override { return writeFully(fd_, offset, buf, n); }

  int sync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }

  int size(uint64_t& bytes) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    bytes = static_cast<uint64_t>(st.st_size);
    return 0;
  }

  int truncate(uint64_t bytes) override {
    while (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  // flock belongs to the open file, so a second open in the same program
  // conflicts as a second program would.
  int lock() override {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
    }
    return 0;
  }

  int waitForLock(bool shared) override {
    while (::flock(fd_, shared ? LOCK_SH : LOCK_EX) != 0)
      if (errno != EINTR) return errno;
    return 0;
  }

  int unlock() override { return ::flock(fd_, LOCK_UN) == 0 ? 0 : errno; }

 private:
  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  int open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) override {
    // A flock belongs to the open file, so a descriptor inherited through exec would keep it held
    // after this program closed its own.
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::ReadWrite: flags |= O_RDWR; break;
      case OpenMode::ReadOnly: flags |= O_RDONLY; break;
      case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
      case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    int fd;
    do {
      // Not waiting for a writer, should it be a FIFO.
      fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat st {};
    // Asked of the descriptor, not the path, so the file tested is the one opened; rc keeps errno
    // before close can change it.
    int rc = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : NotARegularFile;
    if (rc) {
      ::close(fd);
      return rc;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Set on success alone: RecordStore::open passes the same pointer again after a refused
    // read-write open.
    file = std::make_unique<PosixFile>(fd);
    return 0;
  }

  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int linkNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::link(from.c_str(), to.c_str()) == 0) return 0;
    // EEXIST returns here, and RecordStore::create then opens the file that took the name. Only
    // errors that can mean links are unsupported go on to the move.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    // A file system without hard links: moved instead, still never over a file.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  }

  int remove(const std::filesystem::path& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  int syncFolder(const std::filesystem::path& folder) override {
    // The parent path of a bare file name is empty and stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
  }
};

}  // namespace

int FileSystem::linkNew(const std::filesystem::path& from, const std::filesystem::path& to) {
  return posixFileSystem().linkNew(from, to);
}

std::string osErrorText(int osError) {
  // The layer's own codes lie outside errno, so strerror has no text for them.
  if (osError == NotARegularFile) return "not a regular file";
  if (osError == UnfinishedSave) return "a save cut short must be finished in it, and it cannot be written";
  if (osError == EILSEQ) return "its bytes are damaged";
  return std::strerror(osError);
}

FileSystem& posixFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace kostra
