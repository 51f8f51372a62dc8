#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "reports/figure.h"
#include "reports/procedures/estimate_figures.h"
#include "reports/procedures/item_walk.h"

// The totals block of the main estimate as figures: what the report prints
// under its items, worked out once here for the report, the totals window
// and the totals tool alike. Every figure is held as the report prints it
// (rounded to its pattern's decimals), except where a field says full.
//
//   std::optional<EstimateTotals> t = estimateTotals(k, "00120");
//   if (t) std::cout << formatNumber(t->net, totals_pattern::Net);

namespace kostra {

// The print patterns of the totals block.
namespace totals_pattern {
inline constexpr std::string_view Amount = "###########0.00";   // totals, bases, burden amounts
inline constexpr std::string_view Rate = "##0.00";              // an indirect rate in per cent
inline constexpr std::string_view Net = "-####,###,##0.00";
inline constexpr std::string_view DirectRate = "0.0000";        // a direct rate, the fraction itself
inline constexpr std::string_view Applied = "##########0.00";
inline constexpr std::string_view NetPercent = "-#####0.00";    // not printed: the window's and the tool's
}  // namespace totals_pattern

// One line of the indirect burdens.
struct IndirectBurden {
  const char* label = "";  // "ALL DIRECT COSTS", "BID AMOUNT", "E COSTS" ... "S COSTS"
  double rate = 0;         // in per cent (the stored fraction x 100)
  double base = 0;         // what it is taken on
  double amount = 0;
};

// The direct burden of one cost type: the mark-up within its lines' amounts.
struct DirectBurden {
  char type = ' ';          // E, L, M, O, S
  std::string description;  // BNM:DE2 ...: 30 bytes of the PC character set
  double rate = 0;          // BNM:DE1 ...: the fraction, full
  double total = 0;         // the type's total of line extensions, full (the base of its indirect burden)
  double applied = 0;       // the direct burden within that total, full
};

struct EstimateTotals {
  // The indirect burdens: on all direct costs, on the bid amount, then one
  // a cost type in the order of the cost type table.
  enum Indirect : size_t { AllDirect, BidAmount, FirstType };

  // The estimate, as its names record has it (PC characters, blank-padded);
  // left blank by EstimateTotalling::close.
  std::string estimateNo;  // BNM:NAMNO
  std::string name;        // BNM:NAMDSC

  double totalCost = 0;  // TOTAL ITEMS: the sum of the line extensions
  double totalBid = 0;   // and of the bid extensions
  std::array<IndirectBurden, FirstType + CostTypes.size()> indirect{};  // in the order of Indirect
  double estimateCost = 0;  // ESTIMATE TOTALS: total cost and every indirect burden
  double estimateBid = 0;
  double net = 0;           // estimate bid - estimate cost
  std::array<DirectBurden, CostTypes.size()> direct{};  // in the order of the cost type table
  double netPercent = 0;    // NET as a per cent of the estimate's bid (0 without a bid)
  double netPercentOfCost = 0;  // NET as a per cent of ESTIMATE TOTALS cost: the mark-up (0 without a cost)
  double bidRate = 0;       // BNM:NAMBBRDN: the burden on the bid amount as a fraction, full
};

// One item as the main estimate works it out: its first (bid) record and the
// total of its cost lines.
struct ItemTotal {
  std::string itemNo;       // EST:ESTITM of its first record (PC characters)
  std::string type;         // EST:ESTYPE of its first record
  std::string description;  // EST:ESTDESCR of its first record
  uint32_t firstRecord = 0; // the first record's number
  double quantity = 0;      // EST:ESTQTY of the first record, full
  double amount = 0;        // EST:ESTAMT of the first record, full
  double bidExtension = 0;  // as printed
  double costTotal = 0;     // the item cost total, as printed
  int costLines = 0;
};

// The steps of a walk that price every line and add up the totals as the
// main estimate does; the report adds its printing to them. Rates come from
// `rates`, a names record.
class EstimateTotalling : public ItemSteps {
 public:
  // The type totals start from `typeTotals` (the main estimate adds to what
  // its caller left in ETOTAL ... STOTAL).
  using TypeTotals = std::array<double, CostTypes.size()>;  // in the order of the cost type table
  EstimateTotalling(const EstimateFile& items, const NamesFile& rates, TypeTotals typeTotals = {});

  void read() override;
  bool startItem() override;
  void bidRecord() override;
  bool costLine() override;

  // The closing figures: the burden arithmetic on the totals so far.
  EstimateTotals close() const;

  // The figures of the record just read and of its item.
  LineFigures line;
  Figure bidExtension{"##########0.00", Figure::BlankWhenZero};
  // The running type totals, E ... S.
  const TypeTotals& typeTotals() const { return typeTotals_; }

 private:
  const EstimateFile& items_;
  const NamesFile& rates_;
  Figure totalCost_{totals_pattern::Amount};
  Figure totalBid_{totals_pattern::Amount};
  TypeTotals typeTotals_;
};

// The figures laid out as the totals window shows them and the totals tool
// prints them: one text a row (PC characters, columns from 1), each figure as
// the main estimate prints it; a row of its own for the headings, the
// indirect burdens, ESTIMATE TOTALS, NET with NET as a per cent of the bid,
// an empty row where a rule goes, and the direct burdens.
std::vector<std::string> totalsSheet(const EstimateTotals& totals);
// The sheet's rows of ESTIMATE TOTALS, NET and the rule before the direct burdens.
namespace totals_sheet {
// Three heading rows and the indirect burdens come before them.
inline constexpr size_t EstimateTotalsRow = 3 + EstimateTotals::FirstType + CostTypes.size();
inline constexpr size_t NetRow = EstimateTotalsRow + 1, RuleRow = NetRow + 1;
}

// The index of a cost type letter in the cost type table; none for any other.
std::optional<size_t> costTypeIndex(const StringValue& letter);
// The direct rate of a type letter in a names record; 0 for any letter but a cost type's.
double directRateIn(const NamesFile& rates, const StringValue& letter);

// The totals of the estimate `number` (as typed, PC characters), read
// through the data files: its names record by BNM:ESTNAMKY, its lines by
// EST:ESTKY. None when there is no names record of that number. The record
// buffers of both files hold afterwards what they held before; no shared
// value changes.
std::optional<EstimateTotals> estimateTotals(DataFiles& files, std::string_view number);
// The same, and each item's figures in EST:ESTKY order into `items`;
// `lineRead`, when given, hears of each of the estimate's records read (a
// tool's progress line).
std::optional<EstimateTotals> estimateTotals(DataFiles& files, std::string_view number,
                                             std::vector<ItemTotal>& items,
                                             const std::function<void()>& lineRead = {});

// The totals of an estimate given as its records' bytes (its names record
// and its lines in EST:ESTKY order), worked out as for one in the files: for
// a version of it the files no longer hold. Each item's figures go into
// `items` (their record numbers 0). The record buffers are kept.
EstimateTotals estimateTotalsOf(DataFiles& files, const std::vector<uint8_t>& names,
                                const std::vector<std::vector<uint8_t>>& lines, std::vector<ItemTotal>& items);

// The closing figures as they would be for the total bid `totalBid` with the
// same costs: the burden on the bid amount, ESTIMATE TOTALS, NET and NET as
// a per cent of the bid worked out again, by the arithmetic of the report.
EstimateTotals withTotalBid(EstimateTotals totals, double totalBid);

}  // namespace kostra
