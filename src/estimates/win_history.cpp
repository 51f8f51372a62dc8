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

}  // namespace

bool wonAt(const PastLetting& letting, double markup) {
  return cents(letting.lowBid) > cents(letting.cost * (1 + markup));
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
