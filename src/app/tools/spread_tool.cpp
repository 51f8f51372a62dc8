// kostra spread --estimate N (--markup P | --bid T): the balanced bid, every
// bid item's unit price worked out from the costs, the burdens and the
// mark-up; shown, and with --apply written.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/output_file.h"
#include "app/tools/pc_text.h"
#include "app/tools/progress.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "estimates/balanced_bid.h"
#include "estimates/bid_results.h"
#include "format/print_pattern.h"

namespace kostra::tools {
namespace {

// Patterns of the table: the list's and the report's, with a sign.
constexpr std::string_view Quantity = "-#####0.0000", Price = "-#####0.0000", Amount = "-##########0.00",
                           Fraction = "-##0.0000", Percent = "-#####0.00";

// An amount as the table shows it, without the blanks before it.
std::string unpaddedMoney(double v) {
  // formatNumber pads on the left to the pattern's width. If the text were all blanks,
  // find_first_not_of would give npos, and substr would throw on that; the min turns it into the
  // text's length, so the result is an empty string.
  std::string shown = formatNumber(v, "-###,###,###,##0.00");
  return shown.substr(std::min(shown.find_first_not_of(' '), shown.size()));
}

// A number given on the command line: the whole word must read. A mark-up
// may be given in per cent ("10%").
double numberArgument(const std::string& option, std::string word, bool perCentAllowed) {
  // The per cent sign is taken off before parsing and becomes a factor: "10%" is read as 10 and
  // returned as 10 * 0.01 = 0.1, while "0.10" keeps the factor 1.
  double scale = 1;
  if (perCentAllowed && !word.empty() && word.back() == '%') {
    word.pop_back();
    scale = 0.01;
  }
  double v = 0;
  const char* end = word.data() + word.size();
  // from_chars does not depend on the locale and skips no blanks. With the fixed format it stops
  // at an exponent, so "1e3" leaves `at` before `end` and is refused, as are "+5" and "5 ". A
  // leading minus is read.
  auto [at, ec] = std::from_chars(word.data(), end, v, std::chars_format::fixed);
  // The empty test catches a lone "%", whose sign was removed above. The isfinite test is needed
  // because from_chars accepts "inf" and "nan" as whole words.
  if (word.empty() || ec != std::errc() || at != end || !std::isfinite(v))
    throw usageError(option + " '" + word + "' is not a number" + (perCentAllowed ? " (0.10 or 10% for 10 %)" : ""));
  return v * scale;
}

// An item number given with `option`, as the form stores it.
std::string itemArgument(const std::string& option, const std::string& item) {
  std::string problem;
  const std::optional<std::string> pc = utf8ToPc(item, problem);
  if (!pc) throw usageError(option + " '" + item + "' " + problem);
  // A word of blanks is refused on its own, apart from the length test. The length is measured on
  // the form asKeyNumber gives, in the converted text and not in the UTF-8 bytes typed.
  if (trimRight(*pc).empty() || asKeyNumber(*pc).size() > 4)
    throw usageError(option + " '" + item + "' is not an item number of up to 4 characters");
  // runSpread puts the estimate's own item numbers through itemKey too, so the two can be compared
  // as plain strings; both sides must keep using the same form.
  return itemKey(*pc);
}

// The item numbers to lock; each must be an item of the estimate.
std::set<std::string> lockedItems(const std::vector<std::string>& given) {
  std::set<std::string> out;
  // Only the form of the number can be checked here, since no estimate is open yet; runSpread
  // compares the set with the estimate's items later. An item locked twice ends up in the set
  // once.
  for (const std::string& item : given) out.insert(itemArgument("--lock", item));
  return out;
}

// How far the total bid reached is from the target.
std::string offTargetText(double off) {
  // `off` is the total bid less the target, so a negative value means the bid fell short: -0.03
  // reads "0.03 below". The sign is told by the word, which is why the amount goes through fabs.
  if (off == 0) return "the total bid meets the target to the cent";
  return "the total bid is " + unpaddedMoney(std::fabs(off)) + (off < 0 ? " below" : " above") + " the target";
}

// Plain digits with a point and no grouping, whatever the locale, so the CSV fields stay readable
// by other programs. The table's columns use formatNumber and its patterns instead.
std::string decimals(double v, int places) {
  if (v == 0) v = 0;  // no "-0.00"
  // The largest double has 309 digits before the point, so 512 leaves ample room for the sign, the
  // point and the few places asked for here. A failed conversion would give an empty string.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// An item that took the rounding remainder shows that and not its kept text; the table and the CSV
// both take their note from here, so they agree.
std::string noteOf(const SpreadItem& item) { return item.tookRemainder ? "REMAINDER" : keptText(item.kept); }

std::string padded(std::string s, size_t width) {
  // The max keeps resize from cutting: a string longer than the column stays whole and pushes the
  // rest of its row to the right.
  s.resize(std::max(width, s.size()), ' ');
  return s;
}

// A number as its pattern shows it, without the blanks before it.
std::string unpadded(double v, std::string_view pattern) {
  const std::string shown = formatNumber(v, pattern);
  const size_t start = shown.find_first_not_of(' ');
  return start == std::string::npos ? shown : shown.substr(start);
}

// The heading comes from the estimate as it was before the spread, the totals from `s.after`,
// which holds them with the new prices. That is so whether or not the prices are written.
std::string asTable(const Spread& s, const std::string& targetText) {
  auto f = [](double v, std::string_view p) { return formatNumber(v, p); };
  std::string out = "ESTIMATE " + pcToUtf8(s.before.estimateNo) + "  " + pcToUtf8(s.before.name) + "\n\n";
  out += "ITEM  DESCRIPTION              QUANTITY       COST TOTAL    OLD PRICE    NEW PRICE    BID EXTENSION\n";
  for (const SpreadItem& item : s.items) {
    // `now` is the item as the estimate holds it, so `now.amount` is the old unit price;
    // `item.price` and `item.bidExtension` are the new ones.
    std::string row = padded(pcToUtf8(item.now.itemNo), 4) + "  " + padded(pcToUtf8(item.now.description), 20) +
                      " " + f(item.now.quantity, Quantity) + " " + f(item.now.costTotal, Amount) + " " +
                      f(item.now.amount, Price) + " " + f(item.price, Price) + " " + f(item.bidExtension, Amount);
    const std::string note = noteOf(item);
    out += (note.empty() ? row : row + "  " + note) + "\n";
  }
  const EstimateTotals& a = s.after;
  out += "\n";
  out += "TARGET TOTAL BID        " + f(s.target, Amount) + "  " + targetText + "\n";
  out += "TOTAL BID               " + f(a.totalBid, Amount) + "  (" + offTargetText(s.offTarget) + ")\n";
  out += "ESTIMATE TOTALS COST    " + f(a.estimateCost, Amount) + "\n";
  out += "NET                     " + f(a.net, Amount) + "\n";
  // The fraction is shown twice, as 0.1000 and as 10.00 %, matching the two ways --markup can be
  // given.
  out += "NET / ESTIMATE TOTALS   " + f(s.netFraction(), Fraction) + "  (" + unpadded(s.netFraction() * 100, Percent) +
         " %)\n";
  return out;
}

std::string asCsv(const Spread& s) {
  std::string out = csvRecord({"item", "description", "quantity", "cost_total", "old_price", "new_price",
                               "bid_extension", "kept", "target_total_bid", "estimate_totals_cost", "net",
                               "net_fraction", "off_target"});
  // Each row has the header's 13 fields. Item rows leave the last five empty because those belong
  // to the whole bid, and the TOTAL row fills them. A new column must be added to the header, the
  // item rows and the TOTAL row alike.
  for (const SpreadItem& item : s.items)
    out += csvRecord({guardFormula(pcToUtf8(item.now.itemNo)), guardFormula(pcToUtf8(item.now.description)),
                      decimals(item.now.quantity, 4), decimals(item.now.costTotal, 2), decimals(item.now.amount, 4),
                      decimals(item.price, 4), decimals(item.bidExtension, 2), noteOf(item), "", "", "", "", ""});
  const EstimateTotals& a = s.after;
  // Two different costs stand in this row: `totalCost` under cost_total, and `estimateCost`, the
  // one the net fraction is measured against, under estimate_totals_cost.
  out += csvRecord({"", "TOTAL", "", decimals(a.totalCost, 2), "", "", decimals(a.totalBid, 2), "",
                    decimals(s.target, 2), decimals(a.estimateCost, 2), decimals(a.net, 2),
                    decimals(s.netFraction(), 6), decimals(s.offTarget, 2)});
  return out;
}

std::string winTableText(const WinTable& t, const std::string& owner) {
  std::string out = "MARK-UP FROM " + std::to_string(t.lettings) + " LETTINGS OF " + owner + "\n\n";
  for (const std::string& row : winTableRows(t)) out += row + "\n";
  out += "\n";
  for (const std::string& line : winAssumptions()) out += line + "\n";
  return out;
}

int runWinHistory(const Arguments& a) {
  // This path takes its mark-up from the table and passes no locks or remainder item to
  // balancedBid, so these options are refused rather than silently ignored.
  for (const char* o : {"--markup", "--bid", "--lock", "--remainder"})
    if (a.has(o)) throw usageError(std::string(o) + " does not go with --win-history");
  std::vector<double> markups;
  // As with --markup, a bare number is a fraction: "--try 4%" tries 0.04, but "--try 4" tries a
  // mark-up of 400 %.
  for (const std::string& m : a.values("--try")) markups.push_back(numberArgument("--try", m, true));
  if (markups.empty()) markups = defaultMarkups();
  std::string problem;
  const std::optional<std::string> owner = utf8ToPc(*a.value("--win-history"), problem);
  if (!owner) throw usageError("--win-history " + problem);

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse, a.flag("--apply"));
  Kostra& k = run.k();
  // The choice is left in `k.SELESTNO`, which the calls below read, so this must come before them.
  chooseEstimate(k, *a.value("--estimate"));
  const std::string estimate = pcToUtf8(k.SELESTNO.text());
  std::string refusal;
  std::vector<std::string> leftOut;
  const WinTable t = winTableFor(k, k.SELESTNO.text(), *owner, markups, refusal, leftOut);
  // The lettings left out are told before the count is tested, so a user who is refused for too
  // few results also sees why some did not count.
  for (const std::string& why : leftOut) note(why);
  if (!t.enough())
    throw ToolError("not enough results: " + std::to_string(t.lettings) + " lettings of " + pcToUtf8(*owner) +
                    " with a trusted seal, at least " + std::to_string(LeastLettings) + " are needed; nothing is suggested");
  if (!refusal.empty()) throw ToolError(refusal + "; nothing was written");
  // Points into `t.rows`, which stays unchanged until the function ends. It remains null when no
  // row is marked as best.
  const WinRow* best = nullptr;
  for (const WinRow& r : t.rows)
    if (r.best) best = &r;
  if (a.flag("--csv")) {
    std::string out = csvRecord({"markup", "p_win", "net", "expected_net", "suggested"});
    for (const WinRow& r : t.rows)
      out += csvRecord({decimals(r.markup, 4), decimals(r.chance, 4), decimals(r.net, 2), decimals(r.expectedNet, 2),
                        r.best ? "yes" : ""});
    writeStandardOutput(out);
  } else {
    writeStandardOutput(winTableText(t, pcToUtf8(*owner)));
  }
  // The table is already written at this point, so the user sees the figures behind the refusal.
  // Without --apply, a table with no suggestion is a normal result and returns 0.
  if (a.flag("--apply") && !best)
    throw ToolError("no mark-up of the table has an expected NET above 0 (none won a letting): nothing is "
                    "suggested, nothing was written");
  if (a.flag("--apply") && best) {
    // The spread is worked out here for the suggested mark-up alone, with no locked items, and
    // handed to applySpread.
    const std::optional<Spread> s = balancedBid(k, k.SELESTNO.text(), SpreadTarget::markup(best->markup), {});
    std::string why;
    if (!s || !applySpread(k, *s, why)) throw ToolError(why + "; nothing was written");
    // The confirmation is left out with --csv, so that standard output holds nothing but CSV
    // records.
    if (!a.flag("--csv")) writeStandardOutput("\nThe prices for a mark-up of " + decimals(best->markup * 100, 2) + " % are written.\n");
  }
  return 0;
}

}  // namespace

// The formula for T comes from NET = T - (K + BB T) = P (K + BB T). With K = 1000, BB = 0.02 and P
// = 0.10, T = 1100 / 0.978 = 1124.74; the cost is then 1022.49 and NET 102.25, a tenth of it. The
// text also repeats the least number of lettings and the default mark-ups, which the code takes
// from LeastLettings and defaultMarkups(), so they must be changed together.
const char* const SpreadUsage =
    "Usage: kostra spread --estimate N (--markup P | --bid T) [--lock ITEM]... [--remainder ITEM] [--apply] [--csv]\n"
    "\n"
    "Works out a balanced bid for estimate N: a unit price for every bid item so\n"
    "that the main estimate's total bid covers the costs, every burden and the\n"
    "mark-up. The total bid T comes from the mark-up P (NET as a fraction of\n"
    "the ESTIMATE TOTALS cost) as T = (1 + P) K / (1 - (1 + P) BB), with K the\n"
    "ESTIMATE TOTALS cost without the burden on the bid amount and BB that\n"
    "burden's rate; or it is given with --bid. What the locked items bring in\n"
    "is taken off T and the rest is shared among the other items in proportion\n"
    "to their item cost totals; each price is rounded to cents, and what the\n"
    "rounding leaves goes to the item whose quantity lets the total bid come\n"
    "nearest T (among equals, the one with the largest cost total), or to the\n"
    "item --remainder names. Items with a\n"
    "quantity of 0, without cost lines or whose first record is not of type B\n"
    "keep their price as well.\n"
    "\n"
    "Shows, per item, its quantity, cost total, old and new unit price and bid\n"
    "extension, then the target, the total bid reached and how far it is from\n"
    "the target, NET and NET as a fraction of the ESTIMATE TOTALS cost.\n"
    "Nothing is written without --apply.\n"
    "\n"
    "Options:\n"
    "  --estimate N   the estimate number\n"
    "  --markup P     the mark-up as a fraction (0.10) or in per cent (10%)\n"
    "  --bid T        the total bid itself, instead of a mark-up\n"
    "  --lock ITEM    keep this item's price (may be given more than once)\n"
    "  --remainder ITEM\n"
    "                 the item that takes what the rounding leaves\n"
    "  --apply        write the new prices into the items' bid records, all of\n"
    "                 them or none\n"
    "  --csv          one row per item and a TOTAL row (RFC 4180), instead of\n"
    "                 the table; off_target is the total bid less the target\n"
    "\n"
    "kostra spread --estimate N --win-history OWNER [--try P]... [--apply] [--csv]\n"
    "chooses the mark-up from the owner's past lettings (kostra results): for\n"
    "each, r = the lowest competitor's bid / our sealed cost; P(win at m) = the\n"
    "share of lettings with r > 1 + m (a tie loses). For each mark-up m tried\n"
    "(0 % to 20 % by 2 %, or each --try) it shows P(win), the NET of the\n"
    "balanced bid at m and the expected NET = P x NET, and marks the m of the\n"
    "largest; --apply sets the prices for that m. It assumes the competitors\n"
    "bid as they did. Fewer than 8 lettings: \"not enough results\", and\n"
    "nothing is suggested or written.\n";

int runSpread(const std::vector<std::string_view>& words) {
  // The three groups are options with one value, flags, and options that may be repeated; the last
  // are read with values(), not value(). The words are checked before ToolRun opens the files, so
  // a usage error found here touches no data.
  Arguments a(words, {{"--estimate", "--markup", "--bid", "--remainder", "--win-history"},
                      {"--apply", "--csv"},
                      {"--lock", "--try"}});
  if (a.helpAsked()) {
    writeStandardOutput(SpreadUsage);
    return 0;
  }
  if (!a.positional().empty()) throw usageError("takes no '" + a.positional()[0] + "'");
  if (!a.value("--estimate")) throw usageError("needs --estimate");
  // Branches off before the test for --markup or --bid, because this path needs neither and
  // refuses both.
  if (a.has("--win-history")) return runWinHistory(a);
  if (a.has("--try")) throw usageError("--try goes with --win-history");
  // Equal answers mean that both were given or neither was; each is an error.
  if (a.has("--markup") == a.has("--bid")) throw usageError("needs --markup or --bid, one of them");
  // Per cent is allowed for the mark-up only: in "--bid 5%" the sign stays in the word and the
  // number is refused.
  const SpreadTarget target = a.has("--markup")
                                  ? SpreadTarget::markup(numberArgument("--markup", *a.value("--markup"), true))
                                  : SpreadTarget::totalBid(numberArgument("--bid", *a.value("--bid"), false));
  const std::set<std::string> locked = lockedItems(a.values("--lock"));
  const std::string remainder = a.value("--remainder") ? itemArgument("--remainder", *a.value("--remainder")) : "";

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse, a.flag("--apply"));
  Kostra& k = run.k();
  chooseEstimate(k, *a.value("--estimate"));
  const std::string estimate = pcToUtf8(k.SELESTNO.text());
  // The number of lines is not known before the first reading, so the total is given as 0; the
  // second pass can use the count reached here.
  Progress progress("reading estimate " + estimate + ":", "lines", 0);
  const std::optional<Spread> spread =
      balancedBid(k, k.SELESTNO.text(), target, locked, remainder, [&progress] { progress.step(); });
  progress.clear();
  // An empty result means the estimate does not exist. A spread that exists but could not be
  // worked out carries its reason in `refusal`, tested below.
  if (!spread) throw ToolError("there is no estimate number " + estimate);
  std::set<std::string> items;
  for (const SpreadItem& item : spread->items) items.insert(itemKey(item.now.itemNo));
  // A mistyped lock must stop the run before anything is written; otherwise the item the user
  // meant to protect would get a new price.
  for (const std::string& item : locked)
    if (!items.count(item)) throw ToolError("estimate " + estimate + " has no item " + pcToUtf8(item) + " to lock");
  if (!spread->refusal.empty()) throw ToolError(spread->refusal + "; nothing was written");

  std::string why;
  if (a.flag("--apply")) {
    // Worked out again inside the write, over as many lines as were read.
    progress.next("checking estimate " + estimate + " again:", progress.done());
    // The write comes before any output. If it fails, the ToolError leaves without a table, and
    // the closing line that says the prices are written is reached only after success.
    const bool written = applySpread(k, *spread, why, [&progress] { progress.step(); });
    progress.clear();
    if (!written) throw ToolError(why + "; nothing was written");
  }

  const std::string targetText =
      target.kind == SpreadTarget::Markup
          ? "(for a mark-up of " + decimals(target.value, 4) + ")"
          : "(as given)";
  std::string out = a.flag("--csv") ? asCsv(*spread) : asTable(*spread, targetText);
  if (!a.flag("--csv"))
    out += a.flag("--apply") ? "\nThe new prices are written.\n" : "\nNothing is written (--apply writes the new prices).\n";
  writeStandardOutput(out);
  return 0;
}

}  // namespace kostra::tools
