/*
 * Helpers shared by the printer jobs: a complete write, the text of errno, and paths shortened for
 * display.
 */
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
    // A short write is normal on pipes and devices; the loop goes on with what is left.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string systemError() { return std::strerror(errno); }

std::string PrinterLog::shown(const std::filesystem::path& path) const {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return path.string();
  const std::filesystem::path relative = full.lexically_relative(std::filesystem::absolute(folder_, ec).lexically_normal());
  // With the folder /data, /data/PRINTOUT/a.pdf shows as PRINTOUT/a.pdf, while /tmp/a.pdf would
  // start with ".." and is shown in full.
  if (ec || relative.empty() || *relative.begin() == "..") return full.string();
  return relative.string();
}

}  // namespace kostra
