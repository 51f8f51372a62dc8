#pragma once
#include <chrono>
#include <filesystem>

#include "platform/platform.h"
#include "platform/printer/printer_log.h"
#include "platform/printer/timed_write.h"

namespace kostra {

// Appends the raw bytes of every report to one file or device. A terminal
// device is switched to raw mode while a report prints, so its bytes reach
// the printer unchanged. A FIFO (or socket) whose reader takes nothing of the
// report for the time limit fails the print instead of holding the program.
class FilePrinter : public Printer {
 public:
  FilePrinter(std::filesystem::path path, PrinterLog log, std::chrono::milliseconds limit = ReaderTimeLimit)
      : path_(std::move(path)), log_(std::move(log)), limit_(limit) {}
  std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  PrinterLog log_;
  std::chrono::milliseconds limit_;
};

}  // namespace kostra
