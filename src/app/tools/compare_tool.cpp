// kostra compare --estimate A (--with B | --as-of TIME): what changed between
// two versions of an estimate, line by line, item by item and in every figure
// of the totals block.

#include <algorithm>
#include <iostream>
#include <memory>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/history_text.h"
#include "app/tools/output_file.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/history.h"
#include "estimates/estimate_compare.h"

namespace kostra::tools {

// Compares an estimate with another one, or with itself at an earlier time, and prints the
// differences as a table, CSV or JSON. runCompare reads the two versions, has compareVersions make
// one Comparison of them, and gives it to the chosen writer, so the three forms rest on the same
// result. asCsv and asJson only build text; nothing is printed until the whole of it is ready.
// Record text stays in PC characters up to the point where it is written, and each writer converts
// it to UTF-8 there.
const char* const CompareUsage =
    "Usage: kostra compare --estimate A (--with B | --as-of TIME) [--csv | --json]\n"
    "\n"
    "Shows what changed from estimate B (or from estimate A as it was at TIME)\n"
    "to estimate A as the data files of the current directory (or the database\n"
    "KOSTRA_DATABASE names, with the history its server keeps) hold it now:\n"
    "the estimate's own fields that changed (burdens, their descriptions, the\n"
    "comments), the lines added, removed and changed (matched by item and\n"
    "order; each changed field with its value before -> after), each item\n"
    "whose bid extension or cost total differs, with both and the difference,\n"
    "and every figure of the totals block that differs, as kostra totals\n"
    "--json names it, with the difference A - B. Two versions alike give\n"
    "\"no differences\".\n"
    "Nothing is written.\n"
    "\n"
    "Options:\n"
    "  --estimate A   the estimate as it is now (the after)\n"
    "  --with B       the estimate it is compared with (the before)\n"
    "  --as-of TIME   A as it was then, from the history: what kostra restore\n"
    "                 --as-of TIME would make; YYYY-MM-DD [HH:MM[:SS]], local\n"
    "                 time, a time without seconds or a date alone its end\n"
    "  --csv          one row a change (section,item,order,change,field,before,\n"
    "                 after,delta), instead of the table\n"
    "  --json         one JSON object: estimate_fields, lines, items and totals\n"
    "                 (every figure, with before, after and delta), instead of\n"
    "                 the table\n"
    "\n"
    "The exit status is 0 whether or not the versions differ.\n";

namespace {

std::string utf8(const std::string& pc) { return pcToUtf8(pc); }

// These words go into both the CSV and the JSON, so programs that read the output depend on them.
const char* kindName(LineChange::Kind k) {
  return k == LineChange::Added ? "added" : k == LineChange::Removed ? "removed" : "changed";
}

// Each kind of change is fitted to the same eight columns, with empty cells where a column does
// not apply, so every call of `row` must pass eight cells.
std::string asCsv(const Comparison& c) {
  std::string out = csvRecord({"section", "item", "order", "change", "field", "before", "after", "delta"});
  auto row = [&](std::vector<std::string> cells) {
    // Guards section, item, change and field. The order (2) is a number, and the cells from 5 on
    // are left to the caller, who knows whether they hold text: guarding a figure such as -5.00
    // because of its sign would turn it into text.
    for (size_t i = 0; i < cells.size(); ++i)
      if (i != 2 && i < 5) cells[i] = guardFormula(cells[i]);
    out += csvRecord(cells);
  };
  for (const FieldChange& f : c.names) {
    auto cell = [&](const std::string& v) { return f.numeric ? v : guardFormula(utf8(v)); };
    row({"estimate", "", "", "changed", f.field, cell(f.before), cell(f.after), ""});
  }
  for (const LineChange& l : c.lines) {
    // An added or removed line is one row without fields; only a changed line has a row for each
    // field that differs.
    if (l.kind != LineChange::Changed) {
      row({"line", utf8(l.item), std::to_string(l.order), kindName(l.kind), "", "", "", ""});
      continue;
    }
    for (const FieldChange& f : l.fields) {
      // For lines, the two numeric fields are known here by name. Another numeric field has to be
      // added to this test, or its values would be guarded as text.
      const bool number = f.field == "EST:ESTQTY" || f.field == "EST:ESTAMT";
      auto cell = [&](const std::string& v) { return number ? v : guardFormula(utf8(v)); };
      row({"line", utf8(l.item), std::to_string(l.order), "changed", f.field, cell(f.before), cell(f.after), ""});
    }
  }
  // An item gives two rows, bid and cost, even when only one of them differs; the other then has
  // equal values before and after. A bid going from 1000 to 1250 has the delta 250, positive
  // because it is after minus before.
  for (const ItemChange& i : c.items) {
    row({"item", utf8(i.item), "", "bid_extension", "", plainNumber(i.bidBefore), plainNumber(i.bidAfter),
         signedFigure(i.bidAfter - i.bidBefore, 2)});
    row({"item", utf8(i.item), "", "cost_total", "", plainNumber(i.costBefore), plainNumber(i.costAfter),
         signedFigure(i.costAfter - i.costBefore, 2)});
  }
  // Figures that did not change are dropped here, while asJson writes them all.
  for (const FigureChange& f : c.figures)
    if (f.delta() != 0)
      row({"totals", "", "", "changed", f.name, plainNumber(f.before), plainNumber(f.after),
           signedFigure(f.delta(), f.decimals)});
  return out;
}

// JSON allows no leading plus sign, so "+12.50" becomes 12.50 and "-3.00" stays as it is. A figure
// that signedFigure gives no text for becomes null, which keeps the object valid.
std::string jsonNumber(double v, int decimals) {
  std::string s = signedFigure(v, decimals);
  if (s.empty()) return "null";
  return s[0] == '+' ? s.substr(1) : s;
}

// `estimate` and `with` arrive in UTF-8 already, and converting them again would spoil them. The
// record text inside `c` is still in PC characters and goes through utf8 before jsonText quotes
// it.
std::string asJson(const Comparison& c, const std::string& estimate, const std::string& with) {
  std::string out = "{\"estimate\": " + jsonText(estimate) + ", \"with\": " + jsonText(with) +
                    ", \"differences\": " + (c.same() ? "false" : "true") + ", \"estimate_fields\": [";
  // Before and after are quoted strings for estimate fields and line fields, numeric ones
  // included; only items and totals carry JSON numbers.
  for (size_t n = 0; n < c.names.size(); ++n)
    out += std::string(n ? ", " : "") + "{\"field\": " + jsonText(c.names[n].field) + ", \"before\": " +
           jsonText(utf8(c.names[n].before)) + ", \"after\": " + jsonText(utf8(c.names[n].after)) + "}";
  out += "], \"lines\": [";
  for (size_t n = 0; n < c.lines.size(); ++n) {
    const LineChange& l = c.lines[n];
    out += std::string(n ? ", " : "") + "{\"item\": " + jsonText(utf8(l.item)) + ", \"order\": " +
           std::to_string(l.order) + ", \"change\": \"" + kindName(l.kind) + "\", \"fields\": [";
    for (size_t i = 0; i < l.fields.size(); ++i)
      out += std::string(i ? ", " : "") + "{\"field\": " + jsonText(l.fields[i].field) +
             ", \"before\": " + jsonText(utf8(l.fields[i].before)) + ", \"after\": " + jsonText(utf8(l.fields[i].after)) + "}";
    out += "]}";
  }
  out += "], \"items\": [";
  for (size_t n = 0; n < c.items.size(); ++n) {
    const ItemChange& i = c.items[n];
    out += std::string(n ? ", " : "") + "{\"item\": " + jsonText(utf8(i.item)) +
           ", \"bid_before\": " + jsonNumber(i.bidBefore, 2) + ", \"bid_after\": " + jsonNumber(i.bidAfter, 2) +
           ", \"bid_delta\": " + jsonNumber(i.bidAfter - i.bidBefore, 2) +
           ", \"cost_before\": " + jsonNumber(i.costBefore, 2) + ", \"cost_after\": " + jsonNumber(i.costAfter, 2) +
           ", \"cost_delta\": " + jsonNumber(i.costAfter - i.costBefore, 2) + "}";
  }
  out += "], \"totals\": {";
  // The totals are an object keyed by figure name, not an array, so a reader finds a figure by its
  // name.
  for (size_t n = 0; n < c.figures.size(); ++n) {
    const FigureChange& f = c.figures[n];
    out += std::string(n ? ", " : "") + jsonText(f.name) + ": {\"before\": " + jsonNumber(f.before, f.decimals) +
           ", \"after\": " + jsonNumber(f.after, f.decimals) + ", \"delta\": " + jsonNumber(f.delta(), f.decimals) + "}";
  }
  // Closes the totals object and then the outer one.
  return out + "}}\n";
}

}  // namespace

int runCompare(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate", "--with", "--as-of"}, {"--csv", "--json"}});
  if (a.helpAsked()) {
    std::cout << CompareUsage;
    return 0;
  }
  if (!a.positional().empty()) throw usageError("takes no '" + a.positional()[0] + "'");
  const std::optional<std::string> estimate = a.value("--estimate"), with = a.value("--with"), when = a.value("--as-of");
  if (!estimate) throw usageError("needs --estimate");
  // Equal means that both were given or neither was, and each is refused.
  if (with.has_value() == when.has_value()) throw usageError("say what it is compared with: --with B or --as-of TIME");
  if (a.flag("--csv") && a.flag("--json")) throw usageError("--csv or --json, not both");
  std::optional<int64_t> asOf;
  // Assigns and tests at once: an empty asOf after this means that --as-of was not given, which
  // the code below relies on to choose between the two sources.
  if (when && !(asOf = parseTime(*when)))
    throw usageError("'" + *when + "' is no time: " + TimeForms);

  ToolRun run(std::filesystem::current_path(), "-");
  // The history is read with the records it is applied to, as one moment
  // left them: the folder's or the database's.
  std::unique_ptr<HistorySource> history;
  if (asOf) history = run.openToReadWithHistory();
  else run.openToRead();
  Kostra& k = run.k();
  const std::string number = keyNumber(*estimate, k.BNM.NAMNO, "estimate number");
  // The number is padded as its key stores it; the blanks are trimmed for messages and headings
  // only, and lookups keep using `number`.
  const std::string shown = utf8(std::string(trimRight(number)));
  const std::optional<EstimateVersion> after = versionInFiles(k, number);
  if (!after) throw ToolError("there is no estimate number " + shown);
  std::optional<EstimateVersion> before;
  std::string withShown;
  if (asOf) {
    before = versionAsOf(k, readHistory(*history), number, *asOf);
    // Tested before the missing version below, so that a failure to read is not reported as an
    // estimate that did not exist at that time.
    if (!k.errors.ok()) throw ToolError("the estimate as of " + timeText(*asOf) + " cannot be read: " + k.errors.text);
    withShown = shown + " as of " + timeText(*asOf);
    if (!before) throw ToolError("estimate " + shown + " had no name record at " + timeText(*asOf));
  } else {
    const std::string other = keyNumber(*with, k.BNM.NAMNO, "estimate number");
    withShown = utf8(std::string(trimRight(other)));
    before = versionInFiles(k, other);
    if (!before) throw ToolError("there is no estimate number " + withShown);
  }
  // The order of the versions sets the sign of every difference: before comes first, so the deltas
  // are A - B.
  const Comparison c = compareVersions(k, *before, *after);
  if (a.flag("--json")) {
    writeStandardOutput(asJson(c, shown, withShown));
  } else if (a.flag("--csv")) {
    writeStandardOutput(asCsv(c));
  } else {
    std::string out = "ESTIMATE " + shown + " COMPARED WITH " + withShown + "\n\n";
    for (const std::string& row : comparisonRows(c)) out += utf8(row) + "\n";
    // Only the table form says "no differences"; JSON gives "differences": false in that case.
    writeStandardOutput(c.same() ? "no differences\n" : out);
  }
  return 0;
}

}  // namespace kostra::tools
