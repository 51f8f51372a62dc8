#include "reports/procedures/estimate_figures.h"

namespace kostra {

void LineFigures::price(const EstimateFile& items, double directRate) {
  burdenedAmount = static_cast<double>(items.ESTAMT) * (1 + directRate);
  lineQuantity = itemQuantity * static_cast<double>(items.ESTQTY);
  lineExtension = lineQuantity * burdenedAmount;
}

void LineFigures::startItem(const EstimateFile& items) {
  itemCostTotal = 0;
  itemQuantity = static_cast<double>(items.ESTQTY);
}

CostTypes costTypes(Kostra& k) {
  NamesFile& n = k.BNM;
  return {{
      {'E', n.DE1, n.DE2, n.NAMEBRDN, k.ETOTAL, k.EAPPLIED},
      {'L', n.DL1, n.DL2, n.NAMLBRDN, k.LTOTAL, k.LAPPLIED},
      {'M', n.DM1, n.DM2, n.NAMMBRDN, k.MTOTAL, k.MAPPLIED},
      {'O', n.DO1, n.DO2, n.NAMOBRDN, k.OTOTAL, k.OAPPLIED},
      {'S', n.DS1, n.DS2, n.NAMSBRDN, k.STOTAL, k.SAPPLIED},
  }};
}

const CostType* costTypeOf(const CostTypes& types, const StringValue& letter) {
  const std::string text = letter.text();
  if (text.size() != 1) return nullptr;
  for (const CostType& type : types)
    if (type.letter == text[0]) return &type;
  return nullptr;
}

double directRateOf(const CostTypes& types, const StringValue& letter) {
  const CostType* type = costTypeOf(types, letter);
  return type ? static_cast<double>(type->directRate) : 0.0;
}

double burdenContained(double total, double rate) {
  if (rate == 0) return 0;
  const double divisor = 1 + rate;
  const double quotient = divisor == 0 ? 0 : total / divisor;
  return total - quotient;
}

}  // namespace kostra
