#include "platform/printer/printer_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kostra {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string systemError() { return std::strerror(errno); }

}  // namespace kostra
