#pragma once
#include <cerrno>
#include <exception>
#include <string>

// The error numbers of the keyed-file layer, the program-wide error state that
// every operation sets, and Halt, the failure the program cannot continue
// from, which the main procedure reports.

namespace kostra {

// The program-wide error state of the keyed-file layer.
struct ErrorState {
  int code = 0;        // 0 after a successful operation
  std::string text;    // blank when code is 0
  int osError = 0;     // errno of the failing system call, 0 when none
  void set(int errorCode, int osErr = 0);
  void clear() { set(0); }
  bool ok() const { return code == 0; }
  // "FILE NOT FOUND", ...; "UNKNOWN ERROR" above 72 but for the shared
  // database's own (80-85) and the damaged history's (86).
  static std::string textOf(int errorCode);
};

// Error numbers the callers test.
namespace err {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int AccessDenied = 5;
inline constexpr int DiskFull = 29;     // "DISK FULL": no room left for a write
inline constexpr int DiskError = 30;    // "DISK ERROR": any other failing read, write or sync
inline constexpr int FileLocked = 32;
inline constexpr int RecordNotAvailable = 33;
inline constexpr int EndOfFile = 34;
inline constexpr int RecordNotFound = 35;
inline constexpr int InvalidDataFile = 36;
inline constexpr int FileNotOpen = 37;
inline constexpr int InvalidKeyFile = 38;
inline constexpr int DuplicateKey = 40;
inline constexpr int KeyFileMustBeRebuilt = 46;
inline constexpr int InvalidRecordDeclaration = 47;
inline constexpr int FileAlreadyOpen = 51;
// A shared database's answers (database.h).
inline constexpr int DatabaseError = 80;     // the server refused or the connection is gone
inline constexpr int ChangedByAnother = 81;  // "CHANGED BY ANOTHER USER": nothing written
inline constexpr int DeletedByAnother = 82;  // "DELETED BY ANOTHER USER": nothing written
inline constexpr int InUse = 83;             // "IN USE BY name SINCE hh:mm": another user edits the estimate
inline constexpr int Busy = 84;              // "BUSY: try again": another user's step held the record too long
inline constexpr int ReadOnly = 85;          // "READ ONLY: NOT SAVED": the login may only read
// "HISTORY KOSTRA.HIS DAMAGED: NOT SAVED": the history the change must go to
// first cannot take it; nothing written.
inline constexpr int HistoryDamaged = 86;
// The text of err::ReadOnly where the folder could not be written and was
// opened to look and print only.
inline constexpr const char* ReadOnlyFolderText = "READ-ONLY FOLDER";
// The error number of a failing system call.
int ofOsError(int osError);
// The error number of a failing write to the history.
inline int ofHistoryError(int osError) { return osError == EILSEQ ? HistoryDamaged : ofOsError(osError); }
}  // namespace err

// A failure the program cannot continue from: the main procedure restores the
// terminal, prints the halt report, appends it to KOSTRA.ERR and ends.
struct Halt : std::exception {
  Halt(std::string operation, std::string fileName, int code, int osError, std::string detail = {});
  std::string operation;  // "OPEN", "NEXT", "ADD", ...
  std::string fileName;   // "BDMASTER.DAT"
  int code;
  std::string text;       // the error number's text
  int osError;
  std::string detail;     // what the database server said, when it was the server
  // "ERROR IN NEXT: BDMASTER.DAT: 33 RECORD NOT AVAILABLE (os error 5: Input/output error)"
  std::string report() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace kostra
