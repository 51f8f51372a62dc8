#pragma once
#include <initializer_list>
#include <vector>

#include "data/keyed_file.h"
#include "data/records.h"
#include "screen/form.h"
#include "screen/window.h"

// Burden rates on the company and estimate names forms: fractions shown and
// typed with one integer digit and four decimals, from -0.9999 (a discount)
// to 9.9999; a negative rate gives the integer digit to its sign ("-.0500").
// A typed rate outside that range is refused where it is typed. A stored one
// the pattern cannot show (from an older or foreign file) shows as asterisks
// and is kept exactly as stored while the user does not type into its field,
// so the rest of the form can still be saved.

namespace kostra {

inline constexpr const char* RatePattern = "0.0000";
// The message line holds 30 characters: what a rate is, and its range.
inline constexpr const char* RateOutOfRange = "0.15 = 15 %, -0.9999 TO 9.9999";

// The entry of a burden rate: its pattern, in insert mode, typed as a
// fraction ("0.05") or in per cent ("5%").
inline Element rateEntry(int row, int col, RealField& rate) {
  return entry(row, col, rate, RatePattern).insert().perCent();
}

// Whether the rate pattern shows v as it is: -0.9999 to 9.9999 once rounded
// to four decimals.
bool rateFits(double v);

// The rates of a form: the fields its rate entries edit.
class RateEntries {
 public:
  RateEntries() = default;
  RateEntries(std::initializer_list<RealField*> rates) : rates_(rates) {}
  void add(RealField& rate) { rates_.push_back(&rate); }

  // A check on the entry of each: a typed rate that fits is kept rounded to
  // the four decimals shown, so the screen and the file agree; one that does
  // not is refused with the beep and a message, the cursor staying in the
  // entry. A rate not typed into keeps its stored value.
  void addChecks(FormSpec& form) const;

 private:
  std::vector<RealField*> rates_;
};

// Every burden rate of a company or names record: each cost type's direct
// and indirect rate, the burden on all direct costs and on the bid.
RateEntries burdenRatesOf(CompanyFile& c);
RateEntries burdenRatesOf(NamesFile& n);

}  // namespace kostra
