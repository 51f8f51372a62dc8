#pragma once
#include <functional>
#include <string>
#include <vector>

// A mark-up chosen from the contractor's own bid results. For each past
// letting r is the lowest competitor's bid over our sealed cost; the chance
// of winning at mark-up m is taken as the share of lettings with r > 1 + m
// (a tie loses), and the expected NET at m as that chance times the NET the
// balanced bid at m gives. It assumes the competitors will bid as they did:
// their bids against our costs are what they were, whatever we bid.

namespace kostra {

// Fewer lettings than this suggest nothing.
inline constexpr int LeastLettings = 8;

struct WinRow {
  double markup = 0;       // a fraction
  double chance = 0;       // P(win at m)
  double net = 0;          // NET at m
  double expectedNet = 0;  // chance x NET, to cents
  bool best = false;       // the largest expected NET (the lowest m among equals)
};

struct WinTable {
  int lettings = 0;
  std::vector<WinRow> rows;  // empty with too few lettings
  bool enough() const { return lettings >= LeastLettings; }
};

// The mark-ups tried when none is asked for: 0 % to 20 % by 2 %.
std::vector<double> defaultMarkups();

// The table for the lettings' ratios r at each mark-up, with `netAt` the
// NET at a mark-up.
WinTable winTable(const std::vector<double>& ratios, const std::vector<double>& markups,
                  const std::function<double(double)>& netAt);

// The model's assumptions in plain words, a line each, for the screen and the tool.
std::vector<std::string> winAssumptions();

}  // namespace kostra
