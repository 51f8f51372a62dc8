#include "reports/procedures/item_report_flow.h"
#include "reports/procedures/item_reports.h"
#include "reports/procedures/sequential_read.h"

// List by master and type: the chosen type's lines of every item of the
// estimate, in master number order, one master number a group. The key has
// no component after the master number: lines of one master come in the
// order the key keeps them (the order of their record numbers).

namespace kostra {

using namespace layout;

void ESTMLIST(Kostra& k) {
  EstimateFile& est = k.EST;
  const auto wanted = [&] { return est.ESTNO == k.SELESTNO && est.ESTYPE == k.SELTYPE; };

  ItemReport r;
  r.layout = {"ESTMLIST",
              Band{
                  blank(3),
                  Line{text(1, "NO."), field(5, 9, r.estimateNo), text(29, "ESTIMATE LIST BY MASTERS"), today(71, 78)},
                  Line{field(1, 35, k.BNM.NAMDSC)},
                  Line{rule(1, 78)},
                  Line{text(1, "MASTER"), text(9, "TYP"), text(13, "ITEM"), text(19, "ORD"), text(24, "DESCRIPTION"),
                       text(46, "UNIT"), text(57, "QUANTITY"), text(73, "AMOUNT")},
                  Line{rule(1, 78)},
              },
              54};
  r.line = Band{Line{field(1, 6, est.ESTMAST), field(10, 10, est.ESTYPE), field(13, 16, est.ESTITM),
                     number(19, 21, est.ESTORD, "##0"), field(24, 43, est.ESTDESCR), field(46, 49, est.ESTUNIT),
                     number(54, 64, est.ESTQTY, "#####0.0000"), number(67, 78, est.ESTAMT, "######0.0000")}};
  r.readFirst = [&] {
    est.set(est.ESTMASKY);
    return readNextWanted(est, wanted);
  };
  r.readNext = [&] { return readNextWanted(est, wanted); };
  r.group = [&] { return masterGroup(est); };
  printItemReport(k, r);
}

}  // namespace kostra
