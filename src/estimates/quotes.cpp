/*
 * Levels vendors' quotes against the lines of an estimate and carries a chosen one into them.
 * linesOf() walks the item records, quoteRecords() reads the quotes, and level() joins the two,
 * giving a quote the lines it covers, a price per unit and an amount. quoteBoard() sorts the
 * outcome for one line; planCarry() works out the changes without writing, and applyCarry() writes
 * that plan in one step. An empty optional means a refusal or a file error, so callers look at
 * errors before the refusal's text.
 */
#include "estimates/quotes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "data/step.h"
#include "estimates/extension_walk.h"
#include "format/print_pattern.h"
#include "reports/procedures/item_walk.h"

namespace kostra {

namespace {

// Text as a key compares it: letter case and trailing blanks aside.
std::string keyText(std::string_view t) {
  // Items, types and vendors are matched in this form, so "ab " and "AB" are the same.
  std::string s(trimRight(t));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
bool sameKey(std::string_view a, std::string_view b) { return keyText(a) == keyText(b); }

struct EstimateLine {
  QuotedLine line;
  bool bidLine = false;  // its item's first record
};

// Every record of the estimate in EST:ESTKY order, each with its item's quantity.
class LineCollector : public ItemSteps {
 public:
  explicit LineCollector(EstimateFile& items) : items_(items) {}
  void bidRecord() override {
    // Kept for the cost lines that follow, so the walk has to give an item's bid record before its
    // cost lines.
    itemQuantity_ = items_.ESTQTY;
    keep(true);
  }
  bool costLine() override {
    keep(false);
    return true;
  }
  std::vector<EstimateLine> lines;

 private:
  void keep(bool bid) {
    QuotedLine l;
    l.recno = items_.pointer();
    l.item = items_.ESTITM.text();
    l.order = items_.ESTORD.get();
    l.type = items_.ESTYPE.text();
    l.description = items_.ESTDESCR.text();
    l.unit = items_.ESTUNIT.text();
    l.itemQuantity = itemQuantity_;
    l.quantity = items_.ESTQTY;
    l.amount = items_.ESTAMT;
    lines.push_back({l, bid});
  }
  EstimateFile& items_;
  double itemQuantity_ = 0;
};

std::vector<EstimateLine> linesOf(DataFiles& files, std::string_view estimateNo) {
  StringVar number{5};
  number = std::string(estimateNo);
  LineCollector collect(files.EST);
  ItemWalk(files.EST, number).run(collect);
  // The move is needed: lines is a member of collect, and a plain return would copy it.
  return std::move(collect.lines);
}

LeveledQuote quoteInBuffer(const QuoteFile& q) {
  LeveledQuote out;
  out.recno = q.pointer();
  out.item = q.ITEM.text();
  out.order = q.ORDER.get();
  out.type = q.TYPE.text();
  out.vendor = q.VENDOR.text();
  out.basis = q.BASIS.text();
  out.plugNote = q.PLUGNOTE.text();
  out.note = q.NOTE.text();
  out.received = q.RECEIVED.text();
  out.price = q.PRICE;
  out.plug = q.PLUG;
  // Only Y counts as carried. The covered lines, leveled price and amount are left for level() to
  // fill.
  out.carried = q.CARRIED.text() == "Y";
  return out;
}

// The estimate's quote records in QUO:QUOKY order.
std::vector<LeveledQuote> quoteRecords(QuoteFile& q, std::string_view estimateNo) {
  std::vector<LeveledQuote> out;
  // With the rest of the key at its lowest, reading starts before the estimate's first quote.
  q.clearLow();
  q.ESTNO = estimateNo;
  // The estimate number is taken as the first part of the key, so this many characters tell where
  // its quotes end.
  const std::string prefix = q.QUOKY.valueOf(q.record()).substr(0, static_cast<size_t>(q.ESTNO.length()));
  q.setAt(q.QUOKY);
  while (!q.eof()) {
    q.next();
    if (!q.errors().ok()) break;
    if (q.QUOKY.valueOf(q.record()).compare(0, prefix.size(), prefix) != 0) break;
    // The key prefix ends the scan, but the field itself decides whether a record belongs to the
    // estimate.
    if (!(q.ESTNO == estimateNo)) continue;
    out.push_back(quoteInBuffer(q));
  }
  // Reaching the end of the file is a normal finish. Another error stays set for the caller, who
  // gets the quotes read so far.
  if (q.errors().code == err::EndOfFile || q.errors().code == err::RecordNotAvailable) q.errors().clear();
  return out;
}

bool covers(const LeveledQuote& q, const EstimateLine& l) {
  if (l.bidLine || !sameKey(q.item, l.line.item)) return false;
  // An order other than 0 matches by order alone, so a line whose type has changed is still
  // covered; planFor() refuses that case.
  return q.order == 0 ? sameKey(q.type, l.line.type) : q.order == l.line.order;
}

void level(LeveledQuote& q, const std::vector<EstimateLine>& lines) {
  q.covers.clear();
  // The covered lines' quantities are added up, while the item quantity is taken once, since the
  // lines belong to one item.
  double quantity = 0, itemQuantity = 0;
  for (const EstimateLine& l : lines)
    if (covers(q, l)) {
      q.covers.push_back(l.line);
      quantity += l.line.quantity;
      itemQuantity = l.line.itemQuantity;
    }
  // A lump sum of 900 with a plug of 100, over an item quantity of 10 and lines of 2 and 3, is
  // 1000 / (10 x 5) = 20 a unit. On basis U, a price of 4 and a plug of 0.5 give 4.5 a unit and
  // 4.5 x 10 x 5 = 225 in all.
  q.leveled = leveledUnitPrice(q.basis, q.price, q.plug, itemQuantity, quantity);
  q.amount = leveledAmount(q.basis, q.price, q.plug, itemQuantity, quantity);
}

std::vector<LeveledQuote> leveledQuotes(DataFiles& files, std::string_view estimateNo,
                                        const std::vector<EstimateLine>& lines) {
  std::vector<LeveledQuote> quotes = quoteRecords(files.QUO, estimateNo);
  for (LeveledQuote& q : quotes) level(q, lines);
  return quotes;
}

bool shareALine(const LeveledQuote& a, const LeveledQuote& b) {
  for (const QuotedLine& x : a.covers)
    for (const QuotedLine& y : b.covers)
      if (x.recno == y.recno) return true;
  return false;
}

std::string shownItem(const std::string& item) { return std::string(trimRight(item)); }

// A quantity as a sentence gives it: no trailing zeros.
std::string formatTrimmed(double v) {
  std::string s = formatNumber(v, "-##########0.0000");
  s = s.substr(std::min(s.find_first_not_of(' '), s.size()));
  while (s.ends_with('0')) s.pop_back();
  // The decimal point has stopped the loop, so 100.0000 is "100." here and not "1"; 12.5000 is
  // 12.5 already.
  if (s.ends_with('.')) s.pop_back();
  return s;
}

// A leveled price as the board orders it: one that is no number last.
double orderValue(double v) { return std::isnan(v) ? HUGE_VAL : v; }

}  // namespace

double leveledUnitPrice(std::string_view basis, double price, double plug, double itemQuantity, double lineQuantity) {
  if (basis != "L") return price + plug;
  const double units = itemQuantity * lineQuantity;
  // Units of 0 or less give NaN, which isLeveled() reports and the board sorts last.
  return units > 0 ? (price + plug) / units : std::nan("");
}

bool isLeveled(const LeveledQuote& q) { return std::isfinite(q.leveled); }

bool carriedNow(const LeveledQuote& q) {
  if (!q.carried || !isLeveled(q) || q.covers.empty()) return false;
  // The rounded price is compared, because a carry writes that one: 10 over 3 units stands in the
  // line as 3.3333. One covered line with another amount is enough for a no.
  const double price = printedValue(q.leveled, LeveledPattern);
  for (const QuotedLine& l : q.covers)
    if (l.amount != price) return false;
  return true;
}

// Also true of a marked quote that covers no line now or can no longer be leveled.
bool markIsStale(const LeveledQuote& q) { return q.carried && !carriedNow(q); }

double leveledAmount(std::string_view basis, double price, double plug, double itemQuantity, double lineQuantity) {
  // The lump sum stands as the amount even where no unit price can be made of it.
  if (basis == "L") return price + plug;
  return (price + plug) * itemQuantity * lineQuantity;
}

// The line's amount is per unit: 5 with an item quantity of 10 and a line quantity of 2 makes 100.
double QuoteBoard::selfAmount() const { return line.amount * line.itemQuantity * line.quantity; }

size_t QuoteBoard::leveledCount() const {
  return static_cast<size_t>(std::count_if(quotes.begin(), quotes.end(), isLeveled));
}

// The quotes are lowest first with the ones that cannot be leveled last.
double QuoteBoard::spread() const {
  const size_t n = leveledCount();
  if (n < 2) return 0;
  // n counts the leveled quotes at the front, so n - 1 is the dearest of them and not one holding
  // NaN.
  return quotes[n - 1].leveled - quotes.front().leveled;
}

const LeveledQuote* QuoteBoard::carried() const {
  for (const LeveledQuote& q : quotes)
    if (carriedNow(q)) return &q;
  return nullptr;
}

std::optional<QuoteBoard> quoteBoard(DataFiles& files, std::string_view estimateNo, std::string_view item, int order,
                                     QuoteRefusal& refusal) {
  const KeptBuffer keptItem(files.EST), keptQuote(files.QUO);
  const std::vector<EstimateLine> lines = linesOf(files, estimateNo);
  const EstimateLine* found = nullptr;
  for (const EstimateLine& l : lines)
    if (sameKey(l.line.item, item) && l.line.order == order) found = &l;
  if (!found) {
    // A failed read can end here too, with the line simply not reached.
    refusal.why = "there is no line " + std::string(trimRight(item)) + " order " + std::to_string(order);
    return std::nullopt;
  }
  if (found->bidLine) {
    refusal.why = "item " + shownItem(found->line.item) + " order " + std::to_string(order) +
                  " is the item's bid line: quotes price its cost lines";
    return std::nullopt;
  }
  QuoteBoard board;
  board.estimateNo = std::string(estimateNo);
  board.line = found->line;
  // A quote is leveled over all the lines it covers, not just this one, so a lump sum for a whole
  // type has the same unit price on the board of each of its lines.
  for (LeveledQuote& q : leveledQuotes(files, estimateNo, lines))
    if (covers(q, *found)) board.quotes.push_back(std::move(q));
  std::stable_sort(board.quotes.begin(), board.quotes.end(), [](const LeveledQuote& a, const LeveledQuote& b) {
    // Comparing NaN directly would break the strict ordering the sort needs, so orderValue()
    // stands in for it. Equal prices go by vendor, and equal vendors keep the key order.
    if (orderValue(a.leveled) != orderValue(b.leveled)) return orderValue(a.leveled) < orderValue(b.leveled);
    return keyText(a.vendor) < keyText(b.vendor);
  });
  return board;
}

std::vector<LeveledQuote> estimateQuotes(DataFiles& files, std::string_view estimateNo) {
  const KeptBuffer keptItem(files.EST), keptQuote(files.QUO);
  return leveledQuotes(files, estimateNo, linesOf(files, estimateNo));
}

std::vector<LeveledQuote> storedQuotes(DataFiles& files, std::string_view estimateNo) {
  // The items are not walked here, so these quotes come without covered lines, leveled price or
  // amount.
  const KeptBuffer keptQuote(files.QUO);
  return quoteRecords(files.QUO, estimateNo);
}

namespace {

std::optional<CarryPlan> planFor(DataFiles& files, std::string_view estimateNo,
                                 const std::vector<LeveledQuote>& quotes, const LeveledQuote& quote,
                                 QuoteRefusal& refusal) {
  const std::string which = "the quote of " + std::string(trimRight(quote.vendor)) + " for item " +
                            shownItem(quote.item) +
                            (quote.order == 0 ? " (every " + std::string(trimRight(quote.type)) + " line)"
                                              : " order " + std::to_string(quote.order));
  // Tested first, because the tests below take the front line of covers.
  if (quote.covers.empty()) {
    refusal.why = which + " covers no cost line of the estimate";
    return std::nullopt;
  }
  if (!isLeveled(quote)) {
    const QuotedLine& l = quote.covers.front();
    double quantity = 0;
    for (const QuotedLine& c : quote.covers) quantity += c.quantity;
    refusal.why = which + " cannot be leveled: its lump sum is over a quantity of " +
                  formatTrimmed(l.itemQuantity * quantity) + ", not more than 0";
    return std::nullopt;
  }
  // For order 0 this needs no test, as covers() has matched the type already.
  if (quote.order != 0 && !sameKey(quote.type, quote.covers.front().type)) {
    refusal.why = which + " is for a " + std::string(trimRight(quote.type)) + " line, and the line is of type " +
                  std::string(trimRight(quote.covers.front().type)) + " now";
    return std::nullopt;
  }
  if (quote.leveled < 0) {
    refusal.why = which + ": its leveled unit price is below 0 (the plug takes off more than the price)";
    return std::nullopt;
  }
  // A line's amount holds what its form shows: ######0.0000.
  if (!std::isfinite(quote.leveled) || std::fabs(printedValue(quote.leveled, LeveledPattern)) >= 1e7) {
    // The price is rounded before it is tested: 9999999.99996 becomes 10000000.0000 and is
    // refused, while 9999999.9999 still fits.
    refusal.why = which + ": its leveled unit price does not fit a line's amount";
    return std::nullopt;
  }
  CarryPlan plan;
  plan.quote = quote;
  plan.newAmount = printedValue(quote.leveled, LeveledPattern);
  // Lines that hold the new amount already are left out and so are not written.
  for (const QuotedLine& l : quote.covers)
    if (l.amount != plan.newAmount) plan.lines.push_back(l);
  // Sharing a single line is enough for another quote to lose its mark; quotes on other lines keep
  // theirs.
  for (const LeveledQuote& other : quotes)
    if (other.recno != quote.recno && other.carried && shareALine(other, quote)) plan.unmarked.push_back(other.recno);
  plan.marks = !quote.carried;

  // Two walks give the totals before and after without a write: one gets no replaced amounts, the
  // other the planned ones by record number.
  std::map<uint32_t, double> none, carried;
  for (const QuotedLine& l : plan.lines) carried[l.recno] = plan.newAmount;
  NamesFile& names = files.BNM;
  names.clear();
  names.NAMNO = estimateNo;
  names.get(names.ESTNAMKY);
  // Without a name record there are no totals, but the plan still holds, so the error is cleared
  // and before and after stay empty.
  if (files.errors.code == err::RecordNotFound) {
    files.errors.clear();
    return plan;
  }
  // The refusal is left blank here; the reason is in errors.
  if (!files.errors.ok()) return std::nullopt;
  StringVar number{5};
  number = std::string(estimateNo);
  ExtensionWalk before(files.EST, names, none), after(files.EST, names, carried);
  ItemWalk(files.EST, number).run(before);
  ItemWalk(files.EST, number).run(after);
  if (!files.errors.ok()) return std::nullopt;
  plan.before = before.close();
  plan.after = after.close();
  return plan;
}

}  // namespace

std::optional<CarryPlan> planCarry(DataFiles& files, std::string_view estimateNo, std::string_view item, int order,
                                   std::string_view vendor, QuoteRefusal& refusal) {
  const KeptBuffer keptItem(files.EST), keptQuote(files.QUO), keptName(files.BNM);
  const std::vector<LeveledQuote> quotes = leveledQuotes(files, estimateNo, linesOf(files, estimateNo));
  for (const LeveledQuote& q : quotes)
    if (sameKey(q.item, item) && q.order == order && sameKey(q.vendor, vendor))
      return planFor(files, estimateNo, quotes, q, refusal);
  if (files.errors.ok())
    refusal.why = "there is no quote of " + std::string(trimRight(vendor)) + " for item " +
                  std::string(trimRight(item)) + " order " + std::to_string(order);
  return std::nullopt;
}

std::optional<CarryPlan> planCarry(DataFiles& files, uint32_t quoteRecno, QuoteRefusal& refusal) {
  std::string estimateNo;
  {
    // The block ends before the reading below starts, so the QUO buffer is back as it was;
    // estimateNo is a copy and outlives it.
    const KeptBuffer keptQuote(files.QUO);
    files.QUO.get(quoteRecno);
    if (!files.errors.ok()) return std::nullopt;
    estimateNo = files.QUO.ESTNO.text();
  }
  const KeptBuffer keptItem(files.EST), keptQuote(files.QUO), keptName(files.BNM);
  const std::vector<LeveledQuote> quotes = leveledQuotes(files, estimateNo, linesOf(files, estimateNo));
  for (const LeveledQuote& q : quotes)
    if (q.recno == quoteRecno) return planFor(files, estimateNo, quotes, q, refusal);
  refusal.why = "the quote is gone";
  return std::nullopt;
}

void applyCarry(DataFiles& files, const CarryPlan& plan) {
  EstimateFile& items = files.EST;
  QuoteFile& quotes = files.QUO;
  // Declared before the step and so destroyed after it: the step is over by the time the buffers
  // are put back.
  const KeptBuffer keptItem(items), keptQuote(quotes);
  Step step({&items, &quotes});
  if (!files.errors.ok()) return;
  for (const QuotedLine& l : plan.lines) {
    // Read again so that only the amount is replaced and the other fields are written back as the
    // file has them now.
    items.get(l.recno);
    if (!files.errors.ok()) return;
    items.ESTAMT = plan.newAmount;
    items.put();
    if (!files.errors.ok()) return;
  }
  auto setMark = [&](uint32_t recno, const char* mark) {
    quotes.get(recno);
    if (!files.errors.ok()) return false;
    quotes.CARRIED = mark;
    quotes.put();
    return files.errors.ok();
  };
  for (uint32_t recno : plan.unmarked)
    if (!setMark(recno, " ")) return;
  if (plan.marks && !setMark(plan.quote.recno, "Y")) return;
  // Reached only when every write succeeded. The early returns above skip it, and the board then
  // reports that nothing was carried.
  step.commit();
}

void removeQuotesOf(DataFiles& files, std::string_view number) {
  QuoteFile& q = files.QUO;
  // The record numbers are collected first, so that no quote is removed while the scan along the
  // key is still going on.
  std::vector<uint32_t> records;
  for (const LeveledQuote& quote : quoteRecords(q, number)) records.push_back(quote.recno);
  if (!files.errors.ok()) return;
  for (uint32_t recno : records) {
    q.get(recno);
    // No step is opened here; a caller that needs all the removals or none has to open one.
    if (files.errors.ok()) q.remove();
    if (!files.errors.ok()) return;
  }
}

const LeveledQuote* overlappingQuote(const std::vector<LeveledQuote>& others, std::string_view item, int order,
                                     std::string_view type, std::string_view vendor, uint32_t except) {
  for (const LeveledQuote& q : others) {
    // An except of 0 leaves out no quote, as for one still to be added.
    if ((except != 0 && q.recno == except) || !sameKey(q.item, item) || !sameKey(q.vendor, vendor)) continue;
    // Only an order of 0 against another order clashes: a stored quote for all lines of type M
    // clashes with a new one for order 3 of type M, while orders 2 and 3 do not.
    if ((q.order == 0) != (order == 0) && sameKey(q.type, type)) return &q;
  }
  return nullptr;
}

bool isReceivedTime(std::string_view t) {
  if (t.size() != 16) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    // Each position is held to its separator or to a digit, so stoi below gets two digits and
    // cannot throw. It also rules out a sign, which is why hour and minute need no lower bound.
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 ? ':' : '0';
    if (want == '0' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != want) return false;
  }
  const int month = std::stoi(std::string(t.substr(5, 2))), day = std::stoi(std::string(t.substr(8, 2)));
  const int hour = std::stoi(std::string(t.substr(11, 2))), minute = std::stoi(std::string(t.substr(14, 2)));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59;
}

}  // namespace kostra
