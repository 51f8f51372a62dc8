#include "estimates/win_history.h"

#include <cmath>
#include <cstdio>

#include "format/print_pattern.h"

namespace kostra {

std::vector<double> defaultMarkups() {
  std::vector<double> out;
  for (int p = 0; p <= 20; p += 2) out.push_back(p / 100.0);
  return out;
}

namespace {

// An amount in whole cents, rounded half away from zero as a bid is.
long long cents(double amount) { return std::llround(amount * 100); }

// A mark-up in hundredths of a per cent, the finest it is typed or printed in.
long long basisPoints(double markup) { return std::llround(markup * 10000); }

// The bid of a cost at a mark-up in whole cents, worked in integers so that a
// product that lands on half a cent rounds up as the bid itself is rounded,
// never down on a binary fraction: 1,905,785 c x 1.10 = 2,096,363.5 c -> 2,096,364 c.
long long bidCents(long long costCents, long long markupBasisPoints) {
  const long long scaled = costCents * (10000 + markupBasisPoints);
  const long long half = 5000;
  return scaled >= 0 ? (scaled + half) / 10000 : -((-scaled + half) / 10000);
}

}  // namespace

bool wonAt(const PastLetting& letting, double markup) {
  return cents(letting.lowBid) > bidCents(cents(letting.cost), basisPoints(markup));
}

WinTable winTable(const std::vector<PastLetting>& lettings, const std::vector<double>& markups,
                  const std::function<double(double)>& netAt) {
  WinTable t;
  t.lettings = static_cast<int>(lettings.size());
  if (!t.enough()) return t;
  WinRow* best = nullptr;
  for (double m : markups) {
    WinRow row{m};
    int wins = 0;
    for (const PastLetting& l : lettings) wins += wonAt(l, m) ? 1 : 0;
    row.chance = static_cast<double>(wins) / t.lettings;
    row.net = netAt(m);
    row.expectedNet = std::round(row.chance * row.net * 100) / 100;
    t.rows.push_back(row);
  }
  // A mark-up is suggested only where bidding can be expected to earn
  // something: when no mark-up of the table ever won, none is.
  for (WinRow& row : t.rows)
    if (row.expectedNet > 0 && (!best || row.expectedNet > best->expectedNet)) best = &row;
  if (best) best->best = true;
  return t;
}

std::vector<std::string> winTableRows(const WinTable& t) {
  std::vector<std::string> out{"MARK-UP   P(WIN)              NET     EXPECTED NET"};
  for (const WinRow& r : t.rows) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%6.2f %%  %6.3f  %15s  %15s%s", r.markup * 100 == 0 ? 0.0 : r.markup * 100,
                  r.chance, formatNumber(r.net, "-####,###,##0.00").c_str(),
                  formatNumber(r.expectedNet, "-####,###,##0.00").c_str(), r.best ? "  <- SUGGESTED" : "");
    out.push_back(buf);
  }
  return out;
}

std::vector<std::string> winAssumptions() {
  return {"Assumes the competitors bid as they did in these lettings: each letting's",
          "lowest competitor's bid against our sealed cost is taken as it was, whatever",
          "we bid now. We win only below that bid (a tie loses). Nothing else is known."};
}

}  // namespace kostra
