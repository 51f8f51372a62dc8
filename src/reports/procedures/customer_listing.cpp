/*
 * Prints the customer file through the shared listing flow, which is given the file, its key, the
 * page heading and the band of one customer.
 */
#include "reports/procedures/listing_flow.h"
#include "reports/procedures/listings.h"

// The customers: number, name and the two address lines, no blank line
// between customers.

namespace kostra {

using namespace layout;

void CUSTRPT(Kostra& k) {
  CustomerFile& cus = k.CUS;
  // The band is built before a record is read; its fields refer to the customer buffer, so the
  // same three lines serve every customer.
  printListing(k, {cus, cus.CUSNDX,
                   {"CUSTRPT",
                    Band{
                        blank(3),
                        Line{text(33, "CUSTOMER LISTING"), today(71, 78)},
                        blank(),
                        Line{text(3, "NUMBER"), text(16, "NAME AND ADDRESS")},
                        Line{rule(3, 76)},
                    },
                    55},
                   Band{
                       Line{field(3, 12, cus.CUSTNO), field(16, 55, cus.CUSTNAM)},
                       Line{field(16, 55, cus.CUSTADR1)},
                       Line{field(16, 55, cus.CUSTADR2)},
                   }});
}

}  // namespace kostra
