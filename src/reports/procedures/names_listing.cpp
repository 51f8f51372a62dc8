#include "reports/procedures/listing_flow.h"
#include "reports/procedures/listings.h"

// The estimate names with their burden factors, printed as the stored
// fractions.

namespace kostra {

using namespace layout;

void NAMLST(Kostra& k) {
  NamesFile& bnm = k.BNM;
  const char* const rate = "0.0000";
  printListing(k, {bnm, bnm.ESTNAMKY,
                   {"NAMLST",
                    Band{
                        blank(3),
                        Line{text(32, "ESTIMATE NAMES LIST"), today(72, 79)},
                        Line{rule(1, 79)},
                        Line{text(1, "NO."), text(8, "NAME")},
                        Line{text(22, "BURDEN FACTORS")},
                        Line{rule(1, 79)},
                    },
                    54},
                   Band{
                       Line{field(1, 5, bnm.NAMNO), field(8, 42, bnm.NAMDSC)},
                       Line{field(8, 47, bnm.NAMCOMNT)},
                       Line{text(22, "ALL:"), number(28, 33, bnm.NAMABRDN, rate), text(39, "B:"),
                            number(43, 48, bnm.NAMBBRDN, rate), text(54, "E:"), number(58, 63, bnm.NAMEBRDN, rate),
                            text(69, "L:"), number(73, 78, bnm.NAMLBRDN, rate)},
                       Line{text(39, "M:"), number(43, 48, bnm.NAMMBRDN, rate), text(54, "O:"),
                            number(58, 63, bnm.NAMOBRDN, rate), text(69, "S:"), number(73, 78, bnm.NAMSBRDN, rate)},
                       Line{text(22, "Directs:"), text(39, "E:"), number(43, 48, bnm.DE1, rate), text(54, "L:"),
                            number(58, 63, bnm.DL1, rate), text(69, "M:"), number(73, 78, bnm.DM1, rate)},
                       Line{text(39, "O:"), number(43, 48, bnm.DO1, rate), text(54, "S:"), number(58, 63, bnm.DS1, rate)},
                       blank(),
                   }});
}

}  // namespace kostra
