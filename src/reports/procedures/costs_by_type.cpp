#include "reports/procedures/costs_by_type.h"

#include <string>

#include "reports/band.h"
#include "reports/figure.h"
#include "reports/procedures/estimate_figures.h"
#include "reports/procedures/item_walk.h"
#include "reports/report.h"

namespace kostra {

namespace {

using namespace layout;

constexpr int BodyLength = 51;

// The walk over the estimate's items that prints the lines of one type.
class CostsByType : ItemSteps {
 public:
  explicit CostsByType(Kostra& run) : k(run) {}
  CostsByType(const CostsByType&) = delete;

  void print();

 private:
  void chooseType();
  bool wanted() const;
  void read() override;
  void begin() override { report.open(); }
  bool startItem() override;
  bool costLine() override;
  bool recordDone() override { return report.checkStopKey(); }
  bool endItem() override { return report.print(itemTotal); }
  void computeClosingFigures();

  Kostra& k;
  const RunCostTypes types = runCostTypes(k);

  LineFigures line;
  Figure typeTotal{"###########0.00"};
  Figure allDirectRate{"##0.00", Figure::Signed};
  Figure allDirectAmount{"###########0.00", Figure::Signed};
  Figure typeRate{"##0.00", Figure::Signed};
  Figure typeAmount{"###########0.00", Figure::Signed};
  Figure total{"###########0.00"};

  const Band heading{
      Line{text(1, SI)},
      blank(2),
      Line{text(1, "Estimate No."), field(14, 18, k.SELESTNO), text(34, "* * *  ESTIMATED COSTS BY"),
           field(60, k.SELTYPE), text(62, "TYPE  * * *"), today(89, 96)},
      blank(),
      Line{field(3, 37, k.BNM.NAMDSC)},
      Line{field(3, 42, k.BNM.NAMCOMNT)},
      Line{rule(1, 97)},
      Line{text(1, "ITEM"), text(74, "--- ESTIMATED TOTALS ---")},
      Line{text(1, "ORDR"), text(7, "TYP"), text(12, "DESCRIPTION"), text(36, "UNIT"), text(46, "QUANTITY"),
           text(61, "AMOUNT"), text(75, "QUANTITY"), text(89, "EXTENSION")},
      Line{rule(1, 97)},
  };
  Report report{k.platform, {"CTYRPT", heading, BodyLength}};
  ItemWalk walk{k.EST, k.SELESTNO, [this] { return wanted(); }};

  const Band itemLine{
      Line{field(1, 4, k.EST.ESTITM), field(8, k.EST.ESTYPE), field(12, 31, k.EST.ESTDESCR),
           field(36, 39, k.EST.ESTUNIT),
           computed(55, 67, [this] { return std::string(k.EST.ESTYPE == "B" ? "" : "ERROR TYPE!!!"); }),
           figure(71, 82, line.itemQuantity)},
  };

  const Band costLineBand{
      Line{number(2, 4, k.EST.ESTORD, "##0"), field(8, k.EST.ESTYPE), field(14, 33, k.EST.ESTDESCR),
           field(36, 39, k.EST.ESTUNIT), number(43, 53, k.EST.ESTQTY, "#####0.0000"),
           figure(56, 67, line.burdenedAmount), figure(69, 82, line.lineQuantity),
           figure(84, 97, line.lineExtension)},
  };

  const Band itemTotal{
      Line{text(20, "* *  ITEM TOTAL"), figure(83, 97, line.itemCostTotal)},
      blank(),
  };

  // One band: it moves whole to a new page when it does not fit.
  const Band totalsBlock{
      blank(),
      Line{text(20, "* * *  TOTAL DIRECT"), field(40, k.SELTYPE), text(42, "COSTS"), figure(83, 97, typeTotal)},
      blank(),
      Line{figure(27, 32, allDirectRate), text(34, "% BURDEN ON ALL DIRECT COSTS"), figure(83, 97, allDirectAmount)},
      Line{figure(27, 32, typeRate), text(34, "% BURDEN ON"), field(47, k.SELTYPE), text(50, "TYPE COSTS"),
           figure(83, 97, typeAmount)},
      blank(),
      Line{text(27, "TOTAL"), figure(83, 97, total)},
      Line{rule(1, 97)},
      blank(),
      Line{text(19, "Direct Burden applied:"), field(43, 72, k.DIRDESC), signedNumber(77, 82, k.DIRRATE, "0.0000"),
           signedNumber(84, 97, k.TYPAPPLIED, "##########0.00")},
      Line{text(1, DC2)},
      blank(),
  };
};

void CostsByType::print() {
  typeTotal = 0;
  k.TYPAPPLIED = 0;
  k.EST.clear();
  chooseType();

  // An estimate without records has no item to print: the heading and the
  // totals block with its zero totals say so.
  if (!walk.run(*this)) return;
  k.TYPAPPLIED = burdenContained(typeTotal, k.DIRRATE);
  computeClosingFigures();
  if (!report.print(totalsBlock)) return;
  report.close();
}

// The lines of the chosen type, and the bid record that opens each item. A
// bid record later in an item is no cost of any type: it is read past.
bool CostsByType::wanted() const {
  if (k.EST.ESTYPE == "B") return !walk.inCurrentItem();
  return k.EST.ESTYPE == k.SELTYPE;
}

// DIRRATE, DIRDESC and TYPRATE of the chosen type; zero rates and no
// description for a letter that names no cost type.
void CostsByType::chooseType() {
  const RunCostType* type = costTypeOf(types, k.SELTYPE);
  k.DIRRATE = type ? static_cast<double>(type->directRate) : 0.0;
  k.DIRDESC = type ? type->directDesc.text() : std::string();
  k.TYPRATE = type ? static_cast<double>(type->indirectRate) : 0.0;
}

// Each record is priced as soon as it is read; the date is taken again after it.
void CostsByType::read() {
  line.price(k.EST, k.DIRRATE);
  report.refreshDate();
}

// The item rule: the item's first record gives its quantity.
bool CostsByType::startItem() {
  line.startItem(k.EST);
  return report.print(itemLine);
}

bool CostsByType::costLine() {
  const bool goingOn = report.print(costLineBand);
  line.addToItem();
  typeTotal += line.lineExtension;
  return goingOn;
}

// The burdens on the type's total, on the figures as printed.
void CostsByType::computeClosingFigures() {
  const double allRate = k.BNM.NAMABRDN;
  allDirectRate = allRate * 100;
  allDirectAmount = typeTotal * allRate;
  typeRate = k.TYPRATE * 100;
  typeAmount = typeTotal * k.TYPRATE;
  total = typeTotal + allDirectAmount + typeAmount;
}

}  // namespace

void CTYRPT(Kostra& k) { CostsByType(k).print(); }

}  // namespace kostra
