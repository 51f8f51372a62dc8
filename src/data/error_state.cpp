/*
 * Turns failures into the numbers and texts that the keyed-file layer reports. An errno value goes
 * through err::ofOsError to an error number, and ErrorState::textOf gives that number its text.
 * ErrorState::set keeps both for callers that test the state and go on, while Halt puts them into
 * the message of a failure that ends the program.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "data/errors.h"
#include "data/os_file.h"

namespace kostra {

void ErrorState::set(int errorCode, int osErr) {
  code = errorCode;
  text = errorCode == 0 ? std::string() : textOf(errorCode);
  // Code 0 clears the system error as well, whatever osErr holds: set(0, 5) leaves osError at 0,
  // so a success carries no errno.
  osError = errorCode == 0 ? 0 : osErr;
}

std::string ErrorState::textOf(int errorCode) {
  switch (errorCode) {
    case 0: return "";
    case 2: return "FILE NOT FOUND";
    case 3: return "PATH NOT FOUND";
    case 4: return "TOO MANY OPEN FILES";
    case 5: return "ACCESS DENIED";
    case 6: return "INVALID HANDLE";
    case 8: return "INSUFFICIENT MEMORY";
    case 15: return "INVALID DRIVE";
    case 27: return "DATA FILE DOES NOT MATCH PROGRAM";
    case err::DiskFull: return "DISK FULL";
    case err::DiskError: return "DISK ERROR";
    case 32: return "FILE IS ALREADY LOCKED";
    case 33: return "RECORD NOT AVAILABLE";
    case 34: return "END OF FILE";
    case 35: return "RECORD NOT FOUND";
    case 36: return "INVALID DATA FILE";
    case 37: return "FILE NOT OPEN";
    case 38: return "INVALID KEY FILE";
    case 39: return "TOO MANY KEYS";
    case 40: return "CREATES DUPLICATE KEY";
    case 43: return "RECORD IS ALREADY HELD";
    case 45: return "INVALID FILENAME";
    case 46: return "KEY FILE MUST BE REBUILT";
    case 47: return "INVALID RECORD DECLARATION";
    case 51: return "FILE ALREADY OPEN";
    case 56: return "KEY AND FILE MISMATCH";
    case err::DatabaseError: return "DATABASE ERROR";
    case err::ChangedByAnother: return "CHANGED BY ANOTHER USER";
    case err::DeletedByAnother: return "DELETED BY ANOTHER USER";
    case err::InUse: return "IN USE BY ANOTHER USER";
    case err::Busy: return "BUSY: try again";
    case err::ReadOnly: return "READ ONLY: NOT SAVED";
    case err::HistoryDamaged: return "HISTORY KOSTRA.HIS DAMAGED: NOT SAVED";
    default: return "UNKNOWN ERROR";
  }
}

int err::ofOsError(int osError) {
  // Several system errors share one number, so only the errno kept beside it tells them apart:
  // EACCES and EROFS both give 5. UnfinishedSave and NotARegularFile stand among the errno labels,
  // so their values must differ from those listed or the switch does not compile.
  switch (osError) {
    case 0: return 0;
    case ENOENT: return FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return PathNotFound;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
    case UnfinishedSave: return AccessDenied;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EWOULDBLOCK: return FileLocked;
    case NotARegularFile:
    case EILSEQ: return InvalidDataFile;  // a file of ours whose bytes are not what they must be
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DiskFull;
    default: return DiskError;
  }
}

namespace {

// A server's message on one line: its line breaks and tabs as one space each run.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    // Drops a blank at the start or after another one: "a\r\n\tb" becomes "a b".
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

Halt::Halt(std::string op, std::string file, int errorCode, int osErr, std::string why)
    : operation(std::move(op)),
      fileName(std::move(file)),
      code(errorCode),
      text(ErrorState::textOf(errorCode)),
      osError(osErr),
      detail(std::move(why)) {
  // Built once, from the members, because the parameters have been moved from. what() then only
  // hands out a finished string and need not allocate; a member changed later does not alter the
  // message.
  message_ = "ERROR IN " + operation + ": " + fileName + ": " + std::to_string(code) + " " + text;
  if (osError != 0) message_ += " (os error " + std::to_string(osError) + ": " + osErrorText(osError) + ")";
  if (!detail.empty()) message_ += " (" + oneLine(detail) + ")";
}

std::string Halt::report() const { return message_; }

}  // namespace kostra
