#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "reports/procedures/estimate_totals.h"

// Subcontractor and supplier quotes for the lines of an estimate, leveled so
// that they cover the same scope, and carried into the estimate.
//
// A quote prices one cost line (QUO:ORDER its order number) or every cost
// line of its item whose type is QUO:TYPE (QUO:ORDER 0). Its leveled unit
// price is what it asks for one unit of the line's quantity once the plug for
// the scope it leaves out is added:
//   U (a unit price):  price + plug
//   L (a lump sum):    (price + plug) / (item quantity x the lines' quantity)
// with the item quantity that of the item's first record. A lump sum over a
// quantity that is not more than 0 cannot be leveled: its leveled unit price
// is no number (NaN), it orders after every leveled quote and is never
// carried. Carrying a quote sets the amount of every line it covers to its
// leveled unit price, held to the amount's four decimals. A quote's carried
// mark stands only while every line it covers still holds that price: a line
// changed since (by its form, an import or the quote itself) is no longer the
// quote's, whatever the mark says.

namespace kostra {

inline constexpr const char* LeveledPattern = "######0.0000";   // as a line's amount
inline constexpr const char* QuoteAmountPattern = "##########0.00";

// A cost line of the estimate as a quote sees it.
struct QuotedLine {
  uint32_t recno = 0;
  std::string item;         // EST:ESTITM, PC characters, blank-padded
  int order = 0;
  std::string type, description, unit;
  double itemQuantity = 0;  // EST:ESTQTY of the item's first record
  double quantity = 0;      // EST:ESTQTY of the line: per unit of the item
  double amount = 0;        // EST:ESTAMT
};

// One quote, as the file holds it and leveled against the lines it covers.
struct LeveledQuote {
  uint32_t recno = 0;
  std::string item;  // PC characters, blank-padded
  int order = 0;     // 0: every line of the item of its type
  std::string type, vendor, basis, plugNote, note, received;
  double price = 0, plug = 0;
  bool carried = false;
  std::vector<QuotedLine> covers;  // in EST:ESTKY order; none when its line is gone
  double leveled = 0;  // the leveled unit price, full
  double amount = 0;   // the whole quote leveled: what the covered lines would cost
};

// The leveled unit price and the leveled amount of a quote (the arithmetic above);
// `lineQuantity` is the sum of the quantities of the lines it covers.
double leveledUnitPrice(std::string_view basis, double price, double plug, double itemQuantity, double lineQuantity);
double leveledAmount(std::string_view basis, double price, double plug, double itemQuantity, double lineQuantity);

// Whether the quote has a leveled unit price (see above).
bool isLeveled(const LeveledQuote& q);
// Whether the quote is carried now: marked, leveled, and every line it covers
// holding its leveled unit price.
bool carriedNow(const LeveledQuote& q);
// Marked carried, but a line it covers no longer holds its price.
bool markIsStale(const LeveledQuote& q);

// The quote board of one cost line: the quotes that cover it, lowest leveled
// unit price first (the vendor's name orders equal ones).
struct QuoteBoard {
  std::string estimateNo;  // PC characters, as the line holds it
  QuotedLine line;         // the line itself: its amount is the SELF row
  std::vector<LeveledQuote> quotes;
  double selfAmount() const;  // the line's amount over its whole quantity
  // The highest leveled unit price less the lowest, over the quotes that can
  // be leveled; 0 with fewer than two of them.
  double spread() const;
  size_t leveledCount() const;
  const LeveledQuote* carried() const;  // the quote carried now, if any
};

// Why a line has no board, or a quote cannot be carried: empty when it can.
struct QuoteRefusal {
  std::string why;
  explicit operator bool() const { return !why.empty(); }
};

// The board of the line (estimate, item, order); none with the reason when
// there is no such line or it is its item's first record (the bid line).
// Every record buffer holds afterwards what it held before.
std::optional<QuoteBoard> quoteBoard(DataFiles& files, std::string_view estimateNo, std::string_view item, int order,
                                     QuoteRefusal& refusal);

// Every quote of the estimate, leveled, in QUO:QUOKY order (item, order, vendor).
std::vector<LeveledQuote> estimateQuotes(DataFiles& files, std::string_view estimateNo);

// Every quote record of the estimate in QUO:QUOKY order as the file holds
// it, not leveled (no line read): for checks that need only the records.
// A failed read is left in the error state.
std::vector<LeveledQuote> storedQuotes(DataFiles& files, std::string_view estimateNo);

// What carrying a quote writes, worked out without writing.
struct CarryPlan {
  LeveledQuote quote;
  double newAmount = 0;                   // the leveled unit price as the lines hold it
  std::vector<QuotedLine> lines;          // the lines whose amount changes
  std::vector<uint32_t> unmarked;         // other quotes of those lines that lose their carried mark
  bool marks = false;                     // the quote itself takes the mark
  std::optional<EstimateTotals> before, after;  // none without a names record
  bool changesNothing() const { return lines.empty() && unmarked.empty() && !marks; }
};

// The plan of carrying the quote of `vendor` (as entered, any case) for the
// line (item, order) of the estimate, or why it cannot be carried.
std::optional<CarryPlan> planCarry(DataFiles& files, std::string_view estimateNo, std::string_view item, int order,
                                   std::string_view vendor, QuoteRefusal& refusal);
// The same for the quote with that record number.
std::optional<CarryPlan> planCarry(DataFiles& files, uint32_t quoteRecno, QuoteRefusal& refusal);

// Writes the plan in one all-or-nothing step over the items and the quotes:
// afterwards the error state is 0 and all of it is written, or an error and
// none of it is.
void applyCarry(DataFiles& files, const CarryPlan& plan);

// Deletes every quote of the estimate `number`, inside the caller's step
// (deleting an estimate name takes its quotes with its items). Stops at the
// first failure, which the error state tells.
void removeQuotesOf(DataFiles& files, std::string_view number);

// A vendor quotes a line once: a quote for one line (order N) and one for
// every line of its type (order 0) of the same vendor would both cover it.
// The quote of `others` (any but `except`) that a quote of `vendor` for
// (item, order, type) would overlap so, if any; `type` is the line's type.
const LeveledQuote* overlappingQuote(const std::vector<LeveledQuote>& others, std::string_view item, int order,
                                     std::string_view type, std::string_view vendor, uint32_t except = 0);

// Whether `text` is a received time as the quotes keep it: "YYYY-MM-DD HH:MM".
bool isReceivedTime(std::string_view text);

}  // namespace kostra
