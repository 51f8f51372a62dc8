#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "estimates/seal_file.h"
#include "estimates/win_history.h"
#include "run/kostra.h"

// The bid results kept beside the five, as the results and spread tools and
// the balanced bid window read them: the cost at bid time comes from the
// estimate's latest seal, and a result whose seal has changed since it was
// recorded is not trusted. What goes wrong is a SealError whose message
// (UTF-8) says why.

namespace kostra {

// The seal a result's cost was taken from.
struct SealSource {
  std::string name;    // the seal file's name, in the folder
  std::string hash;    // SHA-256 of the whole seal file
  int64_t micros = 0;  // when it was sealed
  double cost = 0;     // ESTIMATE TOTALS cost of the estimate as sealed
};

// The estimate `number` (as its key holds it)'s latest seal in `folder`
// (SEAL-N-*.txt, the latest by its sealed time) and the ESTIMATE TOTALS cost
// of the estimate as that seal holds it. A SealError when there is no seal or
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
// from, or that has no competitors, is left out, and why goes into `leftOut`
// (UTF-8, a sentence each).
std::vector<RecordedLetting> recordedLettings(Kostra& k, const std::filesystem::path& folder,
                                              const std::optional<std::string>& owner,
                                              std::vector<std::string>& leftOut);

// The mark-up table for the estimate `estimateNo` from the owner's lettings
// whose seal is trusted, with the NET of the balanced bid at each mark-up.
// `refusal` gets the first reason the balanced bid gives why its prices
// cannot be set; `leftOut` the results left out, as recordedLettings says them.
WinTable winTableFor(Kostra& k, const std::string& estimateNo, const std::string& owner,
                     const std::vector<double>& markups, std::string& refusal, std::vector<std::string>& leftOut);

// PC text in upper case as a key folds it (the accented letters too), trailing
// blanks dropped: owners and estimate numbers compared as their keys compare them.
std::string upperPc(const std::string& pc);

}  // namespace kostra
