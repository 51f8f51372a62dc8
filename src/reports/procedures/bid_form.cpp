#include "reports/procedures/bid_form.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "estimates/balanced_bid.h"
#include "format/print_pattern.h"
#include "reports/procedures/estimate_totals.h"
#include "reports/report.h"

namespace kostra {

namespace {

constexpr std::string_view QuantityPattern = "-##,###,##0.0000";
constexpr std::string_view PricePattern = "-#,###,##0.00";
constexpr std::string_view ExtensionPattern = "-###,###,##0.00";
constexpr std::string_view TotalPattern = "-####,###,##0.00";

std::string unpadded(double v, std::string_view pattern) {
  const std::string shown = formatNumber(v, pattern);
  const size_t start = shown.find_first_not_of(' ');
  return start == std::string::npos ? shown : shown.substr(start);
}
std::string money(double v) { return unpadded(v, "-###,###,###,##0.00"); }
// A quantity without the zeros after its last significant decimal.
std::string quantity(double v) {
  std::string t = unpadded(v, "-###,###,###,##0.0000");
  if (t.find('.') == std::string::npos) return t;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}
std::string trimmed(std::string_view pc) { return std::string(trimRight(pc)); }
double cents(double v) { return roundDecimal(v, 2); }

// A quantity as stored, every decimal it has: to four decimals where that is
// all it has, else in full, so that two quantities a message calls different
// never read the same.
std::string storedQuantity(double v) {
  if (!(std::fabs(v) < 1e12) || std::round(v * 10000) / 10000 == v) return quantity(v);
  char buf[64];
  const std::to_chars_result shortest = std::to_chars(buf, buf + sizeof buf, v);  // reads back the same
  if (shortest.ec == std::errc() && std::find(buf, shortest.ptr, 'e') == shortest.ptr) return std::string(buf, shortest.ptr);
  const std::to_chars_result fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 12);
  std::string t = fixed.ec == std::errc() ? std::string(buf, fixed.ptr) : quantity(v);
  while (t.back() == '0') t.pop_back();
  return t;
}

// The owner's quantity and the line's must be the same number: the
// extensions are the owner's quantity times the price, and the main estimate
// multiplies the line's.
bool sameQuantity(double a, double b) { return a == b; }

// Whether a figure prints through its pattern (a figure too long for it
// prints as asterisks).
bool fits(double v, std::string_view pattern) {
  return formatNumber(v, pattern).find('*') == std::string::npos;
}

// The extension as the owner computes it, in whole numbers: the quantity in
// ten-thousandths times the price in cents, rounded once to the cent, half
// away from zero (a credit rounds as its amount would). None when the
// product cannot print through the extension's pattern.
std::optional<long long> extensionCents(double quantity, double unitPrice) {
  if (!(std::fabs(quantity * unitPrice) < 1e10)) return std::nullopt;  // far past the pattern, and past exact sums
  const long long units = std::llround(quantity * 10000), priceCents = std::llround(unitPrice * 100);
  const long long product = units * priceCents;  // in millionths; below 1e16 here
  const long long magnitude = (std::llabs(product) + 5000) / 10000;
  const long long c = product < 0 ? -magnitude : magnitude;
  if (!fits(static_cast<double>(c) / 100, ExtensionPattern)) return std::nullopt;
  return c;
}

// Why one of the owner's figures cannot go on the form; empty when it can.
std::string ownerQuantityProblem(double q) {
  if (!fits(q, QuantityPattern)) return "the owner's quantity is more than the form prints (99,999,999.9999 at most)";
  if (std::round(q * 10000) / 10000 != q)
    return "the owner's quantity " + storedQuantity(q) + " has more than the 4 decimals the form prints";
  return {};
}

std::string itemName(const std::string& item) { return "item " + trimmed(item); }

// The row priced by its item, or the reason it cannot be.
BidFormRow priced(const OwnerItem& owner, const ItemTotal* item) {
  BidFormRow row{owner, 0, 0, false, false, {}};
  if (!item) {
    row.problem = "the estimate has no " + itemName(owner.item);
    return row;
  }
  if (trimRight(item->type) != "B") {
    row.problem = itemName(owner.item) + " has no bid line (its first line is of type " + trimmed(item->type) + ")";
    return row;
  }
  row.unitPrice = cents(item->amount);
  if (row.unitPrice == 0) row.unitPrice = 0;  // no "-0.00"
  // Priced is a price the form prints as other than 0.00; a credit item's
  // price below 0 is priced, and its extension is a credit.
  row.priced = row.unitPrice != 0;
  if (!row.priced) {
    row.problem = itemName(owner.item) + " has no unit price yet" +
                  (item->amount != 0 ? " (its price " + storedQuantity(item->amount) + " is 0.00 to the cent)" : "");
    return row;
  }
  if (!fits(row.unitPrice, PricePattern)) {  // priced, but not a price the form can print
    row.problem = itemName(owner.item) + " has a unit price of more than the form prints (9,999,999.99 at most)";
    return row;
  }
  if (const std::string bad = ownerQuantityProblem(owner.quantity); !bad.empty()) {
    row.problem = bad;
    return row;
  }
  const std::optional<long long> extension = extensionCents(owner.quantity, row.unitPrice);
  if (!extension) {
    row.problem = "the extension of " + quantity(owner.quantity) + " x " + money(row.unitPrice) +
                  " is more than the form prints (999,999,999.99 at most)";
    return row;
  }
  row.extension = static_cast<double>(*extension) / 100;
  row.extended = true;
  if (!sameQuantity(item->quantity, owner.quantity))
    row.problem = itemName(owner.item) + " has a quantity of " + storedQuantity(item->quantity) +
                  ", the owner's is " + storedQuantity(owner.quantity);
  return row;
}

// Why the form's total and the main estimate's differ: each item whose
// extension is not the same on both, and each priced item the owner's
// schedule does not have.
std::vector<std::string> differencesOf(const BidForm& form, const std::vector<ItemTotal>& items,
                                       const std::map<std::string, const BidFormRow*>& byItem) {
  std::vector<std::string> out;
  for (const ItemTotal& item : items) {
    const auto row = byItem.find(itemKey(item.itemNo));
    if (row == byItem.end()) {
      if (item.bidExtension != 0)
        out.push_back(itemName(item.itemNo) + " is not on the owner's schedule: " + money(item.bidExtension) +
                      " on the main estimate only");
      continue;
    }
    const BidFormRow& r = *row->second;
    if (cents(r.extension) == cents(item.bidExtension)) continue;
    std::string why = itemName(item.itemNo) + ": " + quantity(item.quantity) + " x " + quantity(item.amount) +
                      " = " + money(item.bidExtension) + " on the main estimate, " + quantity(r.owner.quantity) +
                      " x " + money(r.unitPrice) + " = " + money(r.extension) + " on the bid form";
    if (!sameQuantity(item.quantity, r.owner.quantity)) why += " (the quantities differ)";
    else if (cents(item.amount) != item.amount) why += " (the unit price has more than 2 decimals)";
    else why += " (the main estimate rounds the product on its first 14 digits, the bid form exactly)";
    out.push_back(why);
  }
  if (cents(form.total) != cents(form.estimateTotalBid))
    out.insert(out.begin(), "the bid form's total " + money(form.total) + " is " +
                                money(std::fabs(form.total - form.estimateTotalBid)) +
                                (form.total > form.estimateTotalBid ? " more" : " less") +
                                " than the main estimate's TOTAL ITEMS bid of " + money(form.estimateTotalBid));
  else out.clear();
  return out;
}

}  // namespace

std::vector<std::string> BidForm::problems() const {
  std::vector<std::string> out;
  for (const BidFormRow& r : rows)
    if (!r.problem.empty()) out.push_back("code " + r.owner.code + " (" + itemName(r.owner.item) + "): " + r.problem);
  if (!totalProblem.empty()) out.push_back(totalProblem);
  return out;
}

std::optional<BidForm> bidForm(DataFiles& files, std::string_view estimateNo) {
  std::vector<ItemTotal> items;
  const std::optional<EstimateTotals> totals = estimateTotals(files, estimateNo, items);
  if (!totals) return std::nullopt;
  BidForm form;
  form.estimateNo = trimmed(totals->estimateNo);
  form.name = trimmed(totals->name);
  form.estimateTotalBid = totals->totalBid;
  std::map<std::string, const ItemTotal*> itemByKey;
  for (const ItemTotal& item : items) itemByKey.emplace(itemKey(item.itemNo), &item);
  const std::vector<OwnerItem> owner = ownerItemsOf(files, totals->estimateNo);
  form.rows.reserve(owner.size());
  long long totalCents = 0;
  for (const OwnerItem& o : owner) {
    const auto item = itemByKey.find(itemKey(o.item));
    form.rows.push_back(priced(o, item == itemByKey.end() ? nullptr : item->second));
    if (form.rows.back().extended) totalCents += std::llround(form.rows.back().extension * 100);
  }
  form.total = static_cast<double>(totalCents) / 100;
  if (!fits(form.total, TotalPattern))
    form.totalProblem = "the total bid " + money(form.total) + " is more than the form prints (9,999,999,999.99 at most)";
  std::map<std::string, const BidFormRow*> byItem;
  for (const BidFormRow& r : form.rows) byItem.emplace(itemKey(r.owner.item), &r);
  form.differences = differencesOf(form, items, byItem);
  return form;
}

OwnerPricing ownerPricing(DataFiles& files, std::string_view estimateNo) {
  OwnerPricing out;
  if (ownerItemsOf(files, estimateNo).empty()) return out;
  if (const std::optional<BidForm> form = bidForm(files, estimateNo))
    for (const BidFormRow& r : form->rows) {
      ++out.rows;
      out.unpriced += r.priced ? 0 : 1;
    }
  return out;
}

std::vector<std::string> bidFormRefusals(Kostra& k) {
  const std::optional<BidForm> form = bidForm(k, k.SELESTNO.text());
  if (!form) return {"there is no estimate number " + trimmed(k.SELESTNO.text())};
  std::vector<std::string> out = form->problems();
  if (form->rows.empty()) out.push_back("estimate " + form->estimateNo + " has no owner's schedule (kostra import schedule)");
  return out;
}

namespace {

using namespace layout;

constexpr int DescriptionColumn = 5, DescriptionWidth = 74;

// Text broken into lines of at most `width` at blanks (within a word longer than that).
std::vector<std::string> wrapped(const std::string& text, size_t width) {
  std::vector<std::string> out;
  std::string rest = text;
  while (!rest.empty()) {
    size_t cut = rest.size();
    if (cut > width) {
      cut = rest.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = width;
    }
    out.push_back(trimmed(rest.substr(0, cut)));
    const size_t next = rest.find_first_not_of(' ', cut);
    rest = next == std::string::npos ? std::string() : rest.substr(next);
  }
  return out;
}

Item textAt(int from, int to, const std::string& t) {
  return computed(from, to, [t] { return t; });
}

// One owner row: its figures, its description under them, what is wrong
// with it on a draft, and a blank line.
Band rowBand(const BidFormRow& r) {
  // A figure that is not worked out or does not fit is left blank, never
  // printed as asterisks; the row's problem says why.
  auto shown = [](bool show, double v, std::string_view pattern) {
    return show && fits(v, pattern) ? formatNumber(v, pattern) : std::string();
  };
  std::vector<Line> lines{Line{textAt(2, 25, r.owner.code), textAt(27, 34, r.owner.unit),
                               textAt(36, 51, shown(true, r.owner.quantity, QuantityPattern)),
                               textAt(52, 64, shown(r.priced, r.unitPrice, PricePattern)),
                               textAt(65, 79, shown(r.extended, r.extension, ExtensionPattern))}};
  for (const std::string& part : wrapped(r.owner.description, DescriptionWidth))
    lines.push_back(Line{textAt(DescriptionColumn, DescriptionColumn + DescriptionWidth - 1, part)});
  if (!r.problem.empty()) lines.push_back(Line{textAt(DescriptionColumn, 78, "** " + r.problem)});
  lines.push_back(blank());
  return Band(lines);
}

Band sectionBand(const std::string& section) { return Band{Line{textAt(2, 79, section)}, blank()}; }

Band totalBand(const BidForm& form) {
  std::vector<Line> lines{blank(), Line{text(40, "TOTAL BID"),
                                       textAt(64, 79, form.totalProblem.empty() ? formatNumber(form.total, TotalPattern)
                                                                                : std::string())}};
  if (!form.differences.empty()) {
    lines.push_back(blank());
    for (std::string d : form.differences) {
      d[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));  // a sentence of its own here
      bool first = true;
      for (const std::string& part : wrapped(d, 74)) {
        lines.push_back(Line{textAt(first ? 2 : 4, 79, part)});
        first = false;
      }
    }
  }
  return Band(lines);
}

}  // namespace

void BIDFORM(Kostra& k) {
  const std::optional<BidForm> found = bidForm(k, k.SELESTNO.text());
  BidForm form = found.value_or(BidForm{});
  if (!found) form.estimateNo = trimmed(k.SELESTNO.text());
  // A form that cannot be final is never printed without its mark.
  const bool draft = k.draftPrintout || !form.problems().empty();
  const std::string mark = draft ? "DRAFT" : "";
  Report report(k.platform, {"BIDFORM",
                             Band{
                                 blank(3),
                                 Line{textAt(2, 6, mark), text(36, "BID FORM"), textAt(74, 78, mark)},
                                 Line{text(2, "Number:"), textAt(10, 14, form.estimateNo), textAt(23, 57, form.name),
                                      today(70, 77)},
                                 Line{rule(2, 78)},
                                 Line{text(2, "CODE"), text(27, "UNIT"), text(44, "QUANTITY"), text(55, "UNIT PRICE"),
                                      text(71, "EXTENSION")},
                                 Line{text(DescriptionColumn, "DESCRIPTION")},
                                 Line{rule(2, 78)},
                             },
                             53});
  report.open();
  std::string section;
  for (const BidFormRow& r : form.rows) {
    if (r.owner.section != section) {
      section = r.owner.section;
      if (!section.empty() && !report.print(sectionBand(section))) return;
    }
    if (!report.print(rowBand(r))) return;
  }
  if (!report.print(totalBand(form))) return;
  report.close();
}

}  // namespace kostra
