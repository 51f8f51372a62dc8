#pragma once
#include <filesystem>

#include "platform/platform.h"
#include "platform/printer/printer_log.h"

namespace kostra {

enum class SpoolFiles {
  RawAndPdf,  // the raw printer bytes (.prn) and their PDF rendering (.pdf)
  PdfOnly,
};

// Writes each report as files of its own in a folder (made when missing),
// named by date, time and report: 20260307-093000-NAMLST.prn and .pdf; a
// second report of the same name in the same second gets -2, then -3, ...
class SpoolPrinter : public Printer {
 public:
  SpoolPrinter(std::filesystem::path folder, SpoolFiles files, PrinterLog log)
      : folder_(std::move(folder)), files_(files), log_(std::move(log)) {}
  std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) override;
  const std::filesystem::path& folder() const { return folder_; }
  SpoolFiles files() const { return files_; }

 private:
  std::filesystem::path folder_;
  SpoolFiles files_;
  PrinterLog log_;
};

// The file name of a report without its extension, before any -2 suffix.
std::string spoolBaseName(const DateTime& when, std::string_view reportName);

}  // namespace kostra
