/*
 * Writes bytes to a path or to standard output and builds JSON strings. writeOutput chooses by
 * stat: a path that exists and is not a regular file goes to writeDirectly, while everything else,
 * a missing path included, goes through a partial file named after the process id. Both ways keep
 * errno before close or unlink can change it, and hand it to failed, which throws it as a
 * ToolError.
 */
#include "app/tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/tools/tool_error.h"
#include "platform/printer/printer_log.h"

namespace kostra::tools {
namespace {

[[noreturn]] void failed(const std::filesystem::path& path, int error) {
  throw ToolError("cannot write " + path.string() + ": " + std::strerror(error));
}

void writeDirectly(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) failed(path, errno);
  const bool ok = writeAll(fd, bytes);
  const int error = errno;
  if (::close(fd) != 0 && ok) failed(path, errno);
  if (!ok) failed(path, error);
}

}  // namespace

void writeOutput(const std::filesystem::path& path, std::string_view bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return writeDirectly(path, bytes);

  std::filesystem::path partial = path;
  partial += ".partial-" + std::to_string(::getpid());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) failed(path, errno);
  // fsync comes before the rename, so the path is not switched to bytes that may not have reached
  // the disk.
  bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(partial.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(partial.c_str());
    failed(path, error);
  }
}

void writeStandardOutput(std::string_view bytes) {
  if (!writeAll(STDOUT_FILENO, bytes)) failed("standard output", errno);
}

std::string jsonText(const std::string& utf8) {
  std::string out = "\"";
  for (const unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace kostra::tools
