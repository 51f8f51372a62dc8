#include "company/rates.h"

#include <cmath>
#include <string>

#include "format/print_pattern.h"

namespace kostra {

bool rateFits(double v) {
  if (!std::isfinite(v)) return false;
  const double shown = roundDecimal(v, patternDecimals(RatePattern));
  return shown >= -0.9999 && shown <= 9.9999;
}

void RateEntries::addChecks(std::map<int, FieldCheck>& checks) const {
  for (auto [n, rate] : entries_)
    checks[n] = [n, rate](UpdateForm& form) {
      if (!form.window().typedInto(n)) return;
      if (!rateFits(rate->number())) return form.refuse(RateOutOfRange);
      *rate = roundDecimal(rate->number(), patternDecimals(RatePattern));
    };
}

}  // namespace kostra
