/*
 * Lists the company records, one band each. The band is built once from fields bound to the
 * company buffer, and printListing gets it together with the file, its key and the page heading.
 * The burden lines follow the cost type table, so a type added there lengthens every band.
 */
#include <string>
#include <utility>
#include <vector>

#include "reports/procedures/listing_flow.h"
#include "reports/procedures/listings.h"
#include "run/cost_types.h"

// The company data: one 24-line band a company, burdens as the stored
// fractions.

namespace kostra {

using namespace layout;

namespace {

// Rates print as fractions, not percentages: 0.125 shows as 0.1250.
const char* const Rate = "0.0000";

// The std::string comes first because adding a char to a bare literal would move a pointer instead
// of joining text.
std::string lettered(char letter) { return std::string("(") + letter + ")"; }

// The burdens: the indirect rates (all direct costs, the bid, each cost type),
// then each cost type's direct rate with its description.
std::vector<Line> burdenLines(const CompanyFile& cod) {
  // Three fixed lines, one line a type twice over and two blanks: 15 lines with five cost types,
  // which with the 9 above them make the band's 24.
  std::vector<Line> lines{
      Line{text(2, "BURDENS:")},
      Line{text(4, "INDIRECTS"), text(18, "All Direct Costs:"), signedNumber(43, 48, cod.*CompanyAllIndirect, Rate)},
      Line{text(18, "Bid (B)"), text(31, lettered(BidLetter)), signedNumber(43, 48, cod.*CompanyBidIndirect, Rate)},
  };
  for (const CostType& t : CostTypes)
    lines.push_back(Line{text(18, t.name), text(31, lettered(t.letter)), signedNumber(43, 48, cod.*t.companyIndirect, Rate)});
  lines.push_back(blank());
  for (const CostType& t : CostTypes) {
    std::vector<Item> items;
    // Only the first type's line carries the caption. The test compares addresses, so t must stay
    // a reference; a copy would never match.
    if (&t == &CostTypes.front()) items.push_back(text(4, "DIRECTS"));
    items.insert(items.end(), {text(18, lettered(t.letter)), field(23, 52, cod.*t.companyDirectText),
                               signedNumber(56, 61, cod.*t.companyDirect, Rate)});
    lines.push_back(Line(std::move(items)));
  }
  lines.push_back(blank());
  return lines;
}

}  // namespace

void CODLST(Kostra& k) {
  CompanyFile& cod = k.COD;
  std::vector<Line> record{
      Line{text(2, "No."), field(6, 7, cod.CONOBR), text(13, "Name:"), field(29, 68, cod.CONAM)},
      Line{text(13, "Address:"), field(29, 68, cod.COADR1)},
      Line{text(13, "City & State:"), field(29, 68, cod.COADR2)},
      blank(),
      Line{text(13, "Phone:"), field(29, 41, cod.PHONE)},
      blank(),
      Line{text(2, "Quote Top:"), field(18, 75, cod.TERMS)},
      Line{text(2, "Quote Bottom:"), field(18, 75, cod.QBOTTOM)},
      blank(),
  };
  // The burdens go last, after the blank line that ends the quote texts. Two bands take 48 of the
  // page's 56 body lines.
  const std::vector<Line> burdens = burdenLines(cod);
  record.insert(record.end(), burdens.begin(), burdens.end());
  printListing(k, {cod, cod.CODKY,
                   {"CODLST",
                    Band{
                        blank(3),
                        Line{text(18, "COMPANY DATA LIST"), today(68, 75)},
                        Line{rule(2, 74)},
                        blank(),
                    },
                    56},
                   Band(record)});
}

}  // namespace kostra
