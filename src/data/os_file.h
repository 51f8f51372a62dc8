#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// The operating-system file calls of the keyed-file layer, behind a small
// interface so that a test can put a file system of its own in between (one
// that fails the n-th write, sync or read, or stops the process there).
// Every call returns 0 or the errno value of the failure.

namespace kostra {

class OsFile {
 public:
  virtual ~OsFile() = default;  // closes the file
  // Reads up to n bytes; got < n only at the end of the file.
  virtual int read(uint64_t offset, void* buf, size_t n, size_t& got) = 0;
  // Writes all n bytes or fails.
  virtual int write(uint64_t offset, const void* buf, size_t n) = 0;
  virtual int sync() = 0;
  virtual int size(uint64_t& bytes) = 0;
  virtual int truncate(uint64_t bytes) = 0;
  // An exclusive lock for as long as the file stays open, without waiting:
  // EWOULDBLOCK when another open file (of any program) holds it.
  virtual int lock() = 0;
  // A lock taken and given up around each use of a file that several
  // programs append to in turn (the history): waits for it, shared or
  // exclusive. ENOTSUP for a file that cannot be locked so.
  virtual int waitForLock(bool shared) {
    (void)shared;
    return ENOTSUP;
  }
  virtual int unlock() { return ENOTSUP; }
};

// No mode follows a symbolic link where it makes a file.
enum class OpenMode {
  ReadWrite,  // an existing file
  ReadOnly,   // an existing file
  Create,     // read-write; made when missing, emptied when present
  CreateNew,  // read-write; made, and EEXIST when anything is there already
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<OsFile>& file) = 0;
  // Replaces `to` by `from` in one step.
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Gives the file `from` the name `to` as well, only when nothing is there:
  // EEXIST otherwise. (`from` may lose its name; the caller removes it.)
  // By default through the real system calls, as for a file system that
  // passes its calls on to them.
  virtual int linkNew(const std::filesystem::path& from, const std::filesystem::path& to);
  // ENOENT when there was nothing to remove.
  virtual int remove(const std::filesystem::path& path) = 0;
  // Makes the folder's entries (new and renamed files) durable.
  virtual int syncFolder(const std::filesystem::path& folder) = 0;
};

// What open() returns for a path that names a FIFO, a device, a directory or
// anything else that is not a regular file: the data layer uses none of them
// (a FIFO would leave it waiting for ever). Outside the range of errno.
inline constexpr int NotARegularFile = 1000;
// What an open gives when a save was cut short (a journal holds what it had
// changed) and the file cannot be written to finish it: the file cannot be
// read as it is. Counted as an access refused; its text names the cause.
inline constexpr int UnfinishedSave = 1001;
// strerror's text of an errno, and of NotARegularFile; EILSEQ, which the data
// layer gives for a file of ours whose bytes are not what they must be, as
// damage rather than as a character set's fault.
std::string osErrorText(int osError);

// A failing read or write in the middle of an operation, or content that
// cannot be right: the operation cannot go on.
struct IoFailure {
  int code;     // error number of the keyed-file layer
  int osError;  // errno, 0 when the content is wrong
  bool keys = false;  // a key file found damaged, or out of step with the records
  uint32_t recno = 0;  // a record a key names that is not there, when that is the fault
};

// The real one.
FileSystem& posixFileSystem();

// The loops of the real files' reads and writes, for code that holds a
// descriptor of its own (the history). readFully reads up to n bytes at the
// offset, fewer only at the end of the file (got says how many);
// writeFully writes all n.
int readFully(int fd, uint64_t offset, void* buf, size_t n, size_t& got);
int writeFully(int fd, uint64_t offset, const void* buf, size_t n);

}  // namespace kostra
