#include "reports/procedures/listing_flow.h"
#include "reports/procedures/listings.h"

// The company data: one 24-line band a company, burdens as the stored
// fractions.

namespace kostra {

using namespace layout;

void CODLST(Kostra& k) {
  CompanyFile& cod = k.COD;
  const char* const rate = "0.0000";
  printListing(k, {cod, cod.CODKY,
                   {"CODLST",
                    Band{
                        blank(3),
                        Line{text(18, "COMPANY DATA LIST"), today(68, 75)},
                        Line{rule(2, 74)},
                        blank(),
                    },
                    56},
                   Band{
                       Line{text(2, "No."), field(6, 7, cod.CONOBR), text(13, "Name:"), field(29, 68, cod.CONAM)},
                       Line{text(13, "Address:"), field(29, 68, cod.COADR1)},
                       Line{text(13, "City & State:"), field(29, 68, cod.COADR2)},
                       blank(),
                       Line{text(13, "Phone:"), field(29, 41, cod.PHONE)},
                       blank(),
                       Line{text(2, "Quote Top:"), field(18, 75, cod.TERMS)},
                       Line{text(2, "Quote Bottom:"), field(18, 75, cod.QBOTTOM)},
                       blank(),
                       Line{text(2, "BURDENS:")},
                       Line{text(4, "INDIRECTS"), text(18, "All Direct Costs:"), number(43, 48, cod.ALBURDN, rate)},
                       Line{text(18, "Bid (B)"), text(31, "(B)"), number(43, 48, cod.BBURDN, rate)},
                       Line{text(18, "Equipment"), text(31, "(E)"), number(43, 48, cod.EBURDN, rate)},
                       Line{text(18, "Labor"), text(31, "(L)"), number(43, 48, cod.LBURDN, rate)},
                       Line{text(18, "Material"), text(31, "(M)"), number(43, 48, cod.MBURDN, rate)},
                       Line{text(18, "Other"), text(31, "(O)"), number(43, 48, cod.OBURDN, rate)},
                       Line{text(18, "Subs"), text(31, "(S)"), number(43, 48, cod.SBURDN, rate)},
                       blank(),
                       Line{text(4, "DIRECTS"), text(18, "(E)"), field(23, 52, cod.CESC), number(56, 61, cod.CDERDN, rate)},
                       Line{text(18, "(L)"), field(23, 52, cod.CLSC), number(56, 61, cod.CDLRDN, rate)},
                       Line{text(18, "(M)"), field(23, 52, cod.CMSC), number(56, 61, cod.CDMRDN, rate)},
                       Line{text(18, "(O)"), field(23, 52, cod.COSC), number(56, 61, cod.CDORDN, rate)},
                       Line{text(18, "(S)"), field(23, 52, cod.CSSC), number(56, 61, cod.CDSRDN, rate)},
                       blank(),
                   }});
}

}  // namespace kostra
