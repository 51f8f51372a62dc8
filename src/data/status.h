#pragma once
#include "data/errors.h"

// What an operation inside the keyed-file layer reports: a keyed-file error
// number (err::..., 0 for success) and, when the system refused a call, its
// errno. Calls that pass on what the system said (OsFile, FileSystem, the
// journals' writes, KeyTree::build) return a plain int errno instead, so the
// two cannot be mixed up: a Status is never made from an int without saying
// which it is, and never read as one without naming its member.

namespace kostra {

struct Status {
  int code = 0;
  int osError = 0;

  static Status ok() { return {}; }
  // A keyed-file error that the system had no part in.
  static Status of(int code) { return {code, 0}; }
  // The system refused a call with this errno.
  static Status ofOs(int osError) { return {err::ofOsError(osError), osError}; }
  bool failed() const { return code != 0; }
  explicit operator bool() const { return failed(); }
};

}  // namespace kostra
