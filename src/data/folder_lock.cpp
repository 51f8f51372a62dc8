#include "data/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "data/folder_writer.h"
#include "data/os_file.h"

namespace kostra {
namespace {

constexpr off_t WriterByte = 0;
constexpr off_t ChangeByte = 1;
constexpr off_t TurnstileByte = 2;

// One byte's lock of the open file: F_WRLCK, F_RDLCK or F_UNLCK.
int lockByte(int fd, off_t at, short type, bool wait) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = at;
  l.l_len = 1;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) != 0) {
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
  }
  return 0;
}

// Opens the lock file, refusing anything but a regular file (a FIFO would
// leave the open waiting; a link is never followed, and is refused as what it
// is rather than as a path not found).
int openLockFile(const std::filesystem::path& path, int flags, int& fd) {
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ELOOP ? NotARegularFile : errno;
  struct stat st {};
  const int rc = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : NotARegularFile;
  if (rc) {
    ::close(fd);
    fd = -1;
  }
  return rc;
}

}  // namespace

FolderLock::FolderLock(std::filesystem::path folder)
    : path_((folder.empty() ? std::filesystem::path(".") : std::move(folder)) / FileName) {}

bool FolderLock::isNotARegularFile() const {
  std::error_code ec;
  const std::filesystem::file_status s = std::filesystem::symlink_status(path_, ec);
  return !ec && std::filesystem::exists(s) && !std::filesystem::is_regular_file(s);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // every lock of this open file goes with it
}

int FolderLock::openForWriting() {
  if (readOnly_) return 0;
  if (fd_ >= 0 && writable_) return 0;
  int fd = -1;
  int rc = openLockFile(path_, O_RDWR | O_CREAT, fd);
  if (rc == EROFS) {
    unlocked_ = true;
    return 0;
  }
  refused_ = rc == EACCES || rc == EPERM;
  if (rc) return rc;
  if (fd_ >= 0) ::close(fd_);  // only a reader's shared lock was on it, and none is held now
  fd_ = fd;
  writable_ = true;
  return 0;
}

int FolderLock::holdForWriting() {
  if (writers_ > 0) {
    ++writers_;
    return 0;
  }
  if (reading_) return EWOULDBLOCK;  // a copy under way is not to be mixed with writes
  if (int rc = openForWriting()) return rc;
  if (!unlocked_) {
    if (int rc = lockByte(fd_, WriterByte, F_WRLCK, false)) return rc;
    sayWhoWrites(writerLine(thisWriter()));
  }
  writers_ = 1;
  return 0;
}

void FolderLock::release() {
  if (writers_ == 0 || --writers_ > 0) return;
  if (unlocked_) return;
  sayWhoWrites("");
  lockByte(fd_, WriterByte, F_UNLCK, false);
}

// Only the holder of the writer's lock writes the line, so no two write it
// at once. It is a courtesy to the writers refused: a failure to write it
// takes nothing from the lock.
void FolderLock::sayWhoWrites(const std::string& line) {
  if (!line.empty() && ::pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) return;
  if (::ftruncate(fd_, static_cast<off_t>(line.size())) != 0) return;
}

std::string FolderLock::writerHolding() const {
  int fd = -1;
  if (openLockFile(path_, O_RDONLY, fd)) return "";
  char text[256];
  ssize_t got;
  do {
    got = ::pread(fd, text, sizeof text - 1, 0);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return "";
  const std::optional<FolderWriter> w = liveWriter(std::string(text, static_cast<size_t>(got)));
  return w ? describeWriter(*w) : "";
}

int FolderLock::beginChange() {
  if (changes_ > 0) {
    ++changes_;
    return 0;
  }
  int rc = openForWriting();
  // No folder: nothing there for a reader to see, and the write will say so.
  if (rc == ENOENT) rc = 0;
  if (rc) return rc;
  if (fd_ >= 0 && !unlocked_) {
    rc = lockByte(fd_, ChangeByte, F_WRLCK, false);
    if (rc == EWOULDBLOCK) {
      // Readers are in: wait in the turnstile, so that no new one comes in
      // meanwhile and the wait is for those already reading.
      if ((rc = lockByte(fd_, TurnstileByte, F_WRLCK, true))) return rc;
      rc = lockByte(fd_, ChangeByte, F_WRLCK, true);
      lockByte(fd_, TurnstileByte, F_UNLCK, false);
    }
    if (rc) return rc;
  }
  changes_ = 1;
  return 0;
}

void FolderLock::endChange() {
  if (changes_ == 0 || --changes_ > 0) return;
  if (fd_ >= 0 && !unlocked_) lockByte(fd_, ChangeByte, F_UNLCK, false);
}

int FolderLock::beginRead() {
  if (reading_ || changes_ > 0 || readOnly_) return 0;
  if (fd_ < 0) {
    int rc = openLockFile(path_, O_RDWR | O_CREAT, fd_);
    turnstile_ = rc == 0;
    if (rc == EACCES || rc == EROFS || rc == EPERM) rc = openLockFile(path_, O_RDONLY, fd_);
    if (rc == ENOENT) {
      // No writer made it (each makes it before its first write), and it
      // cannot be made here: nothing changes the folder.
      unlocked_ = true;
      return 0;
    }
    if (rc) return rc;
  }
  if (unlocked_) return 0;
  // Through the turnstile, where a writer waiting for the readers before
  // stands (a lock file open only for reading cannot take it: such a reader
  // goes straight in).
  if (turnstile_)
    if (int rc = lockByte(fd_, TurnstileByte, F_WRLCK, true)) return rc;
  const int rc = lockByte(fd_, ChangeByte, F_RDLCK, true);
  if (turnstile_) lockByte(fd_, TurnstileByte, F_UNLCK, false);
  if (rc) return rc;
  reading_ = true;
  return 0;
}

void FolderLock::endRead() {
  if (!reading_) return;
  reading_ = false;
  lockByte(fd_, ChangeByte, F_UNLCK, false);
}

}  // namespace kostra
