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
    if (!appendToErrorLog(folder_, "Printer: " + std::string(what), clock_->now()) && unlogged_.empty())
      unlogged_ = what;
  }
  bool failed() const { return failed_; }
  // The first failure the error log could not take (a read-only folder), so
  // that the screen says it itself; empty when none.
  const std::string& unlogged() const { return unlogged_; }
  // A copy for a new job: nothing failed yet.
  PrinterLog forJob() const {
    PrinterLog log = *this;
    log.failed_ = false;
    log.unlogged_.clear();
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
  std::string unlogged_;
};

inline PrintOutcome outcomeOf(PrintOutcome::Kind kind, std::string where, const PrinterLog& log) {
  PrintOutcome o;
  o.kind = kind;
  o.where = std::move(where);
  o.failed = log.failed();
  o.unlogged = log.unlogged();
  return o;
}

// A job whose destination could not be opened (the log says why): the
// report runs on and its bytes go nowhere.
class DiscardingJob : public PrintJob {
 public:
  DiscardingJob() = default;
  explicit DiscardingJob(const PrinterLog& log) : unlogged_(log.unlogged()) {}
  void write(std::string_view) override {}
  void close() override {}
  PrintOutcome outcome() const override {
    PrintOutcome o;
    o.failed = true;
    o.unlogged = unlogged_;
    return o;
  }

 private:
  std::string unlogged_;
};

// Writes all bytes to a descriptor, through interrupted and partial writes.
// False with errno set when the descriptor fails.
bool writeAll(int fd, std::string_view bytes);

// The text of errno, for the log.
std::string systemError();

}  // namespace kostra
