/*
 * Turns a wanted mark-up or total bid into unit prices and writes them to the estimate.
 * balancedBid reads the items and totals, targetBid settles the total bid, share spreads it over
 * the items free to change, and the totals are then worked out again from the rounded extensions.
 * A target that cannot be met comes back as a Spread with its refusal filled in and the old prices
 * in place. applySpread takes such a result, compares it with a fresh calculation inside a step,
 * and writes only the prices that differ.
 */
#include "estimates/balanced_bid.h"

#include <cmath>
#include <cstdlib>

#include "data/key_value.h"
#include "data/step.h"
#include "format/print_pattern.h"

namespace kostra {

namespace {

constexpr std::string_view BidExtensionPattern = "##########0.00";
constexpr int Cents = 2;

// A figure for a message, without the blanks that right-align it.
std::string unpadded(double v, std::string_view pattern) {
  const std::string shown = formatNumber(v, pattern);
  const size_t start = shown.find_first_not_of(' ');
  return start == std::string::npos ? shown : shown.substr(start);
}

std::string money(double v) { return unpadded(v, "-####,###,###,##0.00"); }  // "1,234.50"
std::string perCent(double fraction) { return unpadded(fraction * 100, "-######0.00") + " %"; }

// Why the item keeps its price, if it does.
Kept keptFor(const ItemTotal& item, const std::set<std::string>& locked) {
  // The lock is tested first, so a locked item is reported as locked even if it also has no
  // quantity. stillHolds depends on this, since it recovers the locks from this reason alone.
  if (locked.count(itemKey(item.itemNo))) return Kept::Locked;
  if (trimRight(item.type) != "B") return Kept::NotABidRecord;
  // The price is a share divided by the quantity, so an item without one cannot be given a price.
  if (item.quantity == 0) return Kept::NoQuantity;
  if (item.costLines == 0) return Kept::NoCostLines;
  return Kept::No;
}

// The total bid the mark-up needs; empty with the reason in `why` when no bid reaches it.
std::optional<double> targetBid(const Spread& s, SpreadTarget target, std::string& why) {
  if (target.kind == SpreadTarget::TotalBid) {
    if (!std::isfinite(target.value)) {
      why = "the total bid is not a number";
      return std::nullopt;
    }
    return printedValue(target.value, totals_pattern::Amount);
  }
  const double p = target.value, bidRate = s.before.bidRate;
  // The part of each unit of bid that its own burden uses up, marked up. With P = 0.10, a rate of
  // 0.05 and K = 100,000.00 it is 0.055, and the bid is 110,000 / 0.945 = 116,402.12.
  const double grown = (1 + p) * bidRate;
  // At 1 the divisor below is zero and above it negative, so no bid would do. Written as !(grown <
  // 1) so that a value that is not a number is refused too.
  if (!std::isfinite(p) || !(grown < 1)) {
    why = "no total bid gives a mark-up of " + perCent(p) + ": the burden on the bid amount (" + perCent(bidRate) +
          ") would grow faster than the bid";
    return std::nullopt;
  }
  const double t = (1 + p) * s.costWithoutBidBurden / (1 - grown);
  if (!std::isfinite(t)) {
    why = "the total bid for that mark-up is not a number";
    return std::nullopt;
  }
  return printedValue(t, totals_pattern::Amount);
}

// Rounds rather than cuts, because 0.29 * 100 comes out just under 29 in binary. Sums and
// comparisons in whole cents are then exact.
long long inCents(double v) { return std::llround(v * 100); }

// The item named to take the remainder, or why it cannot.
SpreadItem* namedItem(Spread& s, const std::string& item, std::string& why) {
  // `item` must already have been through itemKey, as the estimate's numbers are here. The first
  // item with that number decides, and if it keeps its price the search ends with a refusal.
  for (SpreadItem& i : s.items) {
    if (itemKey(i.now.itemNo) != item) continue;
    if (i.kept == Kept::No) return &i;
    why = "item " + std::string(trimRight(item)) + " keeps its price (" + keptText(i.kept) +
          ") and cannot take the remainder";
    return nullptr;
  }
  why = "there is no item " + std::string(trimRight(item)) + " to take the remainder";
  return nullptr;
}

// Shares what the kept items leave of the target among the others, by
// their cost totals; the remainder of the rounding goes to `remainderItem`,
// or (none named) to the item whose quantity brings the total bid nearest
// the target, the one with the largest cost total among equals. False with
// the reason when it cannot be shared.
bool share(Spread& s, const std::string& remainderItem, std::string& why) {
  double keptBid = 0, costs = 0;
  SpreadItem* largest = nullptr;
  for (SpreadItem& item : s.items) {
    if (item.kept != Kept::No) {
      keptBid += item.now.bidExtension;
      continue;
    }
    costs += item.now.costTotal;
    // Strictly greater, so the first of several items with equal cost totals stays the largest.
    if (!largest || item.now.costTotal > largest->now.costTotal) largest = &item;
  }
  if (!largest) {
    why = "no item can take a new price: every item is locked, or has no quantity, no cost lines or no bid record";
    return false;
  }
  // The shares are divided by this sum.
  if (costs == 0) {
    why = "the items that would take new prices have no cost (their cost totals add up to 0.00)";
    return false;
  }
  const double rest = s.target - keptBid;
  // A rest of exactly zero is allowed and prices the free items at 0.00.
  if (rest < 0) {
    why = "the items kept at their price already come to " + money(keptBid) + ", more than the total bid of " +
          money(s.target);
    return false;
  }
  SpreadItem* named = nullptr;
  if (!remainderItem.empty() && !(named = namedItem(s, remainderItem, why))) return false;
  long long shared = 0;  // every free item's share, in cents
  // Say 1,000.00 is to be shared by item A (cost 300, quantity 7) and item B (cost 500, quantity
  // 9). A gets 375 / 7 = 53.57, extending to 374.99, and B gets 625 / 9 = 69.44, extending to
  // 624.96, so 0.05 is still to be placed.
  for (SpreadItem& item : s.items) {
    if (item.kept != Kept::No) continue;
    item.price = roundDecimal(rest * item.now.costTotal / costs / item.now.quantity, Cents);
    item.bidExtension = printedValue(item.now.quantity * item.price, BidExtensionPattern);
    shared += inCents(item.bidExtension);
  }
  // What each item would take as the remainder, and how far that leaves the total from the target.
  struct Take {
    double price = 0, extension = 0;
    long long off = 0;
  };
  // Prices the item as if it alone took all that the others leave, without changing it. In the
  // example B would go to 69.45 and end 4 cents off, A to 53.58 and end 2 cents off, so A takes
  // the remainder and the total is 1,000.02.
  auto takeOn = [&](const SpreadItem& item) {
    const long long others = shared - inCents(item.bidExtension);
    Take t;
    t.price = roundDecimal((rest - static_cast<double>(others) / 100) / item.now.quantity, Cents);
    t.extension = printedValue(item.now.quantity * t.price, BidExtensionPattern);
    t.off = std::llabs(inCents(keptBid) + others + inCents(t.extension) - inCents(s.target));
    return t;
  };
  SpreadItem* best = named ? named : largest;
  Take bestTake = takeOn(*best);
  if (!named)
    for (SpreadItem& item : s.items) {
      if (item.kept != Kept::No || &item == largest) continue;
      const Take t = takeOn(item);
      const bool nearer = t.off < bestTake.off;
      // Settles ties once a nearer item has displaced the largest one; against the largest itself
      // a tie never wins, as no item costs more.
      const bool equalButCostlier = t.off == bestTake.off && item.now.costTotal > best->now.costTotal;
      if (nearer || equalButCostlier) best = &item, bestTake = t;
    }
  // Stored only after every candidate is compared, because takeOn relies on the first-round
  // extensions that make up `shared`.
  best->price = bestTake.price;
  best->bidExtension = bestTake.extension;
  best->tookRemainder = true;
  for (const SpreadItem& item : s.items)
    if (!std::isfinite(item.price) || !std::isfinite(item.bidExtension)) {
      why = "the prices for that total bid are too large";
      return false;
    }
  return true;
}

}  // namespace

const char* keptText(Kept kept) {
  switch (kept) {
    case Kept::No: return "";
    case Kept::Locked: return "LOCKED";
    case Kept::NoQuantity: return "NO QUANTITY";
    case Kept::NoCostLines: return "NO COST LINES";
    case Kept::NotABidRecord: return "NOT TYPE B";
  }
  return "";
}

double Spread::netFraction() const { return after.estimateCost == 0 ? 0 : after.net / after.estimateCost; }

// Uses the same test as applySpread uses to pick the records it writes, so the two must be changed
// together.
bool Spread::changes() const {
  for (const SpreadItem& item : items)
    if (item.kept == Kept::No && item.price != item.now.amount) return true;
  return false;
}

// Locks, the named item and the estimate's own numbers are matched as plain strings, so each must
// pass through here first.
std::string itemKey(std::string_view item) {
  const size_t start = item.find_first_not_of(' ');
  std::string key(start == std::string_view::npos ? std::string_view() : item.substr(start));
  for (char& c : key) c = static_cast<char>(keyvalue::upper(static_cast<uint8_t>(c)));
  return fitText(key, 4);
}

// The cost holds a burden that grows with the bid, so the totals are worked out again for
// `totalBid` before dividing.
double markupOf(const EstimateTotals& totals, double totalBid) {
  const EstimateTotals t = withTotalBid(totals, totalBid);
  return t.estimateCost == 0 ? 0 : t.net / t.estimateCost;
}

std::optional<Spread> balancedBid(DataFiles& files, std::string_view estimateNo, SpreadTarget target,
                                  const std::set<std::string>& locked, const std::string& remainderItem,
                                  const std::function<void()>& lineRead) {
  std::vector<ItemTotal> items;
  const std::optional<EstimateTotals> totals = estimateTotals(files, estimateNo, items, lineRead);
  if (!totals) return std::nullopt;

  Spread s;
  s.before = *totals;
  // Until prices are found the totals after equal those before, so a refused spread shows no
  // change.
  s.after = *totals;
  // The same arithmetic without a bid leaves every cost but the bid's burden.
  s.costWithoutBidBurden = withTotalBid(*totals, 0).estimateCost;
  for (const ItemTotal& item : items) {
    SpreadItem spread{item, keptFor(item, locked), item.amount, item.bidExtension, false};
    s.items.push_back(spread);
  }
  const std::optional<double> t = targetBid(s, target, s.refusal);
  if (!t) return s;
  // Set before the call, since share reads the target from the spread.
  s.target = *t;
  if (!share(s, remainderItem, s.refusal)) {
    // share can refuse after it has already set prices, so every item is put back to its stored
    // price and extension.
    for (SpreadItem& item : s.items) item = {item.now, item.kept, item.now.amount, item.now.bidExtension, false};
    return s;
  }
  // The total bid adds up the bid extensions as the main estimate does.
  double totalBid = 0;
  for (const SpreadItem& item : s.items) totalBid = printedValue(totalBid + item.bidExtension, totals_pattern::Amount);
  s.after = withTotalBid(*totals, totalBid);
  // Subtracted as whole cents and then turned back into an amount: 1,000.02 reached for 1,000.00
  // gives 0.02, and a total below the target gives a negative figure.
  s.offTarget = static_cast<double>(inCents(s.after.totalBid) - inCents(s.target)) / 100;
  return s;
}

const char* const SpreadChanged = "the estimate changed since the prices were worked out";

namespace {

// Compares what went into the price as well as the price itself, so a changed quantity or cost is
// noticed even where the price comes out equal. The doubles are compared exactly, with no
// tolerance.
bool sameItem(const SpreadItem& a, const SpreadItem& b) {
  const ItemTotal &x = a.now, &y = b.now;
  return x.itemNo == y.itemNo && x.type == y.type && x.firstRecord == y.firstRecord && x.quantity == y.quantity &&
         x.amount == y.amount && x.bidExtension == y.bidExtension && x.costTotal == y.costTotal &&
         x.costLines == y.costLines && a.kept == b.kept && a.price == b.price;
}

// The spread of the estimate as it is stored now, for the total bid and the
// locks of the one shown, is that one.
bool stillHolds(DataFiles& files, const Spread& shown, const std::function<void()>& lineRead) {
  // The spread does not carry the set of locks, so it is rebuilt from the items that were kept for
  // that reason.
  std::set<std::string> locked;
  for (const SpreadItem& item : shown.items)
    if (item.kept == Kept::Locked) locked.insert(itemKey(item.now.itemNo));
  const std::optional<Spread> now =
      balancedBid(files, shown.before.estimateNo, SpreadTarget::totalBid(shown.target), locked, {}, lineRead);
  if (!now || !now->refusal.empty() || now->items.size() != shown.items.size()) return false;
  for (size_t i = 0; i < shown.items.size(); ++i)
    if (!sameItem(now->items[i], shown.items[i])) return false;
  // With the total bid fixed, a changed burden rate can leave every price as it was, so the
  // estimate's cost is compared as well.
  return now->before.estimateCost == shown.before.estimateCost && now->after.totalBid == shown.after.totalBid;
}

}  // namespace

bool applySpread(DataFiles& files, const Spread& spread, std::string& why, const std::function<void()>& lineRead) {
  why.clear();
  if (!spread.refusal.empty()) {
    why = spread.refusal;
    return false;
  }
  EstimateFile& est = files.EST;
  Step step({&est});
  // An empty text means that the reason is to be taken from the error state.
  auto failed = [&](const std::string& what) {
    why = what.empty() ? est.messageName() + ": " + files.errors.text : what;
    return false;
  };
  if (!files.errors.ok()) return failed("");
  // Runs inside the step, before the first write. A false answer can come from a failed read as
  // well as from a real difference, and the error state tells which of the two to report.
  if (!stillHolds(files, spread, lineRead)) return failed(files.errors.ok() ? SpreadChanged : "");
  for (const SpreadItem& item : spread.items) {
    if (item.kept != Kept::No || item.price == item.now.amount) continue;
    est.get(item.now.firstRecord);
    if (!files.errors.ok()) return failed("");
    // The record is fetched by its position, not by its key, so its contents must show that it is
    // still this item, with the quantity and old price the new one was worked out from.
    const bool same = est.ESTNO.text() == spread.before.estimateNo && est.ESTITM.text() == item.now.itemNo &&
                      static_cast<double>(est.ESTQTY) == item.now.quantity &&
                      static_cast<double>(est.ESTAMT) == item.now.amount && est.ESTYPE.text() == item.now.type;
    if (!same) return failed("item " + std::string(trimRight(item.now.itemNo)) + " changed since the prices were worked out");
    est.ESTAMT = item.price;
    est.put();
    if (!files.errors.ok()) return failed("");
  }
  // Every failure above returns ahead of this line, so prices already put do not stand when a
  // later item fails.
  step.commit();
  if (!files.errors.ok()) return failed("");
  return true;
}

}  // namespace kostra
