/*
 * Composes the closing words for a program that stops on an error, from an error code, the
 * system's error number and the data folder. Both endings give the message, then the folder, then
 * advice picked by the code. The stop box ending can put an unfinished save or the holder of the
 * lock in place of that advice. The text is returned, not printed.
 */
#include "app/exit_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/database_setting.h"
#include "data/folder_lock.h"
#include "data/keyed_file.h"
#include "data/os_file.h"

namespace kostra {

namespace {

constexpr std::string_view QuitOrRead = "quit it, or use a reader: print, export, totals, check";

std::string line(const std::string& text) { return "kostra: " + text + "\n"; }

// Whether the folder's file system is mounted read-only, rather than its
// folder or files refusing this user.
bool onReadOnlyFileSystem(const std::filesystem::path& folder) {
  // faccessat fails with ENOENT on an empty path, which would hide a read-only mount, so an empty
  // folder is taken as the current directory.
  const std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
  // AT_EACCESS checks as the effective user, as a real write would. errno is read only after a
  // failed call: EROFS means the mount, while EACCES means refused permissions and gives false.
  return ::faccessat(AT_FDCWD, at.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS;
}

}  // namespace

// Returned without prefix or newline; stopBoxEnding passes it through line() for the shell.
std::string unfinishedSaveAdvice(const std::filesystem::path& folder) {
  return std::string("a save was cut short in this folder (a crash or a power cut) and must be finished in its files "
                     "before they can be read, but ") +
         (onReadOnlyFileSystem(folder) ? "the file system is read-only" : "this user cannot write its files") +
         ": copy the folder somewhere writable (cp -a) and open the copy there";
}

std::string unfinishedSaveRow(const std::filesystem::path& folder) {
  return onReadOnlyFileSystem(folder) ? "UNFINISHED SAVE ON A READ-ONLY FILE SYSTEM: COPY THE FOLDER, OPEN THE COPY"
                                      : "UNFINISHED SAVE IN FILES NOT WRITABLE: COPY THE FOLDER, OPEN THE COPY";
}

std::string adviceFor(int code, int osError) {
  switch (code) {
    case err::FileLocked:
      return line("another copy of the program (or a tool) has this folder's files open; " + std::string(QuitOrRead));
    case err::AccessDenied:
      // A zero osError leaves the bracket out; EACCES, for example, adds " (Permission denied)".
      return line("this user cannot write the folder or a file in it" +
                  (osError ? " (" + std::string(std::strerror(osError)) + ")" : std::string()));
    case err::InvalidKeyFile:
    case err::KeyFileMustBeRebuilt:
      return line("run kostra check --repair in this folder to build the key files again");
    case err::InvalidDataFile:
      // A record the server holds damaged: the report says what mends it.
      if (!databaseSetting().empty()) return {};
      return line("kostra check in this folder tells whether --repair can mend it");
    case err::DatabaseError:
      return line("the shared database KOSTRA_DATABASE names failed (what the server said is above); every save "
                  "before it is on the server: start the program again once the server answers");
    default:
      return {};
  }
}

std::string stopBoxEnding(const std::string& message, int code, int osError, const std::filesystem::path& folder) {
  // UnfinishedSave comes in through osError, so it is tested before adviceFor could hand it to
  // strerror as a system error number.
  std::string advice = osError == UnfinishedSave ? line(unfinishedSaveAdvice(folder)) : adviceFor(code, osError);
  // The holder, when its lock file names one that still runs.
  if (code == err::FileLocked)
    if (const std::string who = FolderLock(folder).writerHolding(); !who.empty())
      advice = line("another copy of the program (or a tool) has this folder's files open: " + who + "; " +
                    std::string(QuitOrRead));
  return line("ended from the program-stop box: " + message) + line("data folder: " + folder.string()) + advice;
}

std::string haltEnding(const std::string& report, int code, const std::filesystem::path& folder) {
  // This ending is given no system error number; passing 0 keeps the bracket out of the
  // AccessDenied advice.
  return line(report) + line("data folder: " + folder.string()) + adviceFor(code, 0);
}

}  // namespace kostra
