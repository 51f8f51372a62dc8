/*
 * Prints the bid records of one estimate that carry a price above zero, and a closing total. It
 * fills an ItemReport with bands and callbacks and gives it to the shared item flow. The callbacks
 * hold references to the reader and the two figures, which therefore have to live until that flow
 * returns.
 */
#include "reports/procedures/estimate_reader.h"
#include "reports/procedures/item_report_flow.h"
#include "reports/procedures/item_reports.h"

// Bid items: the estimate's priced bid lines, one item a group, with their
// extensions and the total of the printed extensions.

namespace kostra {

using namespace layout;

void BDONLY(Kostra& k) {
  EstimateFile& est = k.EST;
  Figure extension("########0.00");
  Figure total("###########0.00");
  EstimateReader reader(est, k.SELESTNO, [&] { return est.ESTYPE == "B" && est.ESTAMT > 0; });

  ItemReport r;
  r.layout = {"BDONLY",
              Band{
                  blank(3),
                  Line{text(36, "BID ITEMS")},
                  Line{text(2, "Number:"), field(10, 14, k.SELESTNO), field(23, 57, k.BNM.NAMDSC), today(70, 77)},
                  Line{rule(2, 76)},
                  Line{text(2, "ITEM"), text(8, "DESCRIPTION"), text(30, "UNIT"), text(40, "QUANTITY"),
                       text(53, "UNIT PRICE"), text(69, "EXTENSION")},
                  Line{rule(2, 76)},
              },
              54};
  r.line = Band{Line{field(2, 5, est.ESTITM), field(8, 27, est.ESTDESCR), field(30, 33, est.ESTUNIT),
                     number(37, 47, est.ESTQTY, "#####0.0000"), number(51, 62, est.ESTAMT, "######0.0000"),
                     figure(66, 77, extension)}};
  r.totals = Band{blank(), Line{text(10, "* * *  TOTAL"), figure(63, 77, total)}};
  r.readFirst = [&] { return reader.first(); };
  r.readNext = [&] { return reader.next(); };
  r.group = [&] { return itemGroup(est); };
  r.onRead = [&] { extension = est.ESTQTY * est.ESTAMT; };
  // The extension is already held to two decimals here, so the total agrees with the printed
  // column: two lines of 2.5 at 0.125 add 0.31 each and give 0.62, not 0.625.
  r.onPrinted = [&] { total += extension; };
  printItemReport(k, r);
}

}  // namespace kostra
