#include "reports/procedures/main_estimate.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "reports/band.h"
#include "reports/figure.h"
#include "reports/procedures/estimate_figures.h"
#include "reports/procedures/estimate_totals.h"
#include "reports/procedures/item_walk.h"
#include "format/print_pattern.h"
#include "reports/report.h"

namespace kostra {

namespace {

using namespace layout;
namespace pattern = totals_pattern;

constexpr int BodyLength = 52;

// A figure of the totals block, printed from the totals as worked out.
Item shown(int from, int to, const double& value, std::string_view printPattern) {
  return computed(from, to, [&value, printPattern] { return formatNumber(value, printPattern); });
}
// A rate or burden of the block: with its sign when negative.
Item shownSigned(int from, int to, const double& value, std::string_view printPattern) {
  return computed(from, to, [&value, printPattern] { return formatSigned(value, printPattern); });
}

Line burdenLine(Item label, const IndirectBurden& burden) {
  return Line{label, shownSigned(47, 52, burden.rate, pattern::Rate), text(54, "%"),
              shown(60, 74, burden.base, pattern::Amount), shownSigned(83, 97, burden.amount, pattern::Amount)};
}

// The direct burden applied of a cost type; the first line of them carries
// the block's title in front.
Line appliedLine(std::vector<Item> lead, const RunCostType& type) {
  lead.push_back(text(27, std::string(1, type.letter) + " Type"));
  lead.push_back(field(36, 65, type.directDesc));
  lead.push_back(signedNumber(69, 74, type.directRate, pattern::DirectRate));
  lead.push_back(signedNumber(84, 97, type.applied, pattern::Applied));
  return Line(std::move(lead));
}

// The walk that prints: the totalling of every line, with each item's line,
// its cost lines and its totals printed as the walk reaches them.
class MainEstimate : EstimateTotalling {
 public:
  explicit MainEstimate(Kostra& run)
      : EstimateTotalling(run.EST, run.BNM, totalsSoFar(run)), k(run) {}
  MainEstimate(const MainEstimate&) = delete;

  void print();

 private:
  void read() override;
  void begin() override { report.open(); }
  bool startItem() override;
  void bidRecord() override;
  bool costLine() override;
  bool recordDone() override { return report.checkStopKey(); }
  bool endItem() override { return report.print(itemTotals); }
  void computeClosingFigures();
  std::vector<Line> totalsLines();

  static TypeTotals totalsSoFar(Kostra& run) {
    TypeTotals sums{};
    for (size_t i = 0; i < CostTypes.size(); ++i) sums[i] = run.*CostTypes[i].total;
    return sums;
  }

  Kostra& k;
  const RunCostTypes types = runCostTypes(k);
  EstimateTotals totals;

  const Band heading{
      Line{text(1, SI)},
      blank(2),
      Line{text(1, "No."), field(5, 9, k.SELESTNO), text(51, "* * *  MAIN ESTIMATE  * * *"), today(119, 126)},
      Line{field(5, 39, k.BNM.NAMDSC)},
      Line{field(5, 44, k.BNM.NAMCOMNT)},
      Line{rule(1, 126)},
      Line{text(1, "ITEM"), text(71, "----  ESTIMATED COSTS  ----"), text(105, "-----  BID AMOUNTS ---")},
      Line{text(1, "ORDR"), text(7, "TYP"), text(12, "DESCRIPTION"), text(36, "UNIT"), text(46, "QUANTITY"),
           text(61, "AMOUNT"), text(75, "QUANTITY"), text(88, "EXTENSIONS"), text(105, "AMOUNT"),
           text(117, "EXTENSIONS")},
      Line{rule(1, 126)},
  };
  Report report{k.platform, {"ALESTR", heading, BodyLength}};

  const Band itemLine{
      Line{field(1, 4, k.EST.ESTITM), field(8, k.EST.ESTYPE), field(12, 31, k.EST.ESTDESCR),
           field(36, 39, k.EST.ESTUNIT),
           computed(54, 66, [this] { return std::string(k.EST.ESTYPE == "B" ? "" : "TYPE ERROR!!!"); }),
           figure(71, 82, line.itemQuantity), number(99, 110, k.EST.ESTAMT, "######0.0000"),
           figure(113, 126, bidExtension)},
  };

  const Band costLineBand{
      Line{number(2, 4, k.EST.ESTORD, "##0"), field(8, k.EST.ESTYPE), field(14, 33, k.EST.ESTDESCR),
           field(36, 39, k.EST.ESTUNIT), number(43, 53, k.EST.ESTQTY, "#####0.0000"),
           figure(55, 66, line.burdenedAmount), figure(69, 82, line.lineQuantity),
           figure(84, 97, line.lineExtension)},
  };

  const Band itemTotals{
      Line{text(57, "* * *  ITEM TOTALS"), figure(83, 97, line.itemCostTotal), figure(113, 126, bidExtension)},
      blank(),
  };

  // One band: it moves whole to a new page when it does not fit.
  const Band totalsBlock = Band(totalsLines());
};

// The totals block: a line of indirect burden and one of direct burden
// applied for each cost type.
std::vector<Line> MainEstimate::totalsLines() {
  std::vector<Line> lines{
      blank(),
      Line{text(16, "* * *  TOTAL ITEMS"), shown(83, 97, totals.totalCost, pattern::Amount),
           shown(112, 126, totals.totalBid, pattern::Amount)},
      blank(),
      Line{text(16, "INDIRECT BURDENS:")},
      burdenLine(text(26, "ALL DIRECT COSTS:"), totals.indirect[EstimateTotals::AllDirect]),
      burdenLine(text(32, "BID AMOUNT:"), totals.indirect[EstimateTotals::BidAmount]),
  };
  for (size_t i = 0; i < CostTypes.size(); ++i)
    lines.push_back(burdenLine(text(35, std::string(CostTypes[i].costsLabel) + ":"),
                               totals.indirect[EstimateTotals::FirstType + i]));
  lines.insert(lines.end(), {
      blank(),
      Line{text(16, "* * *  ESTIMATE TOTALS"), shown(83, 97, totals.estimateCost, pattern::Amount),
           shown(112, 126, totals.estimateBid, pattern::Amount)},
      blank(),
      Line{text(16, "* * *  NET"), shown(111, 126, totals.net, pattern::Net)},
      Line{rule(1, 126)},
      blank(),
  });
  for (const RunCostType& type : types)
    lines.push_back(appliedLine(&type == &types.front() ? std::vector<Item>{text(2, "DIRECT BURDENS APPLIED:")}
                                                        : std::vector<Item>{},
                                type));
  lines.insert(lines.end(), {blank(), Line{text(1, DC2)}});
  return lines;
}

void MainEstimate::print() {
  for (const RunCostType& type : types) type.applied = 0;
  k.EST.clear();

  // An estimate without records has no item to print: the heading and the
  // totals block with its zero totals say so.
  if (!ItemWalk(k.EST, k.SELESTNO).run(*this)) return;
  computeClosingFigures();
  if (!report.print(totalsBlock)) return;
  report.close();
}

// Each record is priced as soon as it is read; the date is taken again after it.
void MainEstimate::read() {
  EstimateTotalling::read();
  report.refreshDate();
}

// The item rule: the item line shows its first record.
bool MainEstimate::startItem() {
  EstimateTotalling::startItem();
  return report.print(itemLine);
}

void MainEstimate::bidRecord() {
  k.DIRRATE = directRateOf(types, k.EST.ESTYPE);
  EstimateTotalling::bidRecord();
}

// The type totals of the run follow every cost line, also in a report stopped later.
bool MainEstimate::costLine() {
  k.DIRRATE = directRateOf(types, k.EST.ESTYPE);
  const bool goingOn = report.print(costLineBand);
  EstimateTotalling::costLine();
  for (size_t i = 0; i < types.size(); ++i) types[i].total = typeTotals()[i];
  return goingOn;
}

void MainEstimate::computeClosingFigures() {
  totals = close();
  for (size_t i = 0; i < types.size(); ++i) types[i].applied = totals.direct[i].applied;
}

}  // namespace

void ALESTR(Kostra& k) { MainEstimate(k).print(); }

}  // namespace kostra
