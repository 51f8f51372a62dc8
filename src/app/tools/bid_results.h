#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/kostra.h"

// The bid results kept beside the five, as the results and spread tools read
// them: the cost at bid time comes from the estimate's latest seal, and a
// result whose seal has changed since it was recorded is not trusted.

namespace kostra::tools {

// The seal a result's cost was taken from.
struct SealSource {
  std::string name;    // the seal file's name, in the folder
  std::string hash;    // SHA-256 of the whole seal file
  std::string sealed;  // its time, "2027-01-03 14:05:00"
  double cost = 0;     // ESTIMATE TOTALS cost of the estimate as sealed
};

// The estimate `number` (as its key holds it)'s latest seal in `folder`
// (SEAL-N-*.txt, the latest by its sealed time) and the ESTIMATE TOTALS cost
// of the estimate as that seal holds it. A ToolError when there is no seal or
// when the name record or a line differs from what the seal hashed.
SealSource latestSealCost(Kostra& k, const std::string& number, const std::filesystem::path& folder);

// A result as recorded, with its competitors' totals in the tabulation's order.
struct RecordedLetting {
  std::string estimate, date, owner;  // PC characters, trailing blanks dropped
  double bid = 0, cost = 0;
  std::vector<double> competitors;
  double lowCompetitor() const;
  double averageCompetitor() const;
  // 1 + the competitors below our bid.
  int rank() const;
  // Our bid below every competitor's (a tie loses).
  bool won() const;
};

// Every result of the owner (every result without one), in estimate order.
// A result whose seal file is gone or is no longer the file it was recorded
// from is left out with a note on standard error.
std::vector<RecordedLetting> recordedLettings(Kostra& k, const std::filesystem::path& folder,
                                              const std::optional<std::string>& owner);

// PC text in upper case, trailing blanks dropped: owners compared as their key compares them.
std::string upperPc(const std::string& pc);

}  // namespace kostra::tools
