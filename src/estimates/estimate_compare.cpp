/*
 * Reads an estimate as raw record bytes, either from the files (versionInFiles) or from the
 * history (versionAsOf), sets two such versions against each other and lays the result out as rows
 * of text. compareVersions is the centre: it has the totals worked out for each version, then
 * collects differences in names fields, lines, items and figures. Fields are decoded by copying an
 * image into the file's shared record buffer and reading the field objects, so that work runs
 * under a KeptBuffer. Names and line fields are compared as text, money figures after rounding to
 * their decimals. comparisonRows works from the finished Comparison alone and touches no file.
 */
#include "estimates/estimate_compare.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "data/history_moments.h"
#include "data/kept_buffer.h"
#include "format/print_pattern.h"
#include "reports/procedures/estimate_reader.h"

namespace kostra {
namespace {

// Strips blanks and NUL bytes from the end only; leading blanks count as part of the value, and an
// all-blank field becomes "".
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Overwrites the file's record buffer, so the caller must keep it first. The copy stops at the
// shorter of image and record; after a shorter image the rest of the buffer holds what it held
// before.
void putImage(DataFile& f, const std::vector<uint8_t>& image) {
  std::memcpy(f.record(), image.data(), std::min<size_t>(image.size(), f.recordLength()));
}

// A figure rounded to its decimals as the totals tool writes it.
double rounded(double v, int decimals) {
  // Infinity and NaN have no decimals to round and pass through unchanged.
  if (!std::isfinite(v)) return v;
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return v;
  *end = '\0';
  // Reading the printed text back gives exactly the value a reader sees: 1.005 is stored slightly
  // below that, prints as "1.00" with two decimals and returns 1.0.
  const double r = std::strtod(buf, nullptr);
  // A small negative such as -0.004 prints as "-0.00" and reads back as negative zero; this makes
  // it plain zero.
  return r == 0 ? 0 : r;
}

// Makes a label usable as part of a figure name: "Labor Burden" becomes "labor_burden". Only A to
// Z and the blank change.
std::string lowerName(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : (c == ' ' ? '_' : c);
  return s;
}

// A line's place: its item (as its key compares it) and its order.
using Place = std::pair<std::string, int>;

// One line decoded to text, so that it outlives the record buffer it was read through. Type and
// description stand apart from the fields as well, because added and removed lines are shown with
// them.
struct LineView {
  std::string item, type, description;
  int order = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // name, text: every field but the place's
};

LineView viewOf(EstimateFile& e, const std::vector<uint8_t>& image) {
  putImage(e, image);
  LineView v;
  v.item = trimmed(e.ESTITM.text());
  v.order = e.ESTORD.get();
  v.type = trimmed(e.ESTYPE.text());
  v.description = trimmed(e.ESTDESCR.text());
  // The order here is fixed for every line; lineChanges pairs the fields of two lines by index and
  // relies on it.
  v.fields = {{"EST:ESTMAST", trimmed(e.ESTMAST.text())}, {"EST:ESTYPE", v.type},
              {"EST:ESTDESCR", v.description},         {"EST:ESTUNIT", trimmed(e.ESTUNIT.text())},
              {"EST:ESTQTY", plainNumber(e.ESTQTY.number())}, {"EST:ESTAMT", plainNumber(e.ESTAMT.number())}};
  return v;
}

// Changes only a to z, whatever the locale; other bytes, accented PC characters among them, stay
// as they are.
std::string upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

std::map<Place, LineView> linesByPlace(EstimateFile& e, const EstimateVersion& v) {
  std::map<Place, LineView> out;
  for (const std::vector<uint8_t>& image : v.lines) {
    LineView line = viewOf(e, image);
    // The key has the item in capitals while the view keeps it as typed, so "12a" and "12A" at the
    // same order are one place. If two lines share a place, emplace keeps the first and drops the
    // later one.
    out.emplace(Place{upper(line.item), line.order}, std::move(line));
  }
  return out;
}

std::vector<LineChange> lineChanges(EstimateFile& e, const EstimateVersion& before, const EstimateVersion& after) {
  // Both linesByPlace calls load image after image into this buffer.
  const KeptBuffer kept(e);
  const std::map<Place, LineView> was = linesByPlace(e, before), is = linesByPlace(e, after);
  // Keyed by place so that added, changed and removed lines come out in one sequence. Items sort
  // as text, so "10" comes before "2"; within an item the order sorts as a number.
  std::map<Place, LineChange> changes;
  for (const auto& [place, line] : is) {
    const auto old = was.find(place);
    if (old == was.end()) {
      changes[place] = {LineChange::Added, line.item, line.order, line.type, line.description, {}};
      continue;
    }
    LineChange c{LineChange::Changed, line.item, line.order, line.type, line.description, {}};
    for (size_t i = 0; i < line.fields.size(); ++i)
      if (line.fields[i].second != old->second.fields[i].second)
        c.fields.push_back({line.fields[i].first, old->second.fields[i].second, line.fields[i].second});
    // A line with the same text in every field leaves no entry at all.
    if (!c.fields.empty()) changes[place] = std::move(c);
  }
  for (const auto& [place, line] : was)
    if (!is.count(place)) changes[place] = {LineChange::Removed, line.item, line.order, line.type, line.description, {}};
  std::vector<LineChange> out;
  for (auto& [place, c] : changes) out.push_back(std::move(c));
  return out;
}

// Every field of a names record but its number, which two estimates compared
// always differ in, as text in declaration order.
std::vector<FieldChange> namesFields(NamesFile& n, const std::vector<uint8_t>& image) {
  putImage(n, image);
  std::vector<FieldChange> out;
  auto words = [&](const StringField& f) { out.push_back({f.name(), "", trimmed(f.text()), false}); };
  auto number = [&](const RealField& f) { out.push_back({f.name(), "", plainNumber(f.number()), true}); };
  words(n.NAMDSC);
  words(n.NAMCOMNT);
  for (const RealField* f : {&n.NAMABRDN, &n.NAMBBRDN, &n.NAMEBRDN, &n.NAMLBRDN, &n.NAMMBRDN, &n.NAMOBRDN, &n.NAMSBRDN})
    number(*f);
  // Each rate is paired with its description, and the loop below adds them in that sequence.
  const std::pair<const RealField*, const StringField*> direct[] = {
      {&n.DE1, &n.DE2}, {&n.DL1, &n.DL2}, {&n.DM1, &n.DM2}, {&n.DO1, &n.DO2}, {&n.DS1, &n.DS2}};
  for (const auto& [rate, description] : direct) number(*rate), words(*description);
  return out;
}

// namesFields puts each value in the after slot of its entries, so both sides are read from there,
// and the two lists match by index because they are built in the same order.
std::vector<FieldChange> namesChanges(NamesFile& n, const EstimateVersion& before, const EstimateVersion& after) {
  const KeptBuffer kept(n);
  const std::vector<FieldChange> was = namesFields(n, before.names), is = namesFields(n, after.names);
  std::vector<FieldChange> out;
  for (size_t i = 0; i < is.size(); ++i)
    if (is[i].after != was[i].after) out.push_back({is[i].field, was[i].after, is[i].after, is[i].numeric});
  return out;
}

std::vector<ItemChange> itemChanges(const std::vector<ItemTotal>& before, const std::vector<ItemTotal>& after) {
  // Collects both versions under the item number in capitals. An item found on one side keeps
  // zeros on the other, so its whole amount shows as the change; the after pass runs second, so
  // its spelling and description win.
  std::map<std::string, ItemChange> items;
  for (const ItemTotal& t : before) {
    ItemChange& c = items[upper(trimmed(t.itemNo))];
    c.item = trimmed(t.itemNo);
    c.description = trimmed(t.description);
    c.bidBefore = t.bidExtension;
    c.costBefore = t.costTotal;
  }
  for (const ItemTotal& t : after) {
    ItemChange& c = items[upper(trimmed(t.itemNo))];
    c.item = trimmed(t.itemNo);
    c.description = trimmed(t.description);
    c.bidAfter = t.bidExtension;
    c.costAfter = t.costTotal;
  }
  std::vector<ItemChange> out;
  for (auto& [key, c] : items)
    if (rounded(c.bidBefore, 2) != rounded(c.bidAfter, 2) || rounded(c.costBefore, 2) != rounded(c.costAfter, 2))
      out.push_back(std::move(c));
  return out;
}

}  // namespace

std::optional<EstimateVersion> versionInFiles(DataFiles& files, std::string_view number) {
  NamesFile& n = files.BNM;
  EstimateFile& e = files.EST;
  const KeptBuffer keptName(n), keptItem(e);
  n.clear();
  n.NAMNO = number;
  n.get(n.ESTNAMKY);
  if (!files.errors.ok()) return std::nullopt;
  EstimateVersion v;
  // Copied out as bytes, since the record buffer is restored when this function returns.
  v.names.assign(n.record(), n.record() + n.recordLength());
  StringVar estimateNo{5};
  estimateNo = n.NAMNO;
  EstimateReader reader(e, estimateNo);
  for (bool more = reader.first(); more; more = reader.next()) v.lines.emplace_back(e.record(), e.record() + e.recordLength());
  return v;
}

// Subtracting two rounded values can leave binary noise: 0.3 - 0.1 gives 0.19999999999999998,
// which rounds back to 0.20 with two decimals.
double FigureChange::delta() const { return rounded(after - before, decimals); }

bool Comparison::same() const {
  if (!names.empty() || !lines.empty() || !items.empty()) return false;
  // The figures list is filled even when nothing changed, so each delta has to be looked at; the
  // other three lists hold differences only.
  for (const FigureChange& f : figures)
    if (f.delta() != 0 || std::isfinite(f.before) != std::isfinite(f.after)) return false;
  return true;
}

std::vector<NamedFigure> totalsFigures(const EstimateTotals& t) {
  namespace p = totals_pattern;
  std::vector<NamedFigure> out;
  auto add = [&](std::string name, double v, std::string_view pattern) {
    // The decimals come from the print pattern, so a change too small to show in print is no
    // difference here.
    const int decimals = patternDecimals(pattern);
    out.push_back({std::move(name), rounded(v, decimals), decimals});
  };
  add("total_items_cost", t.totalCost, p::Amount);
  add("total_items_bid", t.totalBid, p::Amount);
  for (const IndirectBurden& b : t.indirect) {
    const std::string name = lowerName(b.label);
    // The same rate goes out twice, as a fraction and as a percentage: 12.5 gives 0.125 and 12.5
    // before rounding.
    add(name + "_rate", b.rate / 100, p::DirectRate);
    add(name + "_percent", b.rate, p::Rate);
    add(name + "_base", b.base, p::Amount);
    add(name + "_amount", b.amount, p::Amount);
  }
  add("estimate_totals_cost", t.estimateCost, p::Amount);
  add("estimate_totals_bid", t.estimateBid, p::Amount);
  add("net", t.net, p::Net);
  add("net_percent_of_bid", t.netPercent, p::NetPercent);
  add("net_percent_of_cost", t.netPercentOfCost, p::NetPercent);
  for (const DirectBurden& d : t.direct) {
    const std::string name = lowerName(std::string(1, d.type)) + "_direct";
    add(name + "_rate", d.rate, p::DirectRate);
    add(name + "_applied", d.applied, p::Applied);
  }
  return out;
}

std::optional<EstimateVersion> versionAsOf(DataFiles& k, const std::vector<HistoryEntry>& entries,
                                           const std::string& number, int64_t asOf) {
  k.BNM.clear();
  k.BNM.NAMNO = number;
  // The buffer is used to build the key value that this number has; images are then matched by
  // their own key value without being loaded. Neither buffer is kept here, so a caller that still
  // needs its records must keep them.
  const std::string nameKey = k.BNM.ESTNAMKY.valueOf(k.BNM.record());
  k.EST.clear();
  k.EST.ESTNO = number;
  const std::string lineKey = k.EST.ESTBYNO.valueOf(k.EST.record());
  EstimateVersion v;
  bool named = false;
  for (const auto& [recno, image] : recordImagesAsOf(k.BNM, entries, asOf))
    if (k.BNM.ESTNAMKY.valueOf(image.data()) == nameKey) v.names = image, named = true;
  if (!k.BNM.errors().ok()) return std::nullopt;
  for (const auto& [recno, image] : recordImagesAsOf(k.EST, entries, asOf))
    if (k.EST.ESTBYNO.valueOf(image.data()) == lineKey) v.lines.push_back(image);
  if (!k.EST.errors().ok()) return std::nullopt;
  // Puts the lines in key order whatever order the images came in; lines with equal keys stay in
  // the order they were found.
  std::stable_sort(v.lines.begin(), v.lines.end(), [&](const auto& x, const auto& y) {
    return k.EST.ESTKY.valueOf(x.data()) < k.EST.ESTKY.valueOf(y.data());
  });
  // Checked after both files are read. No result can therefore mean a read error or no names
  // record at that moment; the error state tells which.
  if (!named) return std::nullopt;
  return v;
}

Comparison compareVersions(DataFiles& files, const EstimateVersion& before, const EstimateVersion& after) {
  Comparison c;
  std::vector<ItemTotal> itemsBefore, itemsAfter;
  c.before = estimateTotalsOf(files, before.names, before.lines, itemsBefore);
  c.after = estimateTotalsOf(files, after.names, after.lines, itemsAfter);
  c.names = namesChanges(files.BNM, before, after);
  c.lines = lineChanges(files.EST, before, after);
  c.items = itemChanges(itemsBefore, itemsAfter);
  const std::vector<NamedFigure> was = totalsFigures(c.before), is = totalsFigures(c.after);
  // Figures are paired by position, which holds while both totals list the same burdens in the
  // same order; the shorter list ends the loop.
  for (size_t i = 0; i < is.size() && i < was.size(); ++i)
    c.figures.push_back({is[i].name, is[i].decimals, was[i].value, is[i].value});
  return c;
}

std::string plainNumber(double v) {
  // Turns negative zero into zero, which would otherwise print as "-0" and differ from "0" as
  // text.
  if (v == 0) v = 0;
  char buf[64];
  // Without a format, to_chars takes the shorter of plain and exponent notation: 100000 becomes
  // "1e+05".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string signedFigure(double v, int decimals) {
  if (!std::isfinite(v)) return {};
  // Rounding comes before the sign is chosen, so 0.004 with two decimals gives "0.00" and not
  // "+0.00".
  v = rounded(v, decimals);
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  std::string s(buf, end);
  return v > 0 ? "+" + s : s;
}

std::vector<std::string> comparisonRows(const Comparison& c) {
  if (c.same()) return {"NO DIFFERENCES"};
  // Same text as signedFigure but without the plus, for the before and after amounts.
  auto fixed = [](double v, int decimals) {
    const std::string s = signedFigure(v, decimals);
    return !s.empty() && s[0] == '+' ? s.substr(1) : s;
  };
  std::vector<std::string> rows;
  auto place = [](const LineChange& l) {
    std::string s = l.item + "/" + std::to_string(l.order);
    // Pads to ten characters, with at least one blank after a longer place: "120/1" gets five.
    return s + std::string(s.size() < 10 ? 10 - s.size() : 1, ' ');
  };
  if (!c.names.empty()) rows.push_back("ESTIMATE");
  for (const FieldChange& f : c.names) {
    const std::string row = "  " + f.field + ": " + f.before + " -> " + f.after;
    if (row.size() <= RowWidth) {
      rows.push_back(row);
      continue;
    }
    // Two texts of up to 40 characters: the new one on a row of its own, so
    // that the window shows both whole.
    rows.push_back("  " + f.field + ": " + f.before);
    rows.push_back(std::string(f.field.size() + 2, ' ') + "-> " + f.after);
  }
  if (!c.lines.empty()) rows.push_back("LINES");
  for (const LineChange& l : c.lines) {
    if (l.kind == LineChange::Added) rows.push_back("  ADDED    " + place(l) + l.type + " " + l.description);
    if (l.kind == LineChange::Removed) rows.push_back("  REMOVED  " + place(l) + l.type + " " + l.description);
    if (l.kind != LineChange::Changed) continue;
    // Only the first field's row names the line; the others start with 21 blanks, the width of "
    // CHANGED  " plus a ten-character place, so the fields line up.
    for (size_t i = 0; i < l.fields.size(); ++i)
      rows.push_back(std::string(i ? "           " + std::string(10, ' ') : "  CHANGED  " + place(l)) + l.fields[i].field +
                     ": " + l.fields[i].before + " -> " + l.fields[i].after);
  }
  if (!c.items.empty()) rows.push_back("ITEMS                          BID BEFORE -> AFTER (DELTA)    COST DELTA");
  for (const ItemChange& i : c.items) {
    std::string row = "  " + i.item + std::string(i.item.size() < 6 ? 6 - i.item.size() : 1, ' ') + i.description;
    // The amounts start at column 30, or one blank after the description when that runs further.
    row.resize(std::max<size_t>(row.size() + 1, 30), ' ');
    row += fixed(i.bidBefore, 2) + " -> " + fixed(i.bidAfter, 2) + " (" + signedFigure(i.bidAfter - i.bidBefore, 2) +
           ")  " + signedFigure(i.costAfter - i.costBefore, 2);
    rows.push_back(row);
  }
  // Written whenever the versions differ in anything, even if no figure changed and no row
  // follows.
  rows.push_back("TOTALS                                 BEFORE -> AFTER (DELTA)");
  for (const FigureChange& f : c.figures) {
    if (f.delta() == 0) continue;
    std::string row = "  " + f.name;
    row.resize(std::max<size_t>(row.size() + 1, 30), ' ');
    rows.push_back(row + fixed(f.before, f.decimals) + " -> " + fixed(f.after, f.decimals) + " (" +
                   signedFigure(f.delta(), f.decimals) + ")");
  }
  return rows;
}

}  // namespace kostra
