#include "estimates/totals_window.h"

#include <optional>
#include <string>
#include <vector>

#include "reports/procedures/bid_form.h"
#include "reports/procedures/estimate_totals.h"
#include "screen/window.h"

namespace kostra {

namespace {

constexpr int Rows = 24, Cols = 78;
constexpr int SheetRow = 4;  // the window row of the sheet's first row

// The sheet over the window's fill; the rows of the result stand out.
void addSheet(std::vector<Element>& e, const EstimateTotals& totals) {
  const std::vector<std::string> sheet = totalsSheet(totals);
  for (size_t i = 0; i < sheet.size(); ++i) {
    const int row = SheetRow + static_cast<int>(i);
    if (i == totals_sheet::RuleRow) {
      e.push_back(separator(row, Frame::Single));
      continue;
    }
    Element line = text(row, 1, sheet[i]).transparent(' ');
    if (i == totals_sheet::EstimateTotalsRow || i == totals_sheet::NetRow) line.colour(White, Cyan);
    e.push_back(line);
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
  if (totals)
    addSheet(e, *totals);
  else
    e.push_back(text(5, 3, "THIS ESTIMATE HAS NO NAME RECORD: NO RATES, NO TOTALS"));
  e.push_back(text(23, 31, "Press any key"));
  // Beside it, for an estimate priced against an owner's schedule: what is left to price.
  if (const OwnerPricing owner = ownerPricing(k, estimateNo.text()); owner.rows > 0) {
    const std::string left = "UNPRICED OWNER ITEMS: " + std::to_string(owner.unpriced) + " OF " + std::to_string(owner.rows);
    e.push_back(text(23, Cols - static_cast<int>(left.size()), left).colour(owner.unpriced ? White : Black, Cyan));
  }
  e.push_back(confirmation());  // 1: any key closes the window

  const KeyCode opening = k.ui.lastKey;
  {
    Window w(k.ui, WindowSpec{Rows, Cols}.colour(Black, Cyan).frame(Frame::Double).help(HelpTopic::Totals), std::move(e));
    w.hideCursor();
    w.step();
  }
  k.ui.lastKey = opening;
}

}  // namespace kostra
