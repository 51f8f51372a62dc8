#include "reports/procedures/estimate_totals.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "format/print_pattern.h"
#include <vector>

namespace kostra {

namespace {

// The bytes of a record buffer, put back when the scope ends.
class KeptBuffer {
 public:
  explicit KeptBuffer(DataFile& file)
      : file_(file), bytes_(file.record(), file.record() + file.recordLength()) {}
  ~KeptBuffer() { std::memcpy(file_.record(), bytes_.data(), bytes_.size()); }
  KeptBuffer(const KeptBuffer&) = delete;

 private:
  DataFile& file_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::optional<size_t> costTypeIndex(const StringValue& letter) {
  const std::string text = letter.text();
  if (text.size() != 1) return std::nullopt;
  for (size_t i = 0; i < CostTypes.size(); ++i)
    if (CostTypes[i].letter == text[0]) return i;
  return std::nullopt;
}

double directRateIn(const NamesFile& rates, const StringValue& letter) {
  const std::optional<size_t> i = costTypeIndex(letter);
  return i ? static_cast<double>(rates.*CostTypes[*i].direct) : 0.0;
}

EstimateTotalling::EstimateTotalling(const EstimateFile& items, const NamesFile& rates,
                                     TypeTotals typeTotals)
    : items_(items), rates_(rates), typeTotals_(typeTotals) {}

// Each record is priced with its type's direct rate as soon as it is read.
void EstimateTotalling::read() { line.price(items_, directRateIn(rates_, items_.ESTYPE)); }

// The item's first record gives its quantity and its bid.
bool EstimateTotalling::startItem() {
  line.startItem(items_);
  bidExtension = static_cast<double>(items_.ESTQTY) * static_cast<double>(items_.ESTAMT);
  return true;
}

// The bid record, whatever its type: it counts in the bid, not in the costs.
void EstimateTotalling::bidRecord() { totalBid_ += bidExtension; }

// A record of any type but E, L, M, O, S adds to no type total.
bool EstimateTotalling::costLine() {
  line.addToItem();
  totalCost_ += line.lineExtension;
  if (const std::optional<size_t> i = costTypeIndex(items_.ESTYPE)) typeTotals_[*i] += line.lineExtension;
  return true;
}

// The burden arithmetic, in its order, each result held as printed.
EstimateTotals EstimateTotalling::close() const {
  using namespace totals_pattern;
  auto held = [](double v, std::string_view pattern) { return printedValue(v, pattern); };
  EstimateTotals t;
  t.totalCost = totalCost_;
  t.totalBid = totalBid_;

  const double allRate = rates_.*NamesAllIndirect, bidRate = rates_.*NamesBidIndirect;
  IndirectBurden& all = t.indirect[EstimateTotals::AllDirect];
  all = {"ALL DIRECT COSTS", held(allRate * 100, Rate), t.totalCost, 0};
  all.amount = held(all.base * allRate, Amount);
  IndirectBurden& bid = t.indirect[EstimateTotals::BidAmount];
  bid = {"BID AMOUNT", held(bidRate * 100, Rate), t.totalBid, held(bidRate * t.totalBid, Amount)};

  // The burden on the bid amount counts as a cost.
  double cost = t.totalCost + all.amount + bid.amount;
  for (size_t i = 0; i < CostTypes.size(); ++i) {
    const CostType& type = CostTypes[i];
    const double rate = rates_.*type.indirect, total = typeTotals_[i];
    // The amount is taken on the type total in full, not on its printed base.
    IndirectBurden& burden = t.indirect[EstimateTotals::FirstType + i];
    burden = {type.costsLabel, held(rate * 100, Rate), held(total, Amount), held(rate * total, Amount)};
    cost += burden.amount;

    const double directRate = rates_.*type.direct;
    t.direct[i] = {type.letter, (rates_.*type.directText).text(), directRate, total,
                   burdenContained(total, directRate)};
  }
  t.estimateCost = held(cost, Amount);
  t.estimateBid = t.totalBid;
  t.net = held(t.estimateBid - t.estimateCost, Net);
  t.netPercent = t.estimateBid == 0 ? 0 : held(t.net / t.estimateBid * 100, NetPercent);
  return t;
}

namespace {

// Columns of the sheet: each figure's column ends where its heading ends.
constexpr size_t LabelCol = 3, BurdenLabelCol = 5, PercentCol = 17, RateCol = 21, BaseCol = 30, CostCol = 46,
                 BidCol = 62, NetCol = 61, DirectDescCol = 12, DirectRateCol = 44, AppliedCol = 63;

// Text put into a row from a column (counted from 1).
void put(std::string& row, size_t col, std::string_view text) {
  if (row.size() < col - 1 + text.size()) row.resize(col - 1 + text.size(), ' ');
  row.replace(col - 1, text.size(), text);
}

std::string row(std::initializer_list<std::pair<size_t, std::string>> items) {
  std::string r;
  for (const auto& [col, text] : items) put(r, col, text);
  return r;
}

}  // namespace

std::vector<std::string> totalsSheet(const EstimateTotals& t) {
  using namespace totals_pattern;
  auto shown = [](double v, std::string_view p) { return formatNumber(v, p); };
  std::vector<std::string> sheet{
      row({{23, "RATE"}, {41, "BASE"}, {57, "COST"}, {74, "BID"}}),
      row({{LabelCol, "TOTAL ITEMS"}, {CostCol, shown(t.totalCost, Amount)}, {BidCol, shown(t.totalBid, Amount)}}),
      row({{LabelCol, "INDIRECT BURDENS:"}}),
  };
  for (const IndirectBurden& b : t.indirect)
    sheet.push_back(row({{BurdenLabelCol, b.label},
                         {RateCol, shown(b.rate, Rate) + " %"},
                         {BaseCol, shown(b.base, Amount)},
                         {CostCol, shown(b.amount, Amount)}}));
  sheet.push_back(row({{LabelCol, "ESTIMATE TOTALS"},
                       {CostCol, shown(t.estimateCost, Amount)},
                       {BidCol, shown(t.estimateBid, Amount)}}));
  sheet.push_back(row({{LabelCol, "NET"},
                       {PercentCol, shown(t.netPercent, NetPercent) + " % OF THE BID"},
                       {NetCol, shown(t.net, Net)}}));
  sheet.push_back("");
  sheet.push_back(row({{LabelCol, "DIRECT BURDENS APPLIED:"}, {46, "RATE"}, {70, "APPLIED"}}));
  for (const DirectBurden& d : t.direct)
    sheet.push_back(row({{BurdenLabelCol, std::string(1, d.type) + " Type"},
                         {DirectDescCol, d.description},
                         {DirectRateCol, shown(d.rate, DirectRate)},
                         {AppliedCol, shown(d.applied, Applied)}}));
  return sheet;
}

std::optional<EstimateTotals> estimateTotals(DataFiles& files, std::string_view number) {
  NamesFile& names = files.BNM;
  EstimateFile& items = files.EST;
  const KeptBuffer keptName(names), keptItem(items);
  names.clear();
  names.NAMNO = number;
  names.get(names.ESTNAMKY);
  if (!files.errors.ok()) return std::nullopt;

  StringVar estimateNo{5};
  estimateNo = names.NAMNO;
  EstimateTotalling totalling(items, names);
  ItemWalk(items, estimateNo).run(totalling);
  EstimateTotals totals = totalling.close();
  totals.estimateNo = names.NAMNO.text();
  totals.name = names.NAMDSC.text();
  return totals;
}

}  // namespace kostra
