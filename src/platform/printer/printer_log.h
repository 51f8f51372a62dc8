#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error_log.h"
#include "platform/platform.h"

namespace kostra {

// Where a printer destination reports what went wrong: the error log of the
// data folder. Reports never show printer errors, so this is the only trace.
class PrinterLog {
 public:
  PrinterLog(std::filesystem::path folder, Clock& clock) : folder_(std::move(folder)), clock_(&clock) {}
  void failure(std::string_view what) const {
    appendToErrorLog(folder_, "Printer: " + std::string(what), clock_->now());
  }
  const std::filesystem::path& folder() const { return folder_; }
  Clock& clock() const { return *clock_; }

 private:
  std::filesystem::path folder_;
  Clock* clock_;
};

// A job whose destination could not be opened: the report runs on and its
// bytes go nowhere.
class DiscardingJob : public PrintJob {
 public:
  void write(std::string_view) override {}
  void close() override {}
};

// Writes all bytes to a descriptor, through interrupted and partial writes.
// False with errno set when the descriptor fails.
bool writeAll(int fd, std::string_view bytes);

// The text of errno, for the log.
std::string systemError();

}  // namespace kostra
