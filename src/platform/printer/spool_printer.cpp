#include "platform/printer/spool_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/printer/pdf_renderer.h"

namespace kostra {

namespace {

constexpr int MaxSameName = 9999;

class SpoolJob : public PrintJob {
 public:
  SpoolJob(std::filesystem::path base, int prnFd, int pageLength, std::string title, PrinterLog log)
      : base_(std::move(base)), prnFd_(prnFd), pageLength_(pageLength), title_(std::move(title)),
        log_(std::move(log)) {}
  ~SpoolJob() override { close(); }

  void write(std::string_view bytes) override {
    if (closed_) return;
    stream_.append(bytes);
    if (prnFd_ >= 0 && !writeAll(prnFd_, bytes)) {
      log_.failure("cannot write " + path(".prn").string() + ": " + systemError());
      ::close(prnFd_);
      prnFd_ = -1;
    }
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    if (prnFd_ >= 0 && ::close(prnFd_) != 0)
      log_.failure("cannot write " + path(".prn").string() + ": " + systemError());
    prnFd_ = -1;
    std::string error = renderPdf(stream_, pageLength_, path(".pdf"), title_);
    if (!error.empty()) {
      log_.failure("cannot write " + path(".pdf").string() + ": " + error);
      std::error_code ignored;
      std::filesystem::remove(path(".pdf"), ignored);
    }
  }

 private:
  std::filesystem::path path(const char* extension) const {
    std::filesystem::path p = base_;
    p += extension;
    return p;
  }

  std::filesystem::path base_;
  int prnFd_;  // the .prn as it is written; -1 for a PDF alone
  int pageLength_;
  std::string title_;
  PrinterLog log_;
  std::string stream_;
  bool closed_ = false;
};

// A report name as part of a file name: letters, digits, - and _ only.
std::string fileSafe(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out.push_back(safe ? c : '_');
  }
  return out.empty() ? "REPORT" : out;
}

}  // namespace

std::string spoolBaseName(const DateTime& when, std::string_view reportName) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-", when.year % 10000, when.month % 100,
                when.day % 100, when.hour % 100, when.minute % 100, when.second % 100);
  return stamp + fileSafe(reportName);
}

std::unique_ptr<PrintJob> SpoolPrinter::open(std::string_view reportName, int pageLength) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) {
    log_.failure("cannot make the folder " + folder_.string() + ": " + ec.message());
    return std::make_unique<DiscardingJob>();
  }
  // The first free name is taken by creating its file, so no two reports
  // ever share one.
  const std::string name = spoolBaseName(log_.clock().now(), reportName);
  const char* reserved = files_ == SpoolFiles::RawAndPdf ? ".prn" : ".pdf";
  for (int n = 1; n <= MaxSameName; ++n) {
    std::filesystem::path base = folder_ / (n == 1 ? name : name + "-" + std::to_string(n));
    std::filesystem::path pdf = base;
    pdf += ".pdf";
    if (files_ == SpoolFiles::RawAndPdf && std::filesystem::exists(pdf, ec)) continue;
    std::filesystem::path file = base;
    file += reserved;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      log_.failure("cannot create " + file.string() + ": " + systemError());
      return std::make_unique<DiscardingJob>();
    }
    if (files_ == SpoolFiles::PdfOnly) {
      ::close(fd);  // the PDF is drawn when the report closes
      fd = -1;
    }
    return std::make_unique<SpoolJob>(base, fd, pageLength, std::string(reportName), log_);
  }
  log_.failure("no free file name for " + (folder_ / name).string());
  return std::make_unique<DiscardingJob>();
}

}  // namespace kostra
