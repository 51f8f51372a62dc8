/*
 * Works out the line and item figures the estimate reports share, and binds the cost types to the
 * run's rates and totals. Pricing a line relies on the item quantity that startItem left behind.
 */
#include "reports/procedures/estimate_figures.h"

#include <utility>

namespace kostra {

void LineFigures::price(const EstimateFile& items, double directRate) {
  // With an amount of 10, a rate of 0.2, an item quantity of 3 and a line quantity of 2, the
  // amount becomes 12, the quantity 6 and the extension 72.
  burdenedAmount = static_cast<double>(items.ESTAMT) * (1 + directRate);
  lineQuantity = itemQuantity * static_cast<double>(items.ESTQTY);
  lineExtension = lineQuantity * burdenedAmount;
}

void LineFigures::startItem(const EstimateFile& items) {
  itemCostTotal = 0;
  itemQuantity = static_cast<double>(items.ESTQTY);
}

RunCostTypes runCostTypes(Kostra& k) {
  auto bound = [&k](const CostType& t) {
    SharedValues& shared = k;
    return RunCostType{t.letter, k.BNM.*t.direct, k.BNM.*t.directText, k.BNM.*t.indirect, shared.*t.total,
                       shared.*t.applied};
  };
  // RunCostType holds references, so the array cannot be made empty and filled later; the index
  // pack builds all its elements at once.
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return RunCostTypes{bound(CostTypes[I])...};
  }(std::make_index_sequence<CostTypes.size()>{});
}

const RunCostType* costTypeOf(const RunCostTypes& types, const StringValue& letter) {
  const std::string text = letter.text();
  if (text.size() != 1) return nullptr;
  for (const RunCostType& type : types)
    if (type.letter == text[0]) return &type;
  return nullptr;
}

double directRateOf(const RunCostTypes& types, const StringValue& letter) {
  const RunCostType* type = costTypeOf(types, letter);
  return type ? static_cast<double>(type->directRate) : 0.0;
}

// A total of 120 at a rate of 0.2 holds 120 - 120 / 1.2 = 20 of burden.
double burdenContained(double total, double rate) {
  if (rate == 0) return 0;
  const double divisor = 1 + rate;
  const double quotient = divisor == 0 ? 0 : total / divisor;
  return total - quotient;
}

}  // namespace kostra
