#pragma once
#include <functional>
#include <string>
#include <vector>

// A mark-up chosen from the contractor's own bid results. For each past
// letting r is the lowest competitor's bid over our sealed cost; the chance
// of winning at mark-up m is taken as the share of lettings with r > 1 + m
// (a tie loses), and the expected NET at m as that chance times the NET the
// balanced bid at m gives. Whether r > 1 + m is judged in cents: the
// competitor's bid against our cost x (1 + m) rounded to the cent, half a
// cent up as a bid is, worked in whole cents and hundredths of a per cent so
// that a bid one cent under the low competitor wins at any size and a bid on
// the low competitor's cent is always a tie. It assumes the competitors will bid as they did:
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

// A past letting: our cost as sealed and the lowest competitor's bid.
struct PastLetting {
  double cost = 0;
  double lowBid = 0;
};

// Whether a bid of the cost x (1 + m), to the cent, is below the lowest
// competitor's bid (a tie loses).
bool wonAt(const PastLetting& letting, double markup);

struct WinTable {
  int lettings = 0;
  std::vector<WinRow> rows;  // empty with too few lettings
  bool enough() const { return lettings >= LeastLettings; }
};

// The mark-ups tried when none is asked for: 0 % to 20 % by 2 %.
std::vector<double> defaultMarkups();

// The table for the lettings at each mark-up, with `netAt` the NET at a
// mark-up.
WinTable winTable(const std::vector<PastLetting>& lettings, const std::vector<double>& markups,
                  const std::function<double(double)>& netAt);

// The table as rows of text for the screen and the tool: a heading, then a
// row a mark-up, the suggested one marked.
std::vector<std::string> winTableRows(const WinTable& t);

// The model's assumptions in plain words, a line each, for the screen and the tool.
std::vector<std::string> winAssumptions();

}  // namespace kostra
