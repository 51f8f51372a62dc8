#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/kostra.h"

// Copying an estimate to a new number: its names record with every burden
// and all its lines, so that a past job or a template starts a new bid.

namespace kostra {

struct CopyOutcome {
  // TargetExists and InUse also when another user took the number while the
  // copy was being made: nothing is written then.
  enum Result { Copied, NoSource, TargetExists, TargetHasLines, InUse, Failed };
  Result result = Failed;
  int lines = 0;        // lines copied
  // Why not, for the user (PC characters); for a copy made, empty, or why a
  // file's key files could not be written after (the records are in; the
  // next open rebuilds the key files).
  std::string message;
  bool copied() const { return result == Copied; }
};

// Copies the estimate `from` to the new number `to` (both as stored, PC
// characters): the names record under `to` with `name`, or the source's
// name when none is given, every line of `from` under `to`, and the owner's
// schedule of `from` (owner_items.h) under `to`. The source
// stays as it was. Refused when `to` has a names record or lines of its own
// already (a copy would mix with them). All of it is written in one
// all-or-nothing step: after a failing write, or a kill at any point and the
// next open, there is either the complete copy or no trace of `to`. On
// success the names buffer holds the new record, read as the current one;
// afterwards the estimate item buffer is cleared.
// `linesDone` hears of each line written, with the number of lines (a tool's
// progress line).
using LinesDone = std::function<void(size_t done, size_t total)>;
CopyOutcome copyEstimate(DataFiles& files, std::string_view from, std::string_view to,
                         const std::optional<std::string>& name = std::nullopt, const LinesDone& linesDone = {});

// An estimate given as its records' bytes (a names record and its lines in
// key order, of any number) added as the new estimate `to`, refused and
// written as the copy is.
CopyOutcome addEstimateAs(DataFiles& files, const std::vector<uint8_t>& names,
                          const std::vector<std::vector<uint8_t>>& lines, std::string_view to,
                          const LinesDone& linesDone = {});

// F5 in the estimate names list: the form for the copy's number and name
// over the names list, for the names record in the buffer. Once the copy is
// made its names record is the current one; otherwise there is none. REQUEST
// is left as it was.
void COPYEST(Kostra& k);

}  // namespace kostra
