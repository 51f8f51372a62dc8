#include "platform/printer/spool_printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/printer/pdf_renderer.h"

namespace kostra {

namespace {

constexpr int MaxSameName = 9999;

std::filesystem::path withExtension(std::filesystem::path base, const char* extension) {
  base += extension;
  return base;
}

// Creates a file that was not there: never through a link, never over a file.
int createNew(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The files of one report. The raw bytes go to the .prn as they come; the
// PDF is drawn from them when the report closes, into a descriptor opened
// with the .prn, and renamed to its place when it was drawn elsewhere.
struct SpoolFilesOfJob {
  std::filesystem::path prn;  // empty without one
  int prnFd = -1;
  std::filesystem::path pdf;  // where the PDF ends up
  int pdfFd = -1;
  std::filesystem::path pdfDrawnAt;  // the file behind pdfFd
};

class SpoolJob : public PrintJob {
 public:
  SpoolJob(SpoolFilesOfJob files, int pageLength, std::string title, PrinterLog log)
      : files_(std::move(files)), pageLength_(pageLength), title_(std::move(title)), log_(std::move(log)) {}
  ~SpoolJob() override { close(); }

  void write(std::string_view bytes) override {
    if (closed_) return;
    stream_.append(bytes);
    if (files_.prnFd >= 0 && !writeAll(files_.prnFd, bytes)) {
      log_.failure("cannot write " + files_.prn.string() + ": " + systemError());
      ::close(files_.prnFd);
      files_.prnFd = -1;
    }
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    if (files_.prnFd >= 0 && ::close(files_.prnFd) != 0)
      log_.failure("cannot write " + files_.prn.string() + ": " + systemError());
    files_.prnFd = -1;
    std::string error = renderPdf(stream_, pageLength_, files_.pdfFd, title_);
    if (::close(files_.pdfFd) != 0 && error.empty()) error = systemError();
    files_.pdfFd = -1;
    if (error.empty() && files_.pdfDrawnAt != files_.pdf && ::rename(files_.pdfDrawnAt.c_str(), files_.pdf.c_str()) != 0)
      error = systemError();
    if (!error.empty()) {
      log_.failure("cannot write " + files_.pdf.string() + ": " + error);
      removeQuietly(files_.pdfDrawnAt);
    }
  }

  PrintOutcome outcome() const override {
    PrintOutcome o = outcomeOf(PrintOutcome::Kind::File, log_.shown(files_.pdf), log_);
    if (!files_.prn.empty()) o.files.push_back(log_.shown(files_.prn));
    o.files.push_back(log_.shown(files_.pdf));
    return o;
  }

 private:
  SpoolFilesOfJob files_;
  int pageLength_;
  std::string title_;
  PrinterLog log_;
  std::string stream_;
  bool closed_ = false;
};

// A title as part of a file name: letters, digits, - and _ only.
std::string fileSafe(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out.push_back(safe ? c : '_');
  }
  return out.empty() ? "REPORT" : out;
}

bool makeFolder(const std::filesystem::path& folder, PrinterLog& log) {
  if (folder.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec) return true;
  log.failure("cannot make the folder " + folder.string() + ": " + ec.message());
  return false;
}

}  // namespace

std::string spoolBaseName(const DateTime& when, std::string_view title) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-", when.year % 10000, when.month % 100,
                when.day % 100, when.hour % 100, when.minute % 100, when.second % 100);
  return stamp + fileSafe(title);
}

std::unique_ptr<PrintJob> SpoolPrinter::open(std::string_view reportName, int pageLength) {
  PrinterLog log = log_.forJob();
  if (!makeFolder(folder_, log)) return std::make_unique<DiscardingJob>(log);
  // The first free name is taken by creating its files, so no two reports
  // ever share one and nothing planted at a name is written through.
  const std::string name = spoolBaseName(log.clock().now(), titles_ ? titles_(reportName) : std::string(reportName));
  for (int n = 1; n <= MaxSameName; ++n) {
    const std::filesystem::path base = folder_ / (n == 1 ? name : name + "-" + std::to_string(n));
    SpoolFilesOfJob files;
    if (files_ == SpoolFiles::RawAndPdf) {
      files.prn = withExtension(base, ".prn");
      files.prnFd = createNew(files.prn);
      if (files.prnFd < 0 && errno == EEXIST) continue;
      if (files.prnFd < 0) {
        log.failure("cannot create " + files.prn.string() + ": " + systemError());
        return std::make_unique<DiscardingJob>(log);
      }
    }
    files.pdf = files.pdfDrawnAt = withExtension(base, ".pdf");
    files.pdfFd = createNew(files.pdf);
    if (files.pdfFd < 0) {
      const int error = errno;
      if (files.prnFd >= 0) {
        ::close(files.prnFd);
        removeQuietly(files.prn);
      }
      if (error == EEXIST) continue;
      errno = error;
      log.failure("cannot create " + files.pdf.string() + ": " + systemError());
      return std::make_unique<DiscardingJob>(log);
    }
    return std::make_unique<SpoolJob>(std::move(files), pageLength, std::string(reportName), log);
  }
  log.failure("no free file name for " + (folder_ / name).string());
  return std::make_unique<DiscardingJob>(log);
}

std::unique_ptr<PrintJob> PdfFilePrinter::open(std::string_view reportName, int pageLength) {
  PrinterLog log = log_.forJob();
  if (!makeFolder(file_.parent_path(), log)) return std::make_unique<DiscardingJob>(log);
  SpoolFilesOfJob files;
  files.pdf = file_;
  std::string drawnAt = file_.string() + ".kostra-XXXXXX";
  files.pdfFd = ::mkostemp(drawnAt.data(), O_CLOEXEC);
  if (files.pdfFd < 0) {
    log.failure("cannot create a file beside " + file_.string() + ": " + systemError());
    return std::make_unique<DiscardingJob>(log);
  }
  const mode_t mask = ::umask(0);  // as a file made by open() would have it
  ::umask(mask);
  ::fchmod(files.pdfFd, 0666 & ~mask);
  files.pdfDrawnAt = drawnAt;
  return std::make_unique<SpoolJob>(std::move(files), pageLength, std::string(reportName), log);
}

}  // namespace kostra
