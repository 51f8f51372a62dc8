#include "estimates/win_history.h"

#include <cmath>

namespace kostra {

std::vector<double> defaultMarkups() {
  std::vector<double> out;
  for (int p = 0; p <= 20; p += 2) out.push_back(p / 100.0);
  return out;
}

WinTable winTable(const std::vector<double>& ratios, const std::vector<double>& markups,
                  const std::function<double(double)>& netAt) {
  WinTable t;
  t.lettings = static_cast<int>(ratios.size());
  if (!t.enough()) return t;
  // A ratio within this of 1 + m is a tie: the figures behind it are cents.
  constexpr double Tie = 1e-9;
  WinRow* best = nullptr;
  for (double m : markups) {
    WinRow row{m};
    int wins = 0;
    for (double r : ratios) wins += r > 1 + m + Tie ? 1 : 0;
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

std::vector<std::string> winAssumptions() {
  return {"Assumes the competitors bid as they did in these lettings: each letting's",
          "lowest competitor's bid against our sealed cost is taken as it was, whatever",
          "we bid now. We win only below that bid (a tie loses). Nothing else is known."};
}

}  // namespace kostra
