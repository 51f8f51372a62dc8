/*
 * Prints one estimate's bid lines as a customer quotation. QUOTE sets up bands, a filtered reader
 * and callbacks, then hands them to printItemReport, which drives the run. The bands are built
 * before any line is read, so they show what the record buffers and the two figures hold when
 * printed.
 */
#include "reports/procedures/estimate_reader.h"
#include "reports/procedures/item_report_flow.h"
#include "reports/procedures/item_reports.h"

// The quotation: the company's letterhead and texts, the customer, one line
// per priced bid item and the total; the company's bottom text closes every
// page.

namespace kostra {

using namespace layout;

void QUOTE(Kostra& k) {
  EstimateFile& est = k.EST;
  CompanyFile& co = k.COD;
  CustomerFile& cus = k.CUS;
  Figure extension("###,###,##0.00");
  Figure total("####,###,##0.00");
  // Bid lines with an amount of 0 or less are passed over, so they neither print nor count in the
  // total.
  EstimateReader reader(est, k.SELESTNO, [&] { return est.ESTYPE == "B" && est.ESTAMT > 0; });

  ItemReport r;
  // The heading takes 21 lines and the footer 5, which with 40 body lines makes a page of 66; a
  // line added to either band needs one less in the body.
  r.layout = {"QUOTE",
              Band{
                  blank(4),
                  Line{field(20, 59, co.CONAM)},
                  Line{field(20, 59, co.COADR1)},
                  Line{field(20, 59, co.COADR2)},
                  Line{field(3, 7, r.estimateNo), field(34, 46, co.PHONE), today(70, 77)},
                  blank(),
                  Line{field(11, 68, co.TERMS)},
                  blank(2),
                  Line{text(8, "Re:"), field(13, 47, k.BNM.NAMDSC)},
                  blank(),
                  Line{text(8, "To:"), field(13, 52, cus.CUSTNAM)},
                  Line{field(13, 52, cus.CUSTADR1)},
                  Line{field(13, 52, cus.CUSTADR2)},
                  blank(),
                  Line{rule(3, 75)},
                  Line{text(3, "ITEM"), text(10, "DESCRIPTION"), text(32, "UNIT"), text(42, "QUANTITY"),
                       text(58, "PRICE"), text(69, "EXTENSION")},
                  Line{rule(3, 75)},
              },
              40,
              Band{Line{rule(3, 75, '-')}, Line{field(12, 69, co.QBOTTOM)}, blank(3)}};
  r.line = Band{Line{field(3, 6, est.ESTITM), field(10, 29, est.ESTDESCR), field(32, 35, est.ESTUNIT),
                     number(39, 49, est.ESTQTY, "#####0.0000"), number(51, 62, est.ESTAMT, "######0.0000"),
                     figure(64, 77, extension)}};
  r.totals = Band{blank(), Line{text(13, "TOTAL"), figure(63, 77, total)}};
  r.readFirst = [&] { return reader.first(); };
  r.readNext = [&] { return reader.next(); };
  // The line band prints this figure, so it is set as soon as a record is read: 12 at 2.50 gives
  // 30.00.
  r.onRead = [&] { extension = est.ESTQTY * est.ESTAMT; };
  r.onPrinted = [&] { total += extension; };
  printItemReport(k, r);
}

}  // namespace kostra
