#include "reports/procedures/estimate_totals.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "format/print_pattern.h"
#include "format/text_row.h"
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

namespace {

// Step 2 of the burden arithmetic and all after it: the burden on the bid
// amount, then ESTIMATE TOTALS (the burdens added in the order of the block:
// all direct costs, the bid amount, E ... S), NET and its per cent.
void settleBid(EstimateTotals& t, double totalBid) {
  using namespace totals_pattern;
  t.totalBid = totalBid;
  IndirectBurden& bid = t.indirect[EstimateTotals::BidAmount];
  bid = {"BID AMOUNT", printedValue(t.bidRate * 100, Rate), t.totalBid,
         printedValue(t.bidRate * t.totalBid, Amount)};
  // The burden on the bid amount counts as a cost.
  double cost = t.totalCost;
  for (const IndirectBurden& burden : t.indirect) cost += burden.amount;
  t.estimateCost = printedValue(cost, Amount);
  t.estimateBid = t.totalBid;
  t.net = printedValue(t.estimateBid - t.estimateCost, Net);
  t.netPercent = t.estimateBid == 0 ? 0 : printedValue(t.net / t.estimateBid * 100, NetPercent);
  t.netPercentOfCost = t.estimateCost == 0 ? 0 : printedValue(t.net / t.estimateCost * 100, NetPercent);
}

}  // namespace

// The burden arithmetic, in its order, each result held as printed.
EstimateTotals EstimateTotalling::close() const {
  using namespace totals_pattern;
  auto held = [](double v, std::string_view pattern) { return printedValue(v, pattern); };
  EstimateTotals t;
  t.totalCost = totalCost_;

  const double allRate = rates_.*NamesAllIndirect;
  IndirectBurden& all = t.indirect[EstimateTotals::AllDirect];
  all = {"ALL DIRECT COSTS", held(allRate * 100, Rate), t.totalCost, 0};
  all.amount = held(all.base * allRate, Amount);

  for (size_t i = 0; i < CostTypes.size(); ++i) {
    const CostType& type = CostTypes[i];
    const double rate = rates_.*type.indirect, total = typeTotals_[i];
    // The amount is taken on the type total in full, not on its printed base.
    IndirectBurden& burden = t.indirect[EstimateTotals::FirstType + i];
    burden = {type.costsLabel, held(rate * 100, Rate), held(total, Amount), held(rate * total, Amount)};

    const double directRate = rates_.*type.direct;
    t.direct[i] = {type.letter, (rates_.*type.directText).text(), directRate, total,
                   burdenContained(total, directRate)};
  }
  t.bidRate = rates_.*NamesBidIndirect;
  settleBid(t, totalBid_);
  return t;
}

EstimateTotals withTotalBid(EstimateTotals totals, double totalBid) {
  settleBid(totals, printedValue(totalBid, totals_pattern::Amount));
  return totals;
}

namespace {

// Columns of the sheet: each figure's column ends where its heading ends.
constexpr size_t LabelCol = 3, BurdenLabelCol = 5, PercentCol = 17, RateCol = 21, BaseCol = 30, CostCol = 46,
                 BidCol = 62, NetCol = 61, DirectDescCol = 12, DirectRateCol = 44, AppliedCol = 63;

std::string withoutLeadingBlanks(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// Text put into a row from a column (counted from 1).
void put(std::string& row, size_t col, std::string_view text) { placeText(row, col, text); }

std::string row(std::initializer_list<std::pair<size_t, std::string>> items) {
  std::string r;
  for (const auto& [col, text] : items) put(r, col, text);
  return r;
}

}  // namespace

std::vector<std::string> totalsSheet(const EstimateTotals& t) {
  using namespace totals_pattern;
  auto shown = [](double v, std::string_view p) { return formatNumber(v, p); };
  auto shownSigned = [](double v, std::string_view p) { return formatSigned(v, p); };  // rates and burdens
  std::vector<std::string> sheet{
      row({{23, "RATE"}, {41, "BASE"}, {57, "COST"}, {74, "BID"}}),
      row({{LabelCol, "TOTAL ITEMS"}, {CostCol, shown(t.totalCost, Amount)}, {BidCol, shown(t.totalBid, Amount)}}),
      row({{LabelCol, "INDIRECT BURDENS:"}}),
  };
  for (const IndirectBurden& b : t.indirect)
    sheet.push_back(row({{BurdenLabelCol, b.label},
                         {RateCol, shownSigned(b.rate, Rate) + " %"},
                         {BaseCol, shown(b.base, Amount)},
                         {CostCol, shownSigned(b.amount, Amount)}}));
  sheet.push_back(row({{LabelCol, "ESTIMATE TOTALS"},
                       {CostCol, shown(t.estimateCost, Amount)},
                       {BidCol, shown(t.estimateBid, Amount)}}));
  sheet.push_back(row({{LabelCol, "NET"},
                       {PercentCol, shown(t.netPercent, NetPercent) + " % OF BID, " +
                                        withoutLeadingBlanks(shown(t.netPercentOfCost, NetPercent)) + " % ON COST"},
                       {NetCol, shown(t.net, Net)}}));
  sheet.push_back("");
  sheet.push_back(row({{LabelCol, "DIRECT BURDENS APPLIED:"}, {46, "RATE"}, {70, "APPLIED"}}));
  for (const DirectBurden& d : t.direct)
    sheet.push_back(row({{BurdenLabelCol, std::string(1, d.type) + " Type"},
                         {DirectDescCol, d.description},
                         {DirectRateCol, shownSigned(d.rate, DirectRate)},
                         {AppliedCol, shownSigned(d.applied, Applied)}}));
  return sheet;
}

namespace {

// The totalling, with each item's figures noted as it passes when asked for.
class ItemTotalling : public EstimateTotalling {
 public:
  ItemTotalling(const EstimateFile& items, const NamesFile& rates, std::vector<ItemTotal>* out)
      : EstimateTotalling(items, rates), items_(items), out_(out) {}

  bool startItem() override {
    EstimateTotalling::startItem();
    if (out_)
      out_->push_back({items_.ESTITM.text(), items_.ESTYPE.text(), items_.ESTDESCR.text(), items_.pointer(),
                       items_.ESTQTY, items_.ESTAMT, bidExtension, 0, 0});
    return true;
  }
  bool costLine() override {
    EstimateTotalling::costLine();
    if (out_) ++out_->back().costLines;
    return true;
  }
  bool endItem() override {
    if (out_) out_->back().costTotal = line.itemCostTotal;
    return true;
  }

 private:
  const EstimateFile& items_;
  std::vector<ItemTotal>* out_;
};

std::optional<EstimateTotals> totalsOf(DataFiles& files, std::string_view number, std::vector<ItemTotal>* items,
                                       const std::function<void()>& lineRead = {}) {
  NamesFile& names = files.BNM;
  EstimateFile& est = files.EST;
  const KeptBuffer keptName(names), keptItem(est);
  names.clear();
  names.NAMNO = number;
  names.get(names.ESTNAMKY);
  if (!files.errors.ok()) return std::nullopt;

  StringVar estimateNo{5};
  estimateNo = names.NAMNO;
  ItemTotalling totalling(est, names, items);
  std::function<bool()> everyLine;
  if (lineRead) everyLine = [&lineRead] {
      lineRead();
      return true;
    };
  ItemWalk(est, estimateNo, everyLine).run(totalling);
  EstimateTotals totals = totalling.close();
  totals.estimateNo = names.NAMNO.text();
  totals.name = names.NAMDSC.text();
  return totals;
}

}  // namespace

std::optional<EstimateTotals> estimateTotals(DataFiles& files, std::string_view number) {
  return totalsOf(files, number, nullptr);
}

std::optional<EstimateTotals> estimateTotals(DataFiles& files, std::string_view number,
                                             std::vector<ItemTotal>& items, const std::function<void()>& lineRead) {
  items.clear();
  return totalsOf(files, number, &items, lineRead);
}

EstimateTotals estimateTotalsOf(DataFiles& files, const std::vector<uint8_t>& names,
                                const std::vector<std::vector<uint8_t>>& lines, std::vector<ItemTotal>& items) {
  NamesFile& rates = files.BNM;
  EstimateFile& est = files.EST;
  const KeptBuffer keptName(rates), keptItem(est);
  auto put = [](DataFile& f, const std::vector<uint8_t>& image) {
    std::memcpy(f.record(), image.data(), std::min<size_t>(image.size(), f.recordLength()));
  };
  put(rates, names);
  items.clear();
  size_t next = 0;
  ItemWalk::RecordSource read = [&](bool first) {
    if (first) next = 0;
    if (next == lines.size()) return false;
    put(est, lines[next++]);
    return true;
  };
  ItemTotalling totalling(est, rates, &items);
  ItemWalk(est, std::move(read)).run(totalling);
  for (ItemTotal& item : items) item.firstRecord = 0;
  EstimateTotals totals = totalling.close();
  totals.estimateNo = rates.NAMNO.text();
  totals.name = rates.NAMDSC.text();
  return totals;
}

}  // namespace kostra
