#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "reports/procedures/listing_flow.h"
#include "reports/procedures/listings.h"
#include "run/cost_types.h"

// The estimate names with their burden factors, printed as the stored
// fractions.

namespace kostra {

using namespace layout;

namespace {

const char* const Rate = "0.0000";

// Rates three to a line from column 39, each as its letter and the rate,
// after what leads the first line.
std::vector<Line> rateGrid(std::vector<Item> lead, const std::vector<std::pair<char, const RealField*>>& rates) {
  constexpr int Columns[] = {39, 54, 69};
  std::vector<Line> lines;
  std::vector<Item> items = std::move(lead);
  size_t slot = 0;
  for (const auto& [letter, rate] : rates) {
    const int col = Columns[slot];
    items.push_back(text(col, std::string(1, letter) + ":"));
    items.push_back(signedNumber(col + 4, col + 9, *rate, Rate));
    if (++slot == std::size(Columns)) {
      lines.push_back(Line(std::move(items)));
      items = {};
      slot = 0;
    }
  }
  if (!items.empty()) lines.push_back(Line(std::move(items)));
  return lines;
}

// A name's burden factors: on all direct costs, the bid and each cost type,
// then each cost type's direct rate.
std::vector<Line> burdenLines(const NamesFile& bnm) {
  std::vector<std::pair<char, const RealField*>> indirect{{BidLetter, &(bnm.*NamesBidIndirect)}}, direct;
  for (const CostType& t : CostTypes) {
    indirect.emplace_back(t.letter, &(bnm.*t.indirect));
    direct.emplace_back(t.letter, &(bnm.*t.direct));
  }
  std::vector<Line> lines = rateGrid({text(22, "ALL:"), signedNumber(28, 33, bnm.*NamesAllIndirect, Rate)}, indirect);
  const std::vector<Line> directs = rateGrid({text(22, "Directs:")}, direct);
  lines.insert(lines.end(), directs.begin(), directs.end());
  return lines;
}

}  // namespace

void NAMLST(Kostra& k) {
  NamesFile& bnm = k.BNM;
  std::vector<Line> record{
      Line{field(1, 5, bnm.NAMNO), field(8, 42, bnm.NAMDSC)},
      Line{field(8, 47, bnm.NAMCOMNT)},
  };
  const std::vector<Line> burdens = burdenLines(bnm);
  record.insert(record.end(), burdens.begin(), burdens.end());
  record.push_back(blank());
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
                   Band(record)});
}

}  // namespace kostra
