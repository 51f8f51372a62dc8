#include "platform/printer/file_printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

namespace kostra {

namespace {

class FileJob : public PrintJob {
 public:
  // `readerLimit`: the descriptor is a FIFO's or a socket's, left
  // non-blocking, and its reader may take nothing for that long at most.
  FileJob(int fd, std::filesystem::path path, PrinterLog log, std::optional<std::chrono::milliseconds> readerLimit)
      : fd_(fd), path_(std::move(path)), log_(std::move(log)), readerLimit_(readerLimit) {
    termios raw;
    if (::isatty(fd_) && ::tcgetattr(fd_, &raw) == 0) {
      saved_ = raw;
      ::cfmakeraw(&raw);
      if (::tcsetattr(fd_, TCSANOW, &raw) != 0) saved_.reset();
    }
  }
  ~FileJob() override { close(); }

  void write(std::string_view bytes) override {
    if (fd_ < 0 || failed_) return;
    if (!readerLimit_) {
      if (!writeAll(fd_, bytes)) fail("cannot write " + path_.string() + ": " + systemError());
      return;
    }
    switch (writeWithin(fd_, bytes, *readerLimit_)) {
      case Written::All: return;
      case Written::TimedOut:
        fail("the reader of " + path_.string() + " took nothing of the report for " + spoken(*readerLimit_));
        return;
      case Written::Failed: fail("cannot write " + path_.string() + ": " + systemError()); return;
    }
  }

  void close() override {
    if (fd_ < 0) return;
    if (saved_) {
      ::tcdrain(fd_);
      ::tcsetattr(fd_, TCSANOW, &*saved_);
    }
    if (::close(fd_) != 0 && !failed_) log_.failure("cannot write " + path_.string() + ": " + systemError());
    fd_ = -1;
  }

  PrintOutcome outcome() const override {
    return outcomeOf(PrintOutcome::Kind::File, log_.shown(path_), log_);
  }

 private:
  void fail(const std::string& message) {
    failed_ = true;
    log_.failure(message);
  }

  int fd_;
  std::filesystem::path path_;
  PrinterLog log_;
  std::optional<termios> saved_;  // a terminal's mode before the report
  std::optional<std::chrono::milliseconds> readerLimit_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<PrintJob> FilePrinter::open(std::string_view, int) {
  PrinterLog log = log_.forJob();
  // Opened without waiting, so a pipe with no reader fails at once instead of
  // hanging the program. Writes to a file or a device then wait as usual;
  // a FIFO's reader gets the time limit to take each part of the report.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    log.failure("cannot open " + path_.string() + ": " + systemError());
    return std::make_unique<DiscardingJob>(log);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    return std::make_unique<FileJob>(fd, path_, log, limit_);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<FileJob>(fd, path_, log, std::nullopt);
}

}  // namespace kostra
