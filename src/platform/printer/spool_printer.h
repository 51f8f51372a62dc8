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
// named by date, time and the report's title: 20260307-093000-NAMLST.prn and
// .pdf (the title is the report name unless nameFilesBy says otherwise); a
// second report of the same title in the same second gets -2, then -3, ...
// The files are made new, never through a link or over a file already there.
class SpoolPrinter : public Printer {
 public:
  SpoolPrinter(std::filesystem::path folder, SpoolFiles files, PrinterLog log)
      : folder_(std::move(folder)), files_(files), log_(std::move(log)) {}
  std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) override;
  void nameFilesBy(FileTitles titles) override { titles_ = std::move(titles); }
  const std::filesystem::path& folder() const { return folder_; }
  SpoolFiles files() const { return files_; }

 private:
  std::filesystem::path folder_;
  SpoolFiles files_;
  PrinterLog log_;
  FileTitles titles_;
};

// Writes every report's PDF to one file, which each report replaces whole:
// the PDF is drawn into a new file beside it, then renamed over it (so a link
// planted at the name is replaced, not followed).
class PdfFilePrinter : public Printer {
 public:
  PdfFilePrinter(std::filesystem::path file, PrinterLog log) : file_(std::move(file)), log_(std::move(log)) {}
  std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) override;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  PrinterLog log_;
};

// The file name of a report without its extension, before any -2 suffix.
std::string spoolBaseName(const DateTime& when, std::string_view title);

}  // namespace kostra
