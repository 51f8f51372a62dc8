#pragma once
#include <array>

#include "reports/figure.h"
#include "run/cost_types.h"
#include "run/kostra.h"

// What the estimate reports share: the figures of each line, computed the
// same way in every report and held as printed, the cost types with their
// rates and totals, and the direct burden contained in a total.

namespace kostra {

// The figures of the line in the estimate item buffer and of the item it
// belongs to.
struct LineFigures {
  Figure itemQuantity{"######0.0000"};
  Figure burdenedAmount{"######0.0000"};
  Figure lineQuantity{"##########0.00"};
  Figure lineExtension{"##########0.00"};
  Figure itemCostTotal{"###########0.00"};

  // Prices the record just read, in this order: its amount with the direct
  // burden, its quantity for the whole item (with the quantity of the item
  // being worked on, so an item's first record is priced with the item
  // before it, and never printed as a line), and its extension.
  void price(const EstimateFile& items, double directRate);
  // The item's first record: its quantity becomes the item quantity and the
  // item's cost total starts at 0.
  void startItem(const EstimateFile& items);
  // Adds the line's extension to the item's cost total.
  void addToItem() { itemCostTotal += lineExtension; }
};

// A cost type with the burden rates of the estimate in the names buffer and
// the run's total of its lines.
struct RunCostType {
  char letter;
  RealField& directRate;         // BNM:DE1 ...: the mark-up within every line's amount
  StringField& directDesc;       // BNM:DE2 ...
  RealField& indirectRate;       // BNM:NAMEBRDN ...: the burden on the type's total
  RealVar& total;                // ETOTAL ...
  RealVar& applied;              // EAPPLIED ...
};

using RunCostTypes = std::array<RunCostType, CostTypes.size()>;

// The cost types of the table, in its order, bound to the run's buffers.
RunCostTypes runCostTypes(Kostra& k);
// The cost type of a type letter; none for B and any other letter.
const RunCostType* costTypeOf(const RunCostTypes& types, const StringValue& letter);
// The direct burden rate of a type letter, 0 for any letter that names no cost type.
double directRateOf(const RunCostTypes& types, const StringValue& letter);

// The direct burden within a total that includes it: T - T / (1 + rate).
// A rate of 0 leaves 0; a divisor of 0 gives a quotient of 0 (so a rate of
// -1 gives the whole total).
double burdenContained(double total, double rate);

}  // namespace kostra
