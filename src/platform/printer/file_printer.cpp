#include "platform/printer/file_printer.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

namespace kostra {

namespace {

class FileJob : public PrintJob {
 public:
  FileJob(int fd, std::filesystem::path path, PrinterLog log)
      : fd_(fd), path_(std::move(path)), log_(std::move(log)) {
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
    if (!writeAll(fd_, bytes)) {
      failed_ = true;
      log_.failure("cannot write " + path_.string() + ": " + systemError());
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
    return outcomeOf(PrintOutcome::Kind::File, log_.shown(path_), log_.failed());
  }

 private:
  int fd_;
  std::filesystem::path path_;
  PrinterLog log_;
  std::optional<termios> saved_;  // a terminal's mode before the report
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<PrintJob> FilePrinter::open(std::string_view, int) {
  PrinterLog log = log_.forJob();
  // Opened without waiting, so a pipe with no reader fails at once instead of
  // hanging the program; the writes then wait as usual.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    log.failure("cannot open " + path_.string() + ": " + systemError());
    return std::make_unique<DiscardingJob>();
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<FileJob>(fd, path_, log);
}

}  // namespace kostra
