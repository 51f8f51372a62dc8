#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error_log.h"
#include "platform/platform.h"

namespace kostra {

// Where a printer destination reports what went wrong: the error log of the
// data folder, which says how; the screens only say that it failed. Each job
// keeps a copy of its own, which remembers whether it logged a failure.
class PrinterLog {
 public:
  PrinterLog(std::filesystem::path folder, Clock& clock) : folder_(std::move(folder)), clock_(&clock) {}
  void failure(std::string_view what) {
    failed_ = true;
    appendToErrorLog(folder_, "Printer: " + std::string(what), clock_->now());
  }
  bool failed() const { return failed_; }
  // A copy for a new job: nothing failed yet.
  PrinterLog forJob() const {
    PrinterLog log = *this;
    log.failed_ = false;
    return log;
  }
  const std::filesystem::path& folder() const { return folder_; }
  Clock& clock() const { return *clock_; }
  // A path as the user reads it: from the data folder when it lies there.
  std::string shown(const std::filesystem::path& path) const;

 private:
  std::filesystem::path folder_;
  Clock* clock_;
  bool failed_ = false;
};

inline PrintOutcome outcomeOf(PrintOutcome::Kind kind, std::string where, bool failed) {
  PrintOutcome o;
  o.kind = kind;
  o.where = std::move(where);
  o.failed = failed;
  return o;
}

// A job whose destination could not be opened: the report runs on and its
// bytes go nowhere.
class DiscardingJob : public PrintJob {
 public:
  void write(std::string_view) override {}
  void close() override {}
  PrintOutcome outcome() const override { return outcomeOf(PrintOutcome::Kind::Unknown, {}, true); }
};

// Writes all bytes to a descriptor, through interrupted and partial writes.
// False with errno set when the descriptor fails.
bool writeAll(int fd, std::string_view bytes);

// The text of errno, for the log.
std::string systemError();

}  // namespace kostra
