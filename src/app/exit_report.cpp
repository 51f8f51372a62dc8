#include "app/exit_report.h"

#include <cstring>

#include "data/folder_lock.h"
#include "data/keyed_file.h"

namespace kostra {

namespace {

std::string line(const std::string& text) { return "kostra: " + text + "\n"; }

}  // namespace

std::string adviceFor(int code, int osError) {
  switch (code) {
    case err::FileLocked:
      return line("another copy of the program (or a tool) has this folder's files open");
    case err::AccessDenied:
      return line("this user cannot write the folder or a file in it" +
                  (osError ? " (" + std::string(std::strerror(osError)) + ")" : std::string()));
    case err::InvalidKeyFile:
    case err::KeyFileMustBeRebuilt:
      return line("run kostra check --repair in this folder to build the key files again");
    case err::InvalidDataFile:
      return line("kostra check in this folder tells whether --repair can mend it");
    case err::DatabaseError:
      return line("the shared database KOSTRA_DATABASE names failed (what the server said is above); every save "
                  "before it is on the server: start the program again once the server answers");
    default:
      return {};
  }
}

std::string stopBoxEnding(const std::string& message, int code, int osError, const std::filesystem::path& folder) {
  std::string advice = adviceFor(code, osError);
  // The holder, when its lock file names one that still runs.
  if (code == err::FileLocked)
    if (const std::string who = FolderLock(folder).writerHolding(); !who.empty())
      advice = line("another copy of the program (or a tool) has this folder's files open: " + who +
                    "; quit it, or use a reader: print, export, totals, check");
  return line("ended from the program-stop box: " + message) + line("data folder: " + folder.string()) + advice;
}

std::string haltEnding(const std::string& report, int code, const std::filesystem::path& folder) {
  return line(report) + line("data folder: " + folder.string()) + adviceFor(code, 0);
}

}  // namespace kostra
