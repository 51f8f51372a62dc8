#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/printer/printer_log.h"
#include "platform/printer/timed_write.h"

namespace kostra {

// Starts a command for every report and gives it the bytes on its standard
// input. The command runs without a shell: its name and arguments are the
// words of the destination, split on blanks, passed as they are (no quoting,
// no variables, no redirection). Its output is discarded; a command that
// cannot start, stops reading or ends with a failure is logged, and the
// report goes on. A command that takes nothing of the report, or does not
// end after it, for the time limit is ended, so it never holds the program.
class PipePrinter : public Printer {
 public:
  static constexpr std::chrono::milliseconds DefaultLimit = ReaderTimeLimit;

  PipePrinter(std::vector<std::string> command, PrinterLog log, std::chrono::milliseconds limit = DefaultLimit)
      : command_(std::move(command)), log_(std::move(log)), limit_(limit) {}
  std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) override;
  const std::vector<std::string>& command() const { return command_; }

 private:
  std::vector<std::string> command_;
  PrinterLog log_;
  std::chrono::milliseconds limit_;
};

// The words of a command line, split on blanks and tabs.
std::vector<std::string> splitCommand(std::string_view line);

}  // namespace kostra
