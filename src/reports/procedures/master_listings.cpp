/*
 * Both listings describe their heading and detail band over the master buffer and leave reading,
 * paging and stopping to printListing. They walk the same key, MASKY, and differ in columns, page
 * length and whether records are filtered.
 */
#include "reports/procedures/listing_flow.h"
#include "reports/procedures/listings.h"

// The master file, whole on 60-line pages, or the items of one type.

namespace kostra {

using namespace layout;

void FMASLST(Kostra& k) {
  MasterFile& bdm = k.BDM;
  // The braces fill Listing in member order: file, key, layout, detail. With `wanted` left out,
  // every record is listed, so the type gets a column of its own.
  printListing(k, {bdm, bdm.MASKY,
                   {"FMASLST",
                    Band{
                        blank(3),
                        Line{text(29, "MASTER LISTING"), today(66, 73)},
                        Line{rule(2, 72)},
                        Line{text(2, "NUMBER"), text(10, "TYPE"), text(17, "DESCRIPTION"), text(40, "UNIT"),
                             text(52, "QUANTITY"), text(68, "AMOUNT")},
                        Line{rule(2, 72)},
                    },
                    49},
                   Band{Line{field(2, 7, bdm.MASTER), field(11, 11, bdm.MTYPE), field(17, 36, bdm.MDESCR),
                             field(40, 43, bdm.MUNIT), number(49, 59, bdm.MQTY, "#####0.0000"),
                             number(63, 73, bdm.MAMT, "#####0.0000")}}});
}

void PTMASLST(Kostra& k) {
  MasterFile& bdm = k.BDM;
  // The last element is the `wanted` test, run on the records as they arrive in MASKY order. It
  // compares with LSTTYPE anew each time, so LSTTYPE must stay unchanged until printing ends. The
  // heading shows the type instead of a column.
  printListing(k, {bdm, bdm.MASKY,
                   {"PTMASLST",
                    Band{
                        blank(3),
                        Line{text(11, "MASTER LISTING BY"), field(29, 29, k.LSTTYPE), text(31, "TYPE"), today(58, 65)},
                        Line{rule(2, 64)},
                        Line{text(2, "NUMBER"), text(11, "DESCRIPTION"), text(33, "UNIT"), text(44, "QUANTITY"),
                             text(60, "AMOUNT")},
                        Line{rule(2, 64)},
                    },
                    55},
                   Band{Line{field(2, 7, bdm.MASTER), field(11, 30, bdm.MDESCR), field(33, 36, bdm.MUNIT),
                             number(41, 51, bdm.MQTY, "#####0.0000"), number(55, 65, bdm.MAMT, "#####0.0000")}},
                   [&] { return bdm.MTYPE == k.LSTTYPE; }});
}

}  // namespace kostra
