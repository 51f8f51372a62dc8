#include "reports/procedures/main_estimate.h"

#include <array>
#include <string>
#include <string_view>

#include "reports/band.h"
#include "reports/figure.h"
#include "reports/procedures/estimate_figures.h"
#include "reports/procedures/estimate_reader.h"
#include "reports/report.h"

namespace kostra {

namespace {

using namespace layout;

constexpr int BodyLength = 52;

// An indirect burden of the totals block: its rate in per cent, the amount it
// is taken on and what it comes to.
struct Burden {
  Figure rate{"##0.00"};
  Figure base{"###########0.00"};
  Figure amount{"###########0.00"};
};

Line burdenLine(Item label, const Burden& burden) {
  return Line{label, figure(47, 52, burden.rate), text(54, "%"), figure(60, 74, burden.base),
              figure(83, 97, burden.amount)};
}

Line appliedLine(Item label, const CostType& type) {
  return Line{label, field(36, 65, type.directDesc), number(69, 74, type.directRate, "0.0000"),
              number(84, 97, type.applied, "##########0.00")};
}

class MainEstimate {
 public:
  explicit MainEstimate(Kostra& run) : k(run) {}
  MainEstimate(const MainEstimate&) = delete;

  void print();

 private:
  bool read(bool found, Report& report);
  bool startItem(Report& report);
  void addCostLine();
  void computeClosingFigures();

  Kostra& k;
  const CostTypes types = costTypes(k);
  const CostType& E = types[0];
  const CostType& L = types[1];
  const CostType& M = types[2];
  const CostType& O = types[3];
  const CostType& S = types[4];

  LineFigures line;
  Figure bidExtension{"##########0.00", Figure::BlankWhenZero};
  Figure totalCost{"###########0.00"};
  Figure totalBid{"###########0.00"};
  Burden allDirect, bidAmount;
  std::array<Burden, 5> typeBurden;  // E, L, M, O, S
  Figure estimateCost{"###########0.00"};
  Figure estimateBid{"###########0.00"};
  Figure net{"-####,###,##0.00"};
  StringVar itemNumber{4};  // the item being worked on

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

  const Band itemLine{
      Line{field(1, 4, k.EST.ESTITM), field(8, k.EST.ESTYPE), field(12, 31, k.EST.ESTDESCR),
           field(36, 39, k.EST.ESTUNIT),
           computed(54, 66, [this] { return std::string(k.EST.ESTYPE == "B" ? "" : "TYPE ERROR!!!"); }),
           figure(71, 82, line.itemQuantity), number(99, 110, k.EST.ESTAMT, "######0.0000"),
           figure(113, 126, bidExtension)},
  };

  const Band costLine{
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
  const Band totalsBlock{
      blank(),
      Line{text(16, "* * *  TOTAL ITEMS"), figure(83, 97, totalCost), figure(112, 126, totalBid)},
      blank(),
      Line{text(16, "INDIRECT BURDENS:")},
      burdenLine(text(26, "ALL DIRECT COSTS:"), allDirect),
      burdenLine(text(32, "BID AMOUNT:"), bidAmount),
      burdenLine(text(35, "E COSTS:"), typeBurden[0]),
      burdenLine(text(35, "L COSTS:"), typeBurden[1]),
      burdenLine(text(35, "M COSTS:"), typeBurden[2]),
      burdenLine(text(35, "O COSTS:"), typeBurden[3]),
      burdenLine(text(35, "S COSTS:"), typeBurden[4]),
      blank(),
      Line{text(16, "* * *  ESTIMATE TOTALS"), figure(83, 97, estimateCost), figure(112, 126, estimateBid)},
      blank(),
      Line{text(16, "* * *  NET"), figure(111, 126, net)},
      Line{rule(1, 126)},
      blank(),
      appliedLine(text(2, "DIRECT BURDENS APPLIED:  E Type"), E),
      appliedLine(text(27, "L Type"), L),
      appliedLine(text(27, "M Type"), M),
      appliedLine(text(27, "O Type"), O),
      appliedLine(text(27, "S Type"), S),
      blank(),
      Line{text(1, DC2)},
  };
};

void MainEstimate::print() {
  for (const CostType& type : types) type.applied = 0;
  totalCost = 0;
  totalBid = 0;
  k.EST.clear();

  Report report(k.platform, {"ALESTR", heading, BodyLength});
  EstimateReader reader(k.EST, k.SELESTNO);
  bool found = read(reader.first(), report);
  report.open();

  // An estimate without records has no item to print: the heading and the
  // totals block with its zero totals say so.
  if (found) {
    if (!startItem(report)) return;
    bool itemsFirstRecord = true;
    while (found) {
      k.DIRRATE = directRateOf(types, k.EST.ESTYPE);
      if (itemsFirstRecord) {
        // The bid record, whatever its type: it counts in the bid, not in the costs.
        itemsFirstRecord = false;
        totalBid += bidExtension;
      } else {
        const bool goingOn = report.print(costLine);
        addCostLine();
        if (!goingOn) return;
      }
      if (!report.checkStopKey()) return;
      found = read(reader.next(), report);
      if (found && !(k.EST.ESTITM == itemNumber)) {
        if (!report.print(itemTotals) || !startItem(report)) return;
        itemsFirstRecord = true;
      }
    }
    if (!report.print(itemTotals)) return;
  }

  computeClosingFigures();
  if (!report.print(totalsBlock)) return;
  report.close();
}

// Each record is priced as soon as it is read; the date is taken again after it.
bool MainEstimate::read(bool found, Report& report) {
  if (found) {
    line.price(k.EST, directRateOf(types, k.EST.ESTYPE));
    report.refreshDate();
  }
  return found;
}

// The item rule: the item's first record gives its quantity and its bid.
bool MainEstimate::startItem(Report& report) {
  line.startItem(k.EST);
  bidExtension = static_cast<double>(k.EST.ESTQTY) * static_cast<double>(k.EST.ESTAMT);
  itemNumber = k.EST.ESTITM;
  return report.print(itemLine);
}

void MainEstimate::addCostLine() {
  line.addToItem();
  totalCost += line.lineExtension;
  if (const CostType* type = costTypeOf(types, k.EST.ESTYPE)) type->total = type->total + line.lineExtension;
}

// The burden arithmetic, in its order, on the figures as printed.
void MainEstimate::computeClosingFigures() {
  const NamesFile& names = k.BNM;
  allDirect.rate = names.NAMABRDN * 100;
  allDirect.base = totalCost;
  allDirect.amount = allDirect.base * names.NAMABRDN;

  bidAmount.rate = names.NAMBBRDN * 100;
  bidAmount.base = totalBid;
  bidAmount.amount = names.NAMBBRDN * totalBid;

  double cost = totalCost + allDirect.amount + bidAmount.amount;
  for (size_t i = 0; i < types.size(); ++i) {
    Burden& burden = typeBurden[i];
    const CostType& type = types[i];
    burden.rate = type.indirectRate * 100;
    burden.base = type.total;
    burden.amount = type.indirectRate * type.total;
    cost += burden.amount;
  }
  // The burden on the bid amount counts as a cost.
  estimateCost = cost;
  estimateBid = totalBid;
  net = estimateBid - estimateCost;

  for (const CostType& type : types) type.applied = burdenContained(type.total, type.directRate);
}

}  // namespace

void ALESTR(Kostra& k) { MainEstimate(k).print(); }

}  // namespace kostra
