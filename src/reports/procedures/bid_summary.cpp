/*
 * Prints one estimate's bid, a line for each of its alternates and a closing total. The figures
 * come ready from bidSummary; the code here only lays them out and adds nothing up. A print that
 * returns false ends the report at once, without close.
 */
#include "reports/procedures/bid_summary.h"

#include <string>
#include <vector>

#include "estimates/alternates.h"
#include "format/print_pattern.h"
#include "reports/report.h"

namespace kostra {

using namespace layout;

namespace {

// 18 characters, exactly the columns 62 to 79 of the figure: widen the pattern and the columns
// together.
constexpr std::string_view Amount = "-##,###,###,##0.00";  // a credit prints with its sign
constexpr int FigureFrom = 62, FigureTo = 79;

std::string amount(double v) { return formatNumber(v, Amount); }

// The sign stands at column 60, apart from the figure's own minus. The figure is formatted when
// the line prints, so the lambda holds its own copy of v.
Line figureLine(const std::string& label, const std::string& what, char sign, double v) {
  return Line{text(1, label), text(17, what), text(FigureFrom - 2, std::string(1, sign)),
              computed(FigureFrom, FigureTo, [v] { return amount(v); })};
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void BIDSUMRY(Kostra& k) {
  const std::string base = k.SELESTNO.text();
  const std::optional<BidSummary> summary = bidSummary(k, base);
  Report report(k.platform, {"BIDSUMRY",
                             Band{
                                 blank(3),
                                 Line{text(34, "BID SUMMARY"), today(72, 79)},
                                 Line{text(1, "ESTIMATE " + trimmed(base)),
                                      text(17, summary ? trimmed(summary->base.name) : std::string())},
                                 Line{rule(1, 79)},
                             },
                             54});
  report.open();
  if (!summary) {
    report.print(Band{Line{text(1, "THIS ESTIMATE HAS NO NAME RECORD: NO TOTALS")}});
    report.close();
    return;
  }
  if (!report.print(Band{figureLine("BASE BID", "", ' ', summary->base.estimateBid)})) return;
  for (const BidSummary::Line& line : summary->alternates) {
    const Alternate& a = line.alternate;
    const std::string what = a.title + " (ESTIMATE " + trimmed(a.estimate) + ")";
    // The cut to 42 characters ends the text at column 58, clear of the sign at 60. An alternate
    // without totals still gets its line.
    Band band = line.totals ? Band{figureLine(a.label(), what.substr(0, 42), a.adds ? '+' : '-', line.totals->estimateBid)}
                            : Band{Line{text(1, a.label()), text(17, what.substr(0, 42)), text(FigureFrom, "NO NAME RECORD")}};
    if (!report.print(band)) return;
  }
  // The label runs to column 37, past column 17, so the second text must stay empty.
  if (!report.print(Band{Line{rule(FigureFrom - 2, FigureTo - FigureFrom + 3, '-')},
                         figureLine("BASE BID WITH ALL ADDITIVE ALTERNATES", "", ' ', summary->withAllAdditive)}))
    return;
  report.close();
}

}  // namespace kostra
