#pragma once
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "data/keyed_file.h"
#include "screen/form.h"
#include "screen/window.h"

// Burden rates on the company and estimate names forms: fractions shown and
// typed with one integer digit and four decimals. The pattern has no room for
// a sign nor a second integer digit, so a rate it cannot show is refused
// where it is typed; a stored one (from an older or foreign file) shows as
// asterisks, as every picture shows what it cannot hold.

namespace kostra {

inline constexpr const char* RatePattern = "0.0000";
inline constexpr const char* RateOutOfRange = "RATE MUST BE 0.0000 TO 9.9999";

// Whether the rate pattern shows v as it is: 0 to 9.9999 once rounded to
// four decimals.
bool rateFits(double v);

// The rate entries of a form, by field number.
class RateEntries {
 public:
  RateEntries(std::initializer_list<std::pair<int, RealField*>> entries) : entries_(entries) {}

  // A check on each: a rate that fits is kept rounded to the four decimals
  // shown, so the screen and the file agree; one that does not is refused
  // with the beep and a message, the cursor staying in the entry.
  void addChecks(std::map<int, FieldCheck>& checks) const;

 private:
  std::vector<std::pair<int, RealField*>> entries_;
};

}  // namespace kostra
