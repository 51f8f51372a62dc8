/*
 * Gathers output by changing what one descriptor number refers to: begin() points it at a memory
 * file, end() points it back at the terminal and copies the bytes out. Writers keep the same
 * number, so a buffered one must flush before end() to be in the batch.
 */
#include "platform/terminal/output_batch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kostra {

namespace {

void writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t w = ::write(fd, bytes, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    size -= static_cast<size_t>(w);
  }
}

}  // namespace

OutputBatch::OutputBatch(int terminalFd) : terminal_(terminalFd) {
  fd_ = fcntl(terminalFd, F_DUPFD_CLOEXEC, 3);
  memory_ = memfd_create("kostra-screen", MFD_CLOEXEC);
}

OutputBatch::~OutputBatch() {
  if (memory_ >= 0) ::close(memory_);
}

void OutputBatch::begin() {
  if (memory_ < 0 || fd_ < 0 || gathering_) return;
  // If a step fails, gathering_ stays false: writes still reach the terminal and end() does
  // nothing.
  if (ftruncate(memory_, 0) != 0 || lseek(memory_, 0, SEEK_SET) != 0 || dup2(memory_, fd_) < 0) return;
  gathering_ = true;
}

void OutputBatch::end() {
  if (!gathering_) return;
  gathering_ = false;
  dup2(terminal_, fd_);  // the writers' descriptor is the terminal again
  const off_t size = lseek(memory_, 0, SEEK_END);
  if (size <= 0) return;
  std::vector<char> bytes(static_cast<size_t>(size));
  ssize_t got = pread(memory_, bytes.data(), bytes.size(), 0);
  if (got > 0) writeAll(terminal_, bytes.data(), static_cast<size_t>(got));
}

}  // namespace kostra
