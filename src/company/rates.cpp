/*
 * Collects the burden rate fields of a company or names record and attaches to each the check that
 * keeps typed rates within the range of the rate pattern.
 */
#include "company/rates.h"

#include <cmath>
#include <string>

#include "format/print_pattern.h"
#include "run/cost_types.h"

namespace kostra {

bool rateFits(double v) {
  if (!std::isfinite(v)) return false;
  // Rounding comes before the range test: 9.99994 becomes 9.9999 and fits, 9.99996 becomes 10.0000
  // and does not.
  const double shown = roundDecimal(v, patternDecimals(RatePattern));
  return shown >= -0.9999 && shown <= 9.9999;
}

// Each check copies the field's pointer, so the record has to outlive the form's checks, while
// this object may be a temporary.
void RateEntries::addChecks(FormSpec& form) const {
  for (RealField* rate : rates_)
    form.checksOn.emplace_back(rate, [rate](UpdateForm& f) {
      if (!f.window().typedInto(f.completedField())) return;
      if (!rateFits(rate->number())) return f.refuse(RateOutOfRange);
      *rate = roundDecimal(rate->number(), patternDecimals(RatePattern));
    });
}

RateEntries burdenRatesOf(CompanyFile& c) {
  RateEntries rates{&(c.*CompanyAllIndirect), &(c.*CompanyBidIndirect)};
  for (const CostType& t : CostTypes) {
    rates.add(c.*t.companyDirect);
    rates.add(c.*t.companyIndirect);
  }
  return rates;
}

RateEntries burdenRatesOf(NamesFile& n) {
  RateEntries rates{&(n.*NamesAllIndirect), &(n.*NamesBidIndirect)};
  for (const CostType& t : CostTypes) {
    rates.add(n.*t.direct);
    rates.add(n.*t.indirect);
  }
  return rates;
}

}  // namespace kostra
