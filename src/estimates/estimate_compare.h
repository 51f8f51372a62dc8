#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/history.h"
#include "data/records.h"
#include "reports/procedures/estimate_totals.h"

// What changed between two versions of an estimate: the estimate as it is
// (the newer, "after") against another estimate or against itself at an
// earlier moment (the older, "before"). Lines are matched by item and order;
// the names record's fields (its burdens, their descriptions, the comments),
// each item's bid extension and cost total and every figure of the totals
// block are compared as the main estimate prints them. Nothing is written.
//
//   std::optional<EstimateVersion> a = versionInFiles(k, "00120"), b = versionInFiles(k, "00121");
//   Comparison c = compareVersions(k, *b, *a);
//   if (c.same()) ...

namespace kostra {

// An estimate as its records' bytes: its names record and its lines in
// EST:ESTKY order.
struct EstimateVersion {
  std::vector<uint8_t> names;
  std::vector<std::vector<uint8_t>> lines;
};

// The estimate `number` (PC characters, as typed) as the files hold it now;
// none without a names record of that number. The record buffers are kept.
std::optional<EstimateVersion> versionInFiles(DataFiles& files, std::string_view number);

// The estimate `number` as it was at `asOf` by the history's `entries`: the
// records kostra restore --as-of would write; none without a names record
// then. A file that cannot be read leaves its error in the error state.
std::optional<EstimateVersion> versionAsOf(DataFiles& files, const std::vector<HistoryEntry>& entries,
                                           const std::string& number, int64_t asOf);

// One field of a line that differs: its name ("EST:ESTQTY") and both values
// as text (PC characters, trailing blanks dropped; numbers in full).
struct FieldChange {
  std::string field;
  std::string before, after;
  bool numeric = false;  // a number's text, not words
};

struct LineChange {
  enum Kind { Added, Removed, Changed };
  Kind kind = Changed;
  std::string item;  // EST:ESTITM, trailing blanks dropped
  int order = 0;     // EST:ESTORD
  std::string type, description;      // of the line after (before, for one removed)
  std::vector<FieldChange> fields;    // for a changed line
};

// An item whose bid extension or cost total differs (or that one version lacks).
struct ItemChange {
  std::string item;
  std::string description;  // of its first record after (before, for one removed)
  double bidBefore = 0, bidAfter = 0;
  double costBefore = 0, costAfter = 0;
};

// A figure of the totals block, named as `kostra totals --json` names it,
// with its decimals; before and after as printed.
struct FigureChange {
  std::string name;
  int decimals = 2;
  double before = 0, after = 0;
  double delta() const;  // after - before, to the figure's decimals
};

struct Comparison {
  std::vector<FieldChange> names;  // the names record's fields that differ, all but its number
  std::vector<LineChange> lines;
  std::vector<ItemChange> items;
  std::vector<FigureChange> figures;  // every figure of the block, changed or not
  EstimateTotals before, after;
  // No names field, line, item or figure differs.
  bool same() const;
};

Comparison compareVersions(DataFiles& files, const EstimateVersion& before, const EstimateVersion& after);

// Every number of the totals block as `kostra totals --json` gives it: its
// name, its value as printed and its decimals.
struct NamedFigure {
  std::string name;
  double value;
  int decimals;
};
std::vector<NamedFigure> totalsFigures(const EstimateTotals& totals);

// A number as the comparison shows it: the shortest text that reads back as
// the same double ("12.5", "-3", "0.075").
std::string plainNumber(double v);
// A figure to its decimals, "+" before a positive one: "+125.00", "-0.0100".
std::string signedFigure(double v, int decimals);

// The comparison as rows of text for the window and the tool's table (PC
// characters); "NO DIFFERENCES" alone when the versions are the same. A
// field of the names record whose change is wider than RowWidth takes two rows.
inline constexpr size_t RowWidth = 74;
std::vector<std::string> comparisonRows(const Comparison& c);

}  // namespace kostra
