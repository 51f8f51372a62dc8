/*
 * Prints an estimate's quotes in two ways: grouped by the line they price, with the spread in each
 * group, or filtered down to the carried subcontractor quotes that weigh enough in the total bid.
 * Both procedures take the quotes of SELESTNO from `estimateQuotes`, open a report with the shared
 * heading and send rows built as plain strings through one reusable text band. A print that
 * returns false means the report has already been closed, so the procedure just returns. Reaching
 * the end closes it explicitly.
 */
#include "reports/procedures/quote_reports.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "estimates/quotes.h"
#include "format/print_pattern.h"
#include "reports/procedures/estimate_totals.h"
#include "reports/report.h"
#include "format/text_row.h"

namespace kostra {

using namespace layout;

namespace {

std::string trimmed(const std::string& s) { return std::string(trimRight(s)); }
// A number as printed, without the blanks that right-align it.
std::string figure(double v, const char* pattern) {
  // An all-blank result makes `find_first_not_of` return npos; capping it at the size gives an
  // empty string where `substr` would throw.
  const std::string s = formatNumber(v, pattern);
  return trimmed(s.substr(std::min(s.find_first_not_of(' '), s.size())));
}

// One printed line of text from column 1.
class TextLine {
 public:
  // The band prints from `text_`, which is declared first so that it exists when the band is
  // built. Each call overwrites that text, so a returned band has to be printed before the next
  // call.
  TextLine() : band_{Line{field(1, 79, text_)}} {}
  const Band& operator()(const std::string& s) {
    text_ = s;
    return band_;
  }

 private:
  StringVar text_{79};
  Band band_;
};

void put(std::string& row, int col, const std::string& text) { placeText(row, static_cast<size_t>(col), text); }

ReportLayout layoutOf(Kostra& k, const char* job, const char* title, const std::string& columns) {
  // The title is centred on column 40: the 16 characters of "QUOTE COMPARISON" start at 40 - 8 =
  // 32.
  return {job,
          Band{
              blank(3),
              Line{text(40 - static_cast<int>(std::string(title).size()) / 2, title)},
              Line{text(2, "Number:"), field(10, 14, k.SELESTNO), field(23, 57, k.BNM.NAMDSC), today(70, 77)},
              Line{rule(2, 76)},
              Line{text(1, columns)},
              Line{rule(2, 76)},
          },
          54};
}

std::string coverText(const LeveledQuote& q) {
  // Order 0 marks a quote for every line of a type in the item, so no single line is described.
  if (q.order == 0) return "ITEM " + trimmed(q.item) + "  EVERY " + trimmed(q.type) + " LINE";
  std::string s = "ITEM " + trimmed(q.item) + "  ORD " + std::to_string(q.order);
  if (!q.covers.empty()) {
    // Only the first covered line is described. Its quantity is the item's times the line's: 10
    // items at 2.5 each show 25.00.
    const QuotedLine& l = q.covers.front();
    s += "  " + trimmed(l.type) + "  " + trimmed(l.description) + "  " +
         figure(l.itemQuantity * l.quantity, "##########0.00") + " " + trimmed(l.unit) +
         "  AMOUNT NOW " + figure(l.amount, LeveledPattern);
  } else {
    s += "  (NO SUCH COST LINE)";
  }
  return s;
}

std::string comparisonColumns() {
  std::string row;
  // Each figure's label ends on the last column of its figure in `quoteRow`: PRICE fills 38 to 42,
  // and the 12-character price runs from 31 to 42. Move the two together.
  put(row, 2, "C VENDOR");
  put(row, 29, "B");
  put(row, 38, "PRICE");
  put(row, 51, "PLUG");
  put(row, 59, "LEVELED");
  put(row, 72, "AMOUNT");
  return row;
}

std::string quoteRow(const LeveledQuote& q) {
  std::string row;
  put(row, 2, carriedNow(q) ? "*" : " ");
  put(row, 4, q.vendor.substr(0, 24));
  put(row, 29, q.basis);
  // Basis L shows two decimals and the others four; both patterns are equally wide, so the columns
  // stay aligned.
  put(row, 31, formatNumber(q.price, q.basis == "L" ? "########0.00" : "######0.0000"));
  put(row, 44, formatNumber(q.plug, q.basis == "L" ? "-######0.00" : "-####0.0000"));
  if (isLeveled(q)) put(row, 56, formatNumber(q.leveled, "####0.0000"));
  else put(row, 56, "NOT LEVELED");
  put(row, 67, formatNumber(q.amount, "#######0.00"));
  return row;
}

}  // namespace

void QUOCMP(Kostra& k) {
  std::vector<LeveledQuote> quotes = estimateQuotes(k, k.SELESTNO.text());
  Report report(k.platform,
                layoutOf(k, "QUOCMP", "QUOTE COMPARISON", comparisonColumns()));
  report.open();
  TextLine line;
  // The quotes of one line (or of every line of a type) together, lowest first.
  std::map<std::string, std::vector<const LeveledQuote*>> groups;
  // The map sorts by key, so this list keeps the groups in the order their first quotes arrive.
  // The groups hold pointers into `quotes`, which must not grow or be reordered from here on.
  std::vector<std::string> order;
  for (const LeveledQuote& q : quotes) {
    // The type counts only for order 0: quotes for all S lines and for all M lines of an item form
    // separate groups, while those on a numbered line share one.
    const std::string key = q.item + "|" + formatNumber(q.order, "000") + "|" + (q.order == 0 ? q.type : "");
    if (!groups.count(key)) order.push_back(key);
    groups[key].push_back(&q);
  }
  for (const std::string& key : order) {
    std::vector<const LeveledQuote*>& g = groups[key];
    // Lowest first, one that is no number last.
    auto value = [](const LeveledQuote* q) { return std::isnan(q->leveled) ? HUGE_VAL : q->leveled; };
    std::stable_sort(g.begin(), g.end(), [&](const LeveledQuote* a, const LeveledQuote* b) { return value(a) < value(b); });
    if (!report.print(line(" " + coverText(*g.front())))) return;
    for (const LeveledQuote* q : g) {
      const std::string row = quoteRow(*q);
      if (!report.print(line(row))) return;
      if (!trimmed(q->plugNote).empty() || !trimmed(q->note).empty()) {
        std::string notes;
        put(notes, 6, trimmed(q->plugNote).empty() ? std::string() : "PLUG FOR " + trimmed(q->plugNote));
        // The note moves to column 6 when there is no plug note; at column 46 its 34 characters
        // end at column 79, the end of the line.
        put(notes, trimmed(q->plugNote).empty() ? 6 : 46, trimmed(q->note).substr(0, 34));
        if (!report.print(line(notes))) return;
      }
    }
    // The spread is over the quotes that can be leveled: those first.
    const size_t leveled = static_cast<size_t>(
        std::count_if(g.begin(), g.end(), [](const LeveledQuote* q) { return isLeveled(*q); }));
    std::string spread;
    // Leveled values 10 and 12.5 plus one unleveled quote give a spread of 2.5 over 2 quotes, then
    // "1 NOT LEVELED". A single leveled quote has no spread.
    if (leveled >= 2)
      spread = "SPREAD " + figure(g[leveled - 1]->leveled - g.front()->leveled, "######0.0000") + " A UNIT, " +
               std::to_string(leveled) + " QUOTES";
    if (leveled < g.size())
      spread += (spread.empty() ? "" : ", ") + std::to_string(g.size() - leveled) +
                " NOT LEVELED (A LUMP SUM OVER NO QUANTITY)";
    if (!spread.empty()) spread = "   " + spread;
    // With nothing to say this still prints an empty line, which separates the groups.
    if (!report.print(line(spread))) return;
  }
  if (quotes.empty() && !report.print(line("   NO QUOTES FOR THIS ESTIMATE"))) return;
  report.close();
}

void SUBLIST(Kostra& k) {
  const std::vector<LeveledQuote> quotes = estimateQuotes(k, k.SELESTNO.text());
  const std::optional<EstimateTotals> totals = estimateTotals(k, k.SELESTNO.text());
  // Without totals the bid counts as 0, which switches off the share test below.
  const double totalBid = totals ? totals->estimateBid : 0;
  const double threshold = k.subcontractorShare;
  Report report(k.platform,
                layoutOf(k, "SUBLIST", "SUBCONTRACTOR LISTING",
                         " VENDOR                         SCOPE                           AMOUNT SHARE %"));
  report.open();
  TextLine line;
  std::string rule;
  put(rule, 2, "CARRIED S QUOTES OF " + figure(threshold * 100, "##0.00") + " % OR MORE OF THE TOTAL BID " +
                   figure(totalBid, "###,###,###,##0.00"));
  if (!report.print(line(rule)) || !report.print(line(""))) return;
  int listed = 0;
  for (const LeveledQuote& q : quotes) {
    // The type tested is that of the first covered line; a quote covering no line is passed over.
    if (!q.carried || q.covers.empty() || trimmed(q.covers.front().type) != "S") continue;
    // A line changed since the quote was carried is no longer the quote's.
    if (markIsStale(q)) {
      if (!report.print(line(" " + trimmed(q.vendor) + " (ITEM " + trimmed(q.item) +
                             ") LEFT OUT: NO LONGER CARRIED")))
        return;
      // Quotes left out are not counted in `listed`, so NONE can still follow them.
      continue;
    }
    const double share = totalBid == 0 ? 0 : q.amount / totalBid;
    // An amount of 5000 in a bid of 400000 is a share of 0.0125, printed as 1.25; a share equal to
    // the threshold is listed. With a zero bid every quote that got this far is listed, at 0.00.
    if (totalBid != 0 && share < threshold) continue;
    std::string row;
    put(row, 2, q.vendor);
    const std::string scope = trimmed(q.item) + " " + trimmed(q.covers.front().description);
    put(row, 33, scope.substr(0, 26));
    put(row, 58, formatNumber(q.amount, "##,###,##0.00"));
    put(row, 72, formatNumber(share * 100, "##0.00"));
    if (!report.print(line(row))) return;
    ++listed;
  }
  if (listed == 0 && !report.print(line(" NONE"))) return;
  report.close();
}

}  // namespace kostra
