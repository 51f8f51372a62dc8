#pragma once
#include <filesystem>

#include "platform/platform.h"
#include "platform/printer/printer_log.h"

namespace kostra {

// Appends the raw bytes of every report to one file or device. A terminal
// device is switched to raw mode while a report prints, so its bytes reach
// the printer unchanged.
class FilePrinter : public Printer {
 public:
  FilePrinter(std::filesystem::path path, PrinterLog log) : path_(std::move(path)), log_(std::move(log)) {}
  std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  PrinterLog log_;
};

}  // namespace kostra
