/*
 * Turns the text of the printer setting into a Printer object. printerFromEnvironment() reads the
 * variable and passes it to printerFromSetting(), which splits it at the first colon into a kind
 * and a target. A setting that is empty, unknown or without a target ends at the spool folder, the
 * last two with a log entry.
 */
#include "platform/printer/printer_destination.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/printer/file_printer.h"
#include "platform/printer/pipe_printer.h"
#include "platform/printer/printer_log.h"
#include "platform/printer/spool_printer.h"

namespace kostra {

namespace {

std::unique_ptr<Printer> spoolFolder(const std::filesystem::path& dataFolder, const PrinterLog& log) {
  return std::make_unique<SpoolPrinter>(dataFolder / SpoolFolderName, SpoolFiles::RawAndPdf, log);
}

// A path that ends in ".pdf" names the file itself, not a folder for files.
bool namesPdfFile(std::string_view path) {
  // The bare name ".pdf" has nothing before its ending and is taken as a folder.
  if (path.size() <= 4) return false;
  std::string end(path.substr(path.size() - 4));
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".pdf";
}

}  // namespace

std::unique_ptr<Printer> printerFromSetting(std::string_view setting, const std::filesystem::path& dataFolder,
                                         Clock& clock) {
  PrinterLog log(dataFolder, clock);
  if (setting.empty()) return spoolFolder(dataFolder, log);

  // Only the first colon separates, so "file:/tmp/a:b" gives the kind "file" and the path
  // "/tmp/a:b".
  size_t colon = setting.find(':');
  std::string_view kind = colon == std::string_view::npos ? setting : setting.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? std::string_view() : setting.substr(colon + 1);
  bool known = kind == "file" || kind == "pipe" || kind == "pdf" || kind == "dir";
  // A kind without its colon, such as plain "pdf", is refused as unknown too. Kinds must be in
  // lower case.
  if (!known || colon == std::string_view::npos) {
    log.failure("unknown printer destination \"" + std::string(setting) + "\"; printing to " + SpoolFolderName);
    return spoolFolder(dataFolder, log);
  }
  if (kind == "pipe") {
    std::vector<std::string> command = splitCommand(rest);
    // A command of blanks only has no words and falls through to the "names nothing" entry below.
    if (!command.empty()) return std::make_unique<PipePrinter>(std::move(command), log);
  } else if (!rest.empty()) {
    std::filesystem::path path{std::string(rest)};
    // Tested before the ending, so "file:out.pdf" still receives raw bytes and not a PDF.
    if (kind == "file") return std::make_unique<FilePrinter>(path, log);
    if (namesPdfFile(rest)) return std::make_unique<PdfFilePrinter>(path, log);
    return std::make_unique<SpoolPrinter>(path, kind == "pdf" ? SpoolFiles::PdfOnly : SpoolFiles::RawAndPdf, log);
  }
  log.failure("printer destination \"" + std::string(setting) + "\" names nothing; printing to " + SpoolFolderName);
  return spoolFolder(dataFolder, log);
}

std::unique_ptr<Printer> printerFromEnvironment(const std::filesystem::path& dataFolder, Clock& clock) {
  const char* setting = std::getenv(PrinterVariable);
  // getenv gives null for an unset variable, which must not become a string_view.
  return printerFromSetting(setting ? setting : "", dataFolder, clock);
}

}  // namespace kostra
