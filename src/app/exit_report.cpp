#include "app/exit_report.h"

#include <cstring>

#include "data/keyed_file.h"

namespace kostra {

namespace {

std::string line(const std::string& text) { return "kostra: " + text + "\n"; }

}  // namespace

std::string adviceFor(int code, int osError) {
  switch (code) {
    case err::FileLocked:
      return line("another copy of the program, or a kostra tool, has the files of this folder open");
    case err::AccessDenied:
      return line("the folder or a file in it cannot be written by this user" +
                  (osError ? " (" + std::string(std::strerror(osError)) + ")" : std::string()));
    case err::InvalidKeyFile:
    case err::KeyFileMustBeRebuilt:
      return line("kostra check --repair, run in this folder, builds the key files again from the records");
    case err::InvalidDataFile:
      return line("kostra check, run in this folder, tells whether kostra check --repair can mend it");
    default:
      return {};
  }
}

std::string stopBoxEnding(const std::string& message, int code, int osError, const std::filesystem::path& folder) {
  return line("ended from the program-stop box: " + message) + line("data folder: " + folder.string()) +
         adviceFor(code, osError);
}

std::string haltEnding(const std::string& report, int code, const std::filesystem::path& folder) {
  return line(report) + line("data folder: " + folder.string()) + adviceFor(code, 0);
}

}  // namespace kostra
