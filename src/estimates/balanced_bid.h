#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "reports/procedures/estimate_totals.h"

// The balanced bid: every bid item's unit price set from the estimate's
// costs, its burdens and a mark-up, so that the main estimate comes out at
// the wanted NET. With K the ESTIMATE TOTALS cost without the burden on the
// bid amount and BB that burden's rate, a mark-up P (NET as a fraction of
// the ESTIMATE TOTALS cost) needs the total bid
//
//   T = (1 + P) K / (1 - (1 + P) BB)
//
// (the burden on the bid grows with the bid). T, in cents, less the bid
// extensions of the items kept at their price is shared among the other
// items in proportion to their item cost totals; each price is its share
// over its quantity, rounded to cents. What the rounding leaves goes to the
// item whose quantity lets the total bid come nearest T (among equals, the
// one with the largest cost total), or to an item named for it.
//
//   std::optional<Spread> s = balancedBid(k, "00100", SpreadTarget::markup(0.10), {});
//   if (s && s->refusal.empty()) applySpread(k, *s);

namespace kostra {

struct SpreadTarget {
  enum Kind { Markup, TotalBid } kind = Markup;
  double value = 0;  // the mark-up as a fraction, or the total bid
  static SpreadTarget markup(double p) { return {Markup, p}; }
  static SpreadTarget totalBid(double t) { return {TotalBid, t}; }
};

// Why an item keeps its price.
enum class Kept { No, Locked, NoQuantity, NoCostLines, NotABidRecord };
const char* keptText(Kept kept);  // "", "LOCKED", "NO QUANTITY", ...

struct SpreadItem {
  ItemTotal now;            // the item as the estimate has it
  Kept kept = Kept::No;
  double price = 0;         // the new unit price (the old one when kept)
  double bidExtension = 0;  // with the new price, as the main estimate holds it
  bool tookRemainder = false;
};

struct Spread {
  EstimateTotals before;    // the totals as they are
  double costWithoutBidBurden = 0;  // K
  double target = 0;        // T, in cents
  std::vector<SpreadItem> items;
  EstimateTotals after;     // the totals with the new prices
  double offTarget = 0;     // the total bid reached less T, in cents
  // Why the prices cannot be set; empty when they can (then `after` holds).
  std::string refusal;

  // NET as a fraction of the ESTIMATE TOTALS cost, with the new prices.
  double netFraction() const;
  bool changes() const;  // whether any price differs from the one stored
};

// The item number as the item form stores it (upper case, left-justified),
// for comparing with EST:ESTITM.
std::string itemKey(std::string_view item);

// The spread for the estimate `estimateNo` (PC characters, as typed): its
// figures read through the data files by the totals' own walk; `locked`
// holds item numbers (itemKey) kept at their price; `remainderItem` (itemKey,
// or empty for the nearest) the item that takes the rounding's remainder.
// None when the estimate has no names record. The record buffers are left
// as they were. `lineRead`, when given, hears of each line read.
std::optional<Spread> balancedBid(DataFiles& files, std::string_view estimateNo, SpreadTarget target,
                                  const std::set<std::string>& locked, const std::string& remainderItem = {},
                                  const std::function<void()>& lineRead = {});

// The mark-up that a total bid gives with these costs (0 when nothing costs).
double markupOf(const EstimateTotals& totals, double totalBid);

// Writes the new prices of the spread into the amounts of the items' first
// records, all of them or none in one step; nothing else of a record
// changes. The spread is worked out again inside the step: when it comes
// out other than the one given (another user changed the estimate or its
// rates since), nothing is written and `why` is SpreadChanged. True when
// written; otherwise `why` says why and nothing is written. `lineRead`, when
// given, hears of each line read to work the spread out again.
bool applySpread(DataFiles& files, const Spread& spread, std::string& why,
                 const std::function<void()>& lineRead = {});
extern const char* const SpreadChanged;

}  // namespace kostra
