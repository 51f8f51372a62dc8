// kostra alternates: a base estimate's alternates with their figures, and
// linking and unlinking them, as F4 in the estimate names list does.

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
#include "estimates/alternates.h"
#include "format/print_pattern.h"

namespace kostra::tools {

// The limits here are only text: numberOf holds the range 1 to 999 and titleOf takes the length
// from the record's field, so a change in either place needs one here too.
const char* const AlternatesUsage =
    "Usage: kostra alternates --estimate N [--csv | --json]\n"
    "       kostra alternates link --base B --alternate A --number K (--add | --deduct) --title T\n"
    "       kostra alternates unlink --base B --alternate A\n"
    "\n"
    "An estimate's alternates: estimates priced as additive (ADD) or deductive\n"
    "(DEDUCT) alternates of a base estimate, each an ordinary estimate of its\n"
    "own. Without a verb, the base bid, each alternate with its bid, cost and\n"
    "NET, and the base bid with every additive alternate; each figure is that\n"
    "estimate's ESTIMATE TOTALS bid (cost, NET) as kostra totals gives it.\n"
    "\n"
    "link makes A alternate K of B; an A that has no name record yet is made\n"
    "from B's burdens, named by the title, in the same all-or-nothing step.\n"
    "Refused when A is B, is an alternate already, has alternates of its own,\n"
    "when B is an alternate, or when B has an alternate K. unlink removes the\n"
    "link; the estimate A stays. Deleting an estimate removes its links.\n"
    "\n"
    "Options:\n"
    "  --estimate N, --base B   the base estimate\n"
    "  --alternate A            the alternate's estimate\n"
    "  --number K               the alternate's number, 1 to 999\n"
    "  --add, --deduct          whether it adds to the base bid or deducts from it\n"
    "  --title T                what it is (at most 40 characters)\n"
    "  --csv                    one row an alternate, the base first (RFC 4180)\n"
    "  --json                   one JSON object\n";

namespace {

// A figure in full, two decimals, as kostra totals gives it in CSV and JSON.
std::string amount(double v) {
  // NaN and infinity have no JSON number, so they become the bare word null, which asJson can put
  // in unquoted. The table and the CSV show the same word.
  if (!std::isfinite(v)) return "null";
  if (v == 0) v = 0;  // no "-0.00"
  // The largest double has 309 digits before the point; with a sign, the point and two decimals
  // that makes 313 characters, so every finite figure fits.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, roundDecimal(v, 2), std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buf, end) : std::string("null");
}

std::string shown(const std::string& number) { return pcToUtf8(trimRight(number)); }

// Checks the title in the order given, convertible, not blank, not too long, so that each mistake
// gets its own message. The text is returned as converted, with any trailing blanks still on it.
std::string titleOf(Arguments& a, const StringField& field) {
  const std::optional<std::string> given = a.value("--title");
  if (!given) throw usageError("say what the alternate is: --title T");
  std::string problem;
  const std::optional<std::string> pc = utf8ToPc(*given, problem);
  if (!pc) throw usageError("the title '" + *given + "' " + problem);
  if (trimRight(*pc).empty()) throw usageError("the title is empty");
  // Measured after the conversion, because the field holds PC text: a letter that takes two bytes
  // in UTF-8 must not count double.
  if (pc->size() > static_cast<size_t>(field.length()))
    throw usageError("the title '" + *given + "' is longer than " + std::to_string(field.length()) + " characters");
  return *pc;
}

int numberOf(Arguments& a) {
  const std::optional<std::string> given = a.value("--number");
  if (!given) throw usageError("say the alternate's number: --number K");
  size_t used = 0;
  int n = 0;
  try {
    // stoi stops at the first character that is no digit and reports how far it came: "12x" gives
    // 12 with 2 of 3 characters used, and the comparison with the size below refuses it.
    n = std::stoi(*given, &used);
  } catch (const std::exception&) {
    // Both a word without digits and a number too large for an int throw; clearing the count sends
    // them to the same message as the other bad numbers.
    used = 0;
  }
  if (used == 0 || used != given->size() || n < 1 || n > 999)
    throw usageError("the number '" + *given + "' is not a whole number from 1 to 999");
  return n;
}

int link(Arguments& a) {
  // The two flags are equal when neither or both are given, so this one test refuses both cases.
  if (a.flag("--add") == a.flag("--deduct")) throw usageError("say --add or --deduct, one of them");
  if (!a.value("--base") || !a.value("--alternate"))
    throw usageError("say the base and the alternate: --base B --alternate A");
  // The run has to exist before the numbers and the title can be checked, since the fields they
  // are checked against belong to its Kostra. The data files are opened only after those checks,
  // so a mistyped option ends the tool before that.
  ToolRun run(std::filesystem::current_path(), "-");
  Kostra& k = run.k();
  Alternate alt;
  alt.base = keyNumber(*a.value("--base"), k.BNM.NAMNO, "base estimate number");
  alt.estimate = keyNumber(*a.value("--alternate"), k.BNM.NAMNO, "alternate estimate number");
  alt.number = numberOf(a);
  alt.adds = a.flag("--add");
  alt.title = titleOf(a, k.ALT.TITLE);
  run.openFiles(ToolRun::Missing::Refuse);
  // A refusal comes back as a result with its reason in PC text, not as an exception; it is turned
  // into a ToolError here so that the tool fails rather than ending with 0.
  const AlternateOutcome done = linkAlternate(k, alt);
  if (!done.done) throw ToolError(pcToUtf8(done.message) + "; nothing was linked");
  std::cout << pcToUtf8(done.message) << "\n";
  return 0;
}

// The base and the alternate are enough to name the link, so neither its number nor its kind is
// asked for.
int unlink(Arguments& a) {
  if (!a.value("--base") || !a.value("--alternate"))
    throw usageError("say the base and the alternate: --base B --alternate A");
  ToolRun run(std::filesystem::current_path(), "-");
  Kostra& k = run.k();
  const std::string base = keyNumber(*a.value("--base"), k.BNM.NAMNO, "base estimate number");
  const std::string alternate = keyNumber(*a.value("--alternate"), k.BNM.NAMNO, "alternate estimate number");
  run.openFiles(ToolRun::Missing::Refuse);
  const AlternateOutcome done = unlinkAlternate(k, base, alternate);
  if (!done.done) throw ToolError(pcToUtf8(done.message) + "; nothing was unlinked");
  std::cout << pcToUtf8(done.message) << "\n";
  return 0;
}

// One row of the summary: what it is, its estimate and its figures.
struct Row {
  std::string label, estimate, title;
  // Empty for an alternate whose estimate has no name record: the table then says so, and the CSV
  // leaves the three figures blank.
  std::optional<EstimateTotals> totals;
  // Plus for an additive alternate, minus for a deductive one, blank for the base; asCsv tells the
  // base row by the blank.
  char sign = ' ';
};

// Puts the base and its alternates into one list, base first, so that the table and the CSV share
// their order and wording.
std::vector<Row> rowsOf(const BidSummary& s) {
  std::vector<Row> rows{{"BASE BID", s.base.estimateNo, s.base.name, s.base, ' '}};
  for (const BidSummary::Line& line : s.alternates)
    rows.push_back({line.alternate.label(), line.alternate.estimate, line.alternate.title, line.totals,
                    line.alternate.adds ? '+' : '-'});
  return rows;
}

std::string asTable(const BidSummary& s) {
  std::string out = "BID SUMMARY OF ESTIMATE " + shown(s.base.estimateNo) + "  " + pcToUtf8(trimRight(s.base.name)) +
                    "\n\n";
  char line[200];
  // The empty string under %1s holds the place of the sign that the rows print with %c, so the
  // headings stay over their columns.
  std::snprintf(line, sizeof line, "%-14s %-5s %-30s %1s %14s %14s %14s\n", "", "EST.", "TITLE", "", "BID", "COST",
                "NET");
  out += line;
  for (const Row& r : rowsOf(s)) {
    std::string title = pcToUtf8(trimRight(r.title)).substr(0, 30);
    if (r.totals)
      std::snprintf(line, sizeof line, "%-14s %-5s %-30s %c %14s %14s %14s\n", r.label.c_str(),
                    shown(r.estimate).c_str(), title.c_str(), r.sign, amount(r.totals->estimateBid).c_str(),
                    amount(r.totals->estimateCost).c_str(), amount(r.totals->net).c_str());
    else
      std::snprintf(line, sizeof line, "%-14s %-5s %-30s %c %14s\n", r.label.c_str(), shown(r.estimate).c_str(),
                    title.c_str(), r.sign, "NO NAME RECORD");
    out += line;
  }
  // 53 is the width of all that stands before the BID column: 14 + 1 + 5 + 1 + 30 + 1 + 1. The
  // total therefore lines up under the bids, and a changed column width above must be carried over
  // here.
  std::snprintf(line, sizeof line, "\n%-53s %14s\n", "BASE BID WITH ALL ADDITIVE ALTERNATES",
                amount(s.withAllAdditive).c_str());
  return out + line;
}

std::string asCsv(const BidSummary& s) {
  std::string out = csvRecord({"line", "estimate", "number", "kind", "title", "bid", "cost", "net"});
  for (const Row& r : rowsOf(s)) {
    const bool base = r.sign == ' ';
    const std::string kind = base ? "BASE" : (r.sign == '+' ? "ADD" : "DEDUCT");
    // Takes what follows the last blank of the label, so a label ending in " 3" gives "3". Without
    // a blank, npos + 1 wraps to 0 and the whole label is taken.
    const std::string number = base ? "" : r.label.substr(r.label.rfind(' ') + 1);
    // Text that comes from the records goes through guardFormula; the amounts do not, so a
    // negative one stays a plain number.
    out += csvRecord({r.label, guardFormula(shown(r.estimate)), number, kind,
                      guardFormula(pcToUtf8(trimRight(r.title))), r.totals ? amount(r.totals->estimateBid) : "",
                      r.totals ? amount(r.totals->estimateCost) : "", r.totals ? amount(r.totals->net) : ""});
  }
  // Marked TOTAL in the kind column so that a reader adding up the rows can leave it out.
  out += csvRecord({"BASE WITH ALL ADD", guardFormula(shown(s.base.estimateNo)), "", "TOTAL", "",
                    amount(s.withAllAdditive), "", ""});
  return out;
}

std::string asJson(const BidSummary& s) {
  // Takes an optional so that the base, which always has totals, and an alternate, which may have
  // none, are written by the same code. The keys stay present with null, so each object has the
  // same shape.
  const auto figures = [](const std::optional<EstimateTotals>& t) {
    if (!t) return std::string("\"bid\": null, \"cost\": null, \"net\": null");
    return "\"bid\": " + amount(t->estimateBid) + ", \"cost\": " + amount(t->estimateCost) +
           ", \"net\": " + amount(t->net);
  };
  std::string out = "{\"estimate\": " + jsonText(shown(s.base.estimateNo)) +
                    ", \"name\": " + jsonText(pcToUtf8(trimRight(s.base.name))) + ", " + figures(s.base) +
                    ", \"alternates\": [";
  // Walks the alternates themselves rather than rowsOf, as the base is already in the outer object
  // and the number is wanted as a number, not as part of a label.
  for (size_t i = 0; i < s.alternates.size(); ++i) {
    const BidSummary::Line& l = s.alternates[i];
    out += std::string(i ? ", " : "") + "{\"number\": " + std::to_string(l.alternate.number) +
           ", \"kind\": " + jsonText(l.alternate.adds ? "ADD" : "DEDUCT") +
           ", \"estimate\": " + jsonText(shown(l.alternate.estimate)) +
           ", \"title\": " + jsonText(pcToUtf8(l.alternate.title)) + ", " + figures(l.totals) + "}";
  }
  return out + "], \"base_with_all_additive\": " + amount(s.withAllAdditive) + "}\n";
}

int list(Arguments& a) {
  const std::optional<std::string> given = a.value("--estimate");
  if (!given) throw usageError("say the base estimate: --estimate N");
  if (a.flag("--csv") && a.flag("--json")) throw usageError("--csv or --json, not both");
  ToolRun run(std::filesystem::current_path(), "-");
  Kostra& k = run.k();
  const std::string base = keyNumber(*given, k.BNM.NAMNO, "estimate number");
  run.openToRead();
  const std::optional<BidSummary> s = bidSummary(k, base);
  // No summary means that the base has no name record; an alternate without one is no error and
  // only lacks its figures.
  if (!s) throw ToolError("there is no estimate number " + shown(base) + " in BIDNAMES.DAT");
  // The output is complete as a string before any of it is written, and the table is what comes
  // out when neither format is asked for.
  writeStandardOutput(a.flag("--csv") ? asCsv(*s) : a.flag("--json") ? asJson(*s) : asTable(*s));
  return 0;
}

}  // namespace

// One set of options serves the listing and both verbs, so each of them checks for itself that
// what it needs was given. Help is answered before the verb is looked at, and so works with a
// wrong one too.
int runAlternates(const std::vector<std::string_view>& words) {
  Arguments a(words, {{"--estimate", "--base", "--alternate", "--number", "--title"},
                      {"--add", "--deduct", "--csv", "--json"}});
  if (a.helpAsked()) {
    std::cout << AlternatesUsage;
    return 0;
  }
  const std::vector<std::string>& verb = a.positional();
  if (verb.size() > 1) throw usageError("takes one verb: link or unlink");
  if (verb.empty()) return list(a);
  if (verb[0] == "link") return link(a);
  if (verb[0] == "unlink") return unlink(a);
  throw usageError("'" + verb[0] + "' is not link or unlink");
}

}  // namespace kostra::tools
