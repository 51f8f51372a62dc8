// kostra totals --estimate N: the figures of the main estimate's totals
// block, worked out by the code the report prints them with, as a table, CSV
// or JSON.

#include <charconv>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/output_file.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "format/print_pattern.h"
#include "reports/procedures/estimate_totals.h"

namespace kostra::tools {
namespace {

namespace pattern = totals_pattern;

// One value of the CSV row and of the JSON object.
struct Cell {
  std::string name;
  std::string value;  // numbers as plain decimals; empty for a number that is not one
  bool number;
};

// A figure with its pattern's decimals, as the report holds it; a figure
// that is not a number is empty.
std::string figureCell(double v, std::string_view p) {
  // NaN and the infinities come back as an empty string, which asCsv leaves as an empty field and
  // asJson writes as null.
  if (!std::isfinite(v)) return {};
  if (v == 0) v = 0;  // no "-0.00"
  // Fixed notation can run long: the largest double has 309 digits before the point, and 512 bytes
  // leave some 200 more for the sign, the point and the decimals.
  char buf[512];
  // The conversion rounds to the pattern's decimals and ignores the locale. It writes no
  // terminator, so the string has to be built from the range that stops at end.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, patternDecimals(p));
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Changes ASCII capitals and blanks only: "Bid Amount" becomes "bid_amount", and other bytes pass
// as they are. The results end up as CSV headings and JSON keys, so a changed label renames them
// for whoever reads the output.
std::string lowerCase(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : (c == ' ' ? '_' : c);
  return s;
}

// How the indirect rates are given: CSV keeps its first columns as scripts
// read them (the per cent as `..._rate`) and adds each as a fraction at the
// end (`..._fraction`); JSON names every rate a fraction (`..._rate`) and
// every per cent so (`..._percent`).
enum class RateNames { Csv, Json };

// Every figure of the totals block, named as the block names it.
std::vector<Cell> cellsOf(const EstimateTotals& t, RateNames rateNames) {
  auto figure = [](std::string name, double v, std::string_view p) { return Cell{std::move(name), figureCell(v, p), true}; };
  std::vector<Cell> cells{
      {"estimate", pcToUtf8(t.estimateNo), false},
      {"name", pcToUtf8(t.name), false},
      figure("total_items_cost", t.totalCost, pattern::Amount),
      figure("total_items_bid", t.totalBid, pattern::Amount),
  };
  const auto fraction = [](const IndirectBurden& b) { return b.rate / 100; };
  for (const IndirectBurden& b : t.indirect) {
    const std::string name = lowerCase(b.label);  // all_direct_costs, bid_amount, e_costs ...
    if (rateNames == RateNames::Json) {
      cells.push_back(figure(name + "_rate", fraction(b), pattern::DirectRate));
      cells.push_back(figure(name + "_percent", b.rate, pattern::Rate));
    } else {
      cells.push_back(figure(name + "_rate", b.rate, pattern::Rate));
    }
    cells.push_back(figure(name + "_base", b.base, pattern::Amount));
    cells.push_back(figure(name + "_amount", b.amount, pattern::Amount));
  }
  cells.push_back(figure("estimate_totals_cost", t.estimateCost, pattern::Amount));
  cells.push_back(figure("estimate_totals_bid", t.estimateBid, pattern::Amount));
  cells.push_back(figure("net", t.net, pattern::Net));
  cells.push_back(figure("net_percent_of_bid", t.netPercent, pattern::NetPercent));
  cells.push_back(figure("net_percent_of_cost", t.netPercentOfCost, pattern::NetPercent));
  for (const DirectBurden& d : t.direct) {
    const std::string name = lowerCase(std::string(1, d.type)) + "_direct";
    cells.push_back({name + "_description", pcToUtf8(d.description), false});
    cells.push_back(figure(name + "_rate", d.rate, pattern::DirectRate));
    cells.push_back(figure(name + "_applied", d.applied, pattern::Applied));
  }
  if (rateNames == RateNames::Csv)
    for (const IndirectBurden& b : t.indirect)
      cells.push_back(figure(lowerCase(b.label) + "_fraction", fraction(b), pattern::DirectRate));
  return cells;
}

std::string asCsv(const std::vector<Cell>& cells) {
  std::vector<std::string> names, values;
  for (const Cell& c : cells) {
    names.push_back(c.name);
    // Text goes through guardFormula, figures do not: a value such as -12.50 has to keep its
    // leading minus and stay a plain number.
    values.push_back(c.number ? c.value : guardFormula(c.value));
  }
  return csvRecord(names) + csvRecord(values);
}

std::string asJson(const std::vector<Cell>& cells) {
  std::string out = "{";
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    out += (i ? ", " : "") + jsonText(c.name) + ": ";
    out += c.number ? (c.value.empty() ? "null" : c.value) : jsonText(c.value);
  }
  return out + "}\n";
}

// The window's sheet under a heading naming the estimate.
std::string asTable(const EstimateTotals& t) {
  std::string out = "ESTIMATE " + pcToUtf8(t.estimateNo) + "  " + pcToUtf8(t.name) + "\n\n";
  for (const std::string& row : totalsSheet(t)) out += pcToUtf8(row) + "\n";
  return out;
}

}  // namespace

const char* const TotalsUsage =
    "Usage: kostra totals --estimate N [--csv | --json]\n"
    "\n"
    "Shows the figures of the main estimate's totals block for estimate N, from\n"
    "the data files in the current directory, worked out exactly as the printed\n"
    "main estimate works them out and rounded as it prints them: TOTAL ITEMS,\n"
    "every indirect burden with its rate, base and amount, ESTIMATE TOTALS, NET\n"
    "(with NET as a per cent of the bid and of the cost) and the direct burdens\n"
    "applied. Nothing is printed.\n"
    "\n"
    "Options:\n"
    "  --estimate N   the estimate number\n"
    "  --csv          one heading row and one row of figures (RFC 4180), instead\n"
    "                 of the table\n"
    "  --json         one JSON object, instead of the table\n"
    "\n"
    "Figures come with the decimals the report prints them with. In CSV the\n"
    "indirect rates are in per cent (..._rate), as the report prints them, and\n"
    "again as fractions in the last columns (..._fraction); in JSON every rate\n"
    "is a fraction (..._rate, 0.0500 for 5 %) and every per cent is named so\n"
    "(..._percent). Direct rates are fractions. A figure too wide for its printed\n"
    "field shows as asterisks in the table and in full in CSV and JSON; one that\n"
    "is not a number is empty in CSV and null in JSON.\n";

int runTotals(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate"}, {"--csv", "--json"}});
  if (a.helpAsked()) {
    std::cout << TotalsUsage;
    return 0;
  }
  if (!a.positional().empty()) throw usageError("takes no '" + a.positional()[0] + "'");
  if (!a.value("--estimate")) throw usageError("needs --estimate");
  if (a.flag("--csv") && a.flag("--json")) throw usageError("--csv or --json, not both");

  ToolRun run(std::filesystem::current_path(), "-");
  run.openToRead();
  Kostra& k = run.k();
  chooseEstimate(k, *a.value("--estimate"));
  const std::optional<EstimateTotals> totals = estimateTotals(k, k.SELESTNO.text());
  if (!totals) throw ToolError("there is no estimate number " + pcToUtf8(k.SELESTNO.text()));
  if (a.flag("--csv"))
    writeStandardOutput(asCsv(cellsOf(*totals, RateNames::Csv)));
  else if (a.flag("--json"))
    writeStandardOutput(asJson(cellsOf(*totals, RateNames::Json)));
  else
    writeStandardOutput(asTable(*totals));
  return 0;
}

}  // namespace kostra::tools
