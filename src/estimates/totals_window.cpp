/*
 * Shows an estimate's totals in a window that closes at the first key. ESTTOTALS has the figures
 * worked out before the window opens, and addFigures turns them into fixed texts, so nothing on
 * the screen is tied to a variable or changes while it is open. Without totals a single message
 * takes the place of the figures.
 */
#include "estimates/totals_window.h"

#include <optional>
#include <string>
#include <vector>

#include "reports/print_pattern.h"
#include "reports/procedures/estimate_totals.h"
#include "screen/window.h"

namespace kostra {

namespace {

namespace pattern = totals_pattern;

// Where the figures stand: the columns end where their headings end.
constexpr int LabelCol = 3, BurdenLabelCol = 5;
constexpr int RateCol = 21;            // ##0.00, then "%" two columns on
// Each start plus 15 columns ends under its heading: 46 + 15 - 1 = 60, where COST from column 57
// ends too.
constexpr int BaseCol = 30, CostCol = 46, BidCol = 62;  // 15 columns each
// This pattern is 16 characters, one more than the amounts, so it starts one column earlier to end
// at column 76 like the bids.
constexpr int NetCol = 61;             // -####,###,##0.00
constexpr int DirectDescCol = 12, DirectRateCol = 44, AppliedCol = 63;

constexpr int Rows = 24, Cols = 78;

std::string shown(double value, std::string_view p) { return formatNumber(value, p); }

void addFigures(std::vector<Element>& e, const EstimateTotals& t) {
  e.push_back(text(4, 23, "RATE"));
  e.push_back(text(4, 41, "BASE"));
  e.push_back(text(4, 57, "COST"));
  e.push_back(text(4, 74, "BID"));
  e.push_back(text(5, LabelCol, "TOTAL ITEMS"));
  e.push_back(text(5, CostCol, shown(t.totalCost, pattern::Amount)));
  e.push_back(text(5, BidCol, shown(t.totalBid, pattern::Amount)));
  e.push_back(text(6, LabelCol, "INDIRECT BURDENS:"));
  // The burdens have rows 7 to 13, since the estimate totals stand fixed on row 14: more than
  // seven would run into them.
  int row = 7;
  for (const IndirectBurden& b : t.indirect) {
    e.push_back(text(row, BurdenLabelCol, b.label));
    e.push_back(text(row, RateCol, shown(b.rate, pattern::Rate) + " %"));
    e.push_back(text(row, BaseCol, shown(b.base, pattern::Amount)));
    e.push_back(text(row, CostCol, shown(b.amount, pattern::Amount)));
    ++row;
  }
  e.push_back(text(14, LabelCol, "ESTIMATE TOTALS").colour(White, Cyan));
  e.push_back(text(14, CostCol, shown(t.estimateCost, pattern::Amount)).colour(White, Cyan));
  e.push_back(text(14, BidCol, shown(t.estimateBid, pattern::Amount)).colour(White, Cyan));
  e.push_back(text(15, LabelCol, "NET").colour(White, Cyan));
  e.push_back(text(15, 17, shown(t.netPercent, pattern::NetPercent) + " % OF THE BID"));
  e.push_back(text(15, NetCol, shown(t.net, pattern::Net)).colour(White, Cyan));
  e.push_back(separator(16, Frame::Single));
  e.push_back(text(17, LabelCol, "DIRECT BURDENS APPLIED:"));
  e.push_back(text(17, 46, "RATE"));
  e.push_back(text(17, 70, "APPLIED"));
  // Rows 18 to 22 are free for the direct burdens; a sixth would fall on row 23, where the key
  // prompt stands.
  row = 18;
  for (const DirectBurden& d : t.direct) {
    e.push_back(text(row, BurdenLabelCol, std::string(1, d.type) + " Type"));
    e.push_back(text(row, DirectDescCol, d.description));
    e.push_back(text(row, DirectRateCol, shown(d.rate, pattern::DirectRate)));
    e.push_back(text(row, AppliedCol, shown(d.applied, pattern::Applied)));
    ++row;
  }
}

}  // namespace

void ESTTOTALS(Kostra& k, const StringValue& estimateNo) {
  const std::optional<EstimateTotals> totals = estimateTotals(k, estimateNo.text());
  std::vector<Element> e{
      text(2, 3, "No."),
      text(2, 7, totals ? totals->estimateNo : estimateNo.text()),
      text(2, 14, totals ? totals->name : std::string()),
      text(2, 62, "ESTIMATE TOTALS").colour(White, Cyan),
      separator(3, Frame::Double),
  };
  // The heading shows the number asked for even when there are no totals, so the message below
  // still says which estimate it means.
  if (totals)
    addFigures(e, *totals);
  else
    e.push_back(text(5, LabelCol, "THIS ESTIMATE HAS NO NAME RECORD: NO RATES, NO TOTALS"));
  e.push_back(text(23, 31, "Press any key"));
  e.push_back(confirmation());  // 1: any key closes the window

  // Kept because the step below replaces the last key, while the caller should still find the one
  // that opened the window.
  const KeyCode opening = k.ui.lastKey;
  {
    // The inner block ends the window's life before the last key is put back.
    Window w(k.ui, WindowSpec{Rows, Cols}.colour(Black, Cyan).frame(Frame::Double), std::move(e));
    w.hideCursor();
    w.step();
  }
  k.ui.lastKey = opening;
}

}  // namespace kostra
