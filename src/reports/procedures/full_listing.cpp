/*
 * Prints the chosen estimate's records one line each, with no filter by type and no totals band.
 * PRESTM only describes the layout and hands over callbacks. printItemReport then clears the item
 * buffer, pulls records through those callbacks and compares group values to place the blank
 * lines.
 */
#include "reports/procedures/estimate_reader.h"
#include "reports/procedures/item_report_flow.h"
#include "reports/procedures/item_reports.h"

// Full listing: every line of the estimate, bid and cost lines, one item a
// group.

namespace kostra {

using namespace layout;

void PRESTM(Kostra& k) {
  EstimateFile& est = k.EST;
  EstimateReader reader(est, k.SELESTNO);

  ItemReport r;
  r.layout = {"PRESTM",
              Band{
                  blank(3),
                  Line{text(2, "ESTIMATE NO."), field(15, 19, r.estimateNo), field(28, 62, k.BNM.NAMDSC),
                       today(72, 79)},
                  Line{text(2, "LISTING"), field(28, 67, k.BNM.NAMCOMNT)},
                  Line{rule(2, 78)},
                  Line{text(2, "ITEM"), text(8, "ORD"), text(13, "MASTER"), text(21, "TYP"), text(26, "DESCRIPTION"),
                       text(48, "UNIT"), text(59, "QUANTITY"), text(74, "AMOUNT")},
                  Line{rule(2, 78)},
                  blank(),
              },
              53};
  // Built before any record is read, so the fields must refer to the buffer and take their values
  // at print time. Each number pattern fills its columns exactly: "######0.0000" is 12 characters
  // for columns 68 to 79.
  r.line = Band{Line{field(3, 6, est.ESTITM), number(8, 10, est.ESTORD, "##0"), field(13, 18, est.ESTMAST),
                     field(22, 22, est.ESTYPE), field(26, 45, est.ESTDESCR), field(48, 51, est.ESTUNIT),
                     number(56, 66, est.ESTQTY, "#####0.0000"), number(68, 79, est.ESTAMT, "######0.0000")}};
  r.readFirst = [&] { return reader.first(); };
  r.readNext = [&] { return reader.next(); };
  r.group = [&] { return itemGroup(est); };
  printItemReport(k, r);
}

}  // namespace kostra
