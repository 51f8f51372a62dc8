// kostra results add|import|list: the bid results of the contractor's
// lettings, each with the estimate's cost as its latest seal held it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "app/tools/arguments.h"
#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/history_text.h"
#include "app/tools/import_rows.h"
#include "app/tools/output_file.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "app/tools/tools.h"
#include "data/step.h"
#include "estimates/bid_results.h"
#include "estimates/estimate_compare.h"

namespace kostra::tools {

// Records how lettings went and reports on them. One letting from the command line or many from a
// CSV file are checked in full before the data files are opened, and then go through the same
// addLetting, which ties each to the estimate's latest seal and writes one result record plus one
// record for each competitor. Both writers put their work in a Step over the two files and commit
// it at the end, so an error on the way leaves the commit undone. The list reads the recorded
// lettings back and adds up averages by owner and overall.
const char* const ResultsUsage =
    "Usage: kostra results add --estimate N --date D --owner O --bid B --competitor AMOUNT...\n"
    "       kostra results import --csv PATH\n"
    "       kostra results list [--owner O] [--csv]\n"
    "\n"
    "Keeps the results of the estimates' lettings in the data files of the\n"
    "current directory: the letting date, the owner, our bid, each competitor's\n"
    "total from the owner's bid tabulation, and the ESTIMATE TOTALS cost of the\n"
    "estimate as its latest seal (kostra seal, in this folder) holds it. The\n"
    "estimate must be as that seal holds it when the result is added; the seal's\n"
    "name and SHA-256 are kept with the result, and a result whose seal has\n"
    "changed or gone since is left out of the list and of spread --win-history,\n"
    "with a note. An estimate has one result.\n"
    "\n"
    "add       one letting; --competitor once a competitor (at least one)\n"
    "import    lettings from CSV, all or none: headings estimate, letting date,\n"
    "          owner, our bid, then one column a competitor (empty cells for the\n"
    "          rows with fewer)\n"
    "list      every letting with our rank (1 the lowest bid; a tie ranks with\n"
    "          the competitor), our bid against the lowest competitor's and\n"
    "          against their average, then per owner and overall the lettings,\n"
    "          the win rate (won: our bid below every competitor's) and the\n"
    "          averages\n"
    "\n"
    "Options:\n"
    "  --date D        the letting date, YYYY-MM-DD\n"
    "  --owner O       the owner who let the work (at most 30 characters)\n"
    "  --bid B         our total bid\n"
    "  --competitor A  a competitor's total bid\n"
    "  --csv           list: one row a letting, with a heading row\n";

namespace {

std::string money(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Four decimals, since bid ratios lie close to 1: 98 / 103 gives "0.9515", where two decimals
// would hide small differences.
std::string ratio(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

bool isDate(const std::string& d) {
  int y, m, day;
  char extra;
  // The trailing %c has to stay unmatched: three conversions mean that nothing follows the day.
  // "2024-05-1x" has ten characters but gives four conversions and is refused.
  if (d.size() != 10 || std::sscanf(d.c_str(), "%4d-%2d-%2d%c", &y, &m, &day, &extra) != 3) return false;
  // The month must be known to lie in 1 to 12 before it is used as an index into Days below.
  if (d[4] != '-' || d[7] != '-' || m < 1 || m > 12 || day < 1) return false;
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February gets its extra day here: 2024-02-29 passes as 28 + 1, 2023-02-29 does not. By the
  // century rule 2000 is a leap year and 1900 is not.
  return day <= Days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// A positive amount, or a usage error naming the option.
double amountOf(const std::string& text, const std::string& what) {
  std::string problem;
  // An amount from the command line is read with the default CSV dialect; import reads its cells
  // with the dialect of its file instead.
  const std::optional<double> v = readNumberCell(text, CsvDialect{}, problem);
  // Written as !(v > 0) so that a NaN is refused as well, which v <= 0 would let through. The
  // upper limit of 1e12 itself is still accepted.
  if (!v || !(*v > 0) || *v > 1e12) throw usageError(what + " '" + text + "' is no amount above 0");
  return *v;
}

// A letting as given, checked.
struct Letting {
  std::string estimate, date, owner;  // estimate as typed; owner in PC characters
  double bid = 0;
  // Kept in the order given, which becomes the SEQ of the competitor records.
  std::vector<double> competitors;
};

// Why a letting cannot be kept as it stands, or empty.
std::string problemOf(const Letting& l) {
  // Returns the first problem found, so the order of the tests decides which one the user sees.
  // The estimate number is not looked at here; its form is checked by keyNumber in addLetting, and
  // import tests for an empty one itself.
  if (!isDate(l.date)) return "the letting date '" + l.date + "' is not YYYY-MM-DD";
  if (trimRight(l.owner).empty()) return "the owner is missing";
  // The length is taken without trimming, so trailing blanks count towards the 30.
  if (l.owner.size() > 30) return "the owner is longer than 30 characters";
  if (l.competitors.empty()) return "there is no competitor's total";
  return {};
}

// Adds the letting's records in the step begun over both files.
void addLetting(Kostra& k, const Letting& l, const std::filesystem::path& folder) {
  const std::string number = keyNumber(l.estimate, k.BNM.NAMNO, "estimate number");
  const std::string shown = pcToUtf8(trimRight(number));
  // Fetched before any field is set: an estimate without a usable seal must end here, ahead of the
  // first write. This is where a SealError can come from, which import catches beside ToolError.
  const SealSource seal = latestSealCost(k, number, folder);
  BidResultFile& r = k.RES;
  r.clear();
  r.ESTNO = number;
  // A probe for an existing record: here success is the bad case, since an estimate has one
  // result.
  r.get(r.RESKY);
  if (k.errors.ok()) throw ToolError("estimate " + shown + " has a result already");
  // The failed probe leaves its error set. Without this the test after add() would take it for a
  // failed write.
  k.errors.clear();
  r.clear();
  r.ESTNO = number;
  r.LETDATE = l.date;
  r.OWNER = l.owner;
  r.BID = l.bid;
  r.COST = seal.cost;
  r.SEAL = seal.name;
  r.SEALHASH = seal.hash;
  r.SEALED = timeText(seal.micros);
  r.COMPETITORS = static_cast<int>(l.competitors.size());
  // min_element may be dereferenced because problemOf has already refused a letting without
  // competitors. Totals of 105000, 98000 and 101500 store COMPETITORS 3 and LOWBID 98000.
  r.LOWBID = *std::min_element(l.competitors.begin(), l.competitors.end());
  r.add();
  if (!k.errors.ok()) throw ToolError(r.messageName() + ": " + k.errors.text);
  for (size_t i = 0; i < l.competitors.size(); ++i) {
    k.CMP.clear();
    k.CMP.ESTNO = number;
    // Numbered from 1, so the three totals above become SEQ 1, 2 and 3 under the same ESTNO.
    k.CMP.SEQ = static_cast<int>(i + 1);
    k.CMP.AMOUNT = l.competitors[i];
    k.CMP.add();
    if (!k.errors.ok()) throw ToolError(k.CMP.messageName() + ": " + k.errors.text);
  }
}

int add(const Arguments& a) {
  Letting l;
  for (const char* o : {"--estimate", "--date", "--owner", "--bid"})
    if (!a.value(o)) throw usageError(std::string("results add needs ") + o);
  l.estimate = *a.value("--estimate");
  l.date = *a.value("--date");
  std::string problem;
  const std::optional<std::string> owner = utf8ToPc(*a.value("--owner"), problem);
  if (!owner) throw usageError("--owner " + problem);
  l.owner = *owner;
  l.bid = amountOf(*a.value("--bid"), "--bid");
  for (const std::string& c : a.values("--competitor")) l.competitors.push_back(amountOf(c, "--competitor"));
  // The last check that needs no data files; from here on a failure is a ToolError or a SealError
  // and not a usage error, except for what keyNumber may say of the number.
  if (const std::string why = problemOf(l); !why.empty()) throw usageError(why);

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse);
  Kostra& k = run.k();
  // One step over both files, so that a result and its competitors are committed together. Errors
  // are tested once after it begins and again after the commit.
  Step step({&k.RES, &k.CMP});
  if (!k.errors.ok()) throw ToolError(k.errors.text + "; nothing was written");
  addLetting(k, l, run.folder());
  step.commit();
  if (!k.errors.ok()) throw ToolError(k.errors.text + "; nothing was written");
  std::cout << "recorded the letting of estimate " << pcToUtf8(trimRight(keyNumber(l.estimate, k.BNM.NAMNO, "estimate")))
            << " on " << l.date << ": our bid " << money(l.bid) << ", " << l.competitors.size()
            << (l.competitors.size() == 1 ? " competitor" : " competitors") << "\n";
  return 0;
}

int import(const Arguments& a) {
  const std::optional<std::string> path = a.value("--csv");
  if (!path) throw usageError("say which file to read: --csv PATH");
  const ImportFile file = readImportFile(*path, dialectOf(a));
  // The first four headings name the letting; every column after them is a competitor's.
  constexpr size_t LettingColumns = 4;
  // columnsOf is shown only the first four headings, so the competitor columns may carry whatever
  // heading the user likes. Those four may stand in any order among themselves, but a competitor
  // column must not come before them.
  ImportFile headings{file.shown, file.dialect, {file.records.at(0)}};
  // std::min keeps a shorter heading row at its own length; growing it to four would add blank
  // headings that the file does not have.
  headings.records[0].fields.resize(std::min(headings.records[0].fields.size(), LettingColumns));
  const std::vector<size_t> at =
      columnsOf(headings, {{"estimate", true}, {"letting date", true}, {"owner", true}, {"our bid", true}});
  const size_t firstCompetitor = LettingColumns;
  std::vector<Letting> lettings;
  for (size_t i = 1; i < file.records.size(); ++i) {
    const CsvRecord& row = file.records[i];
    const std::string where = "line " + std::to_string(row.line) + ": ";
    // A row shorter than the headings reads as empty cells, which the checks below then report
    // with the row's line number. unguardFormula takes back what guardFormula does on output.
    auto cell = [&](size_t c) { return c < row.fields.size() ? unguardFormula(row.fields[c]) : std::string(); };
    Letting l;
    l.estimate = cell(at[0]);
    l.date = cell(at[1]);
    std::string problem;
    const std::optional<std::string> owner = utf8ToPc(cell(at[2]), problem);
    if (!owner) nothingImported(file, where + "the owner " + problem);
    l.owner = *owner;
    // Relies on nothingImported not returning: the value is dereferenced right after it.
    auto number = [&](const std::string& text, const char* what) {
      std::string why;
      const std::optional<double> v = readNumberCell(text, file.dialect, why);
      if (!v || !(*v > 0) || *v > 1e12) nothingImported(file, where + what + " " + shownCell(text) + " is no amount above 0");
      return *v;
    };
    l.bid = number(cell(at[3]), "our bid");
    // Runs to the end of this row, not of the heading row, and skips blank cells. A row with
    // 105000, blank and 98000 after its bid gives two competitors, numbered 1 and 2 without a gap.
    for (size_t c = firstCompetitor; c < row.fields.size(); ++c)
      if (!trimRight(row.fields[c]).empty()) l.competitors.push_back(number(row.fields[c], "a competitor's total"));
    if (trimRight(l.estimate).empty()) nothingImported(file, where + "the estimate is missing");
    if (const std::string why = problemOf(l); !why.empty()) nothingImported(file, where + why);
    lettings.push_back(std::move(l));
  }

  ToolRun run(std::filesystem::current_path(), "-");
  run.openFiles(ToolRun::Missing::Refuse);
  Kostra& k = run.k();
  Step step({&k.RES, &k.CMP});
  if (!k.errors.ok()) nothingImported(file, k.errors.text);
  // Each data row has added exactly one letting or ended the import, so lettings[i] belongs to
  // records[i + 1]; record 0 is the headings. Keep that pairing if rows are ever skipped, or
  // messages will name the wrong line.
  for (size_t i = 0; i < lettings.size(); ++i) {
    try {
      addLetting(k, lettings[i], run.folder());
    } catch (const ToolError& e) {
      // Reported again with the row's line in front. Leaving the loop this way skips the commit,
      // so rows already added are not committed either.
      nothingImported(file, "line " + std::to_string(file.records[i + 1].line) + ": " + e.what());
    } catch (const SealError& e) {
      nothingImported(file, "line " + std::to_string(file.records[i + 1].line) + ": " + e.what());
    }
  }
  step.commit();
  if (!k.errors.ok()) nothingImported(file, k.errors.text);
  const std::string said = "imported " + std::to_string(lettings.size()) +
                           (lettings.size() == 1 ? " letting" : " lettings") + " from " + file.shown;
  mustHaveWrittenKeys(step, said);
  std::cout << said << "\n";
  return 0;
}

// The figures of some lettings together.
struct Summary {
  int lettings = 0, wins = 0;
  // Ratios are averaged per letting, not weighed by size: bids of 100 against 80 and 1000 against
  // 1000 give (1.25 + 1.00) / 2 = 1.125.
  double rank = 0, againstLow = 0, againstAverage = 0;  // sums
  void add(const RecordedLetting& l) {
    ++lettings;
    wins += l.won() ? 1 : 0;
    rank += l.rank();
    // The divisors are above 0 for lettings entered here, since both ways in refuse a competitor's
    // total that is not.
    againstLow += l.bid / l.lowCompetitor();
    againstAverage += l.bid / l.averageCompetitor();
  }
  // Every average is guarded against zero lettings and then shows as 0. One win in four lettings
  // prints as 25.0 %.
  std::string row(const std::string& what) const {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-32s %4d %5.1f %% %6.2f %8s %8s", what.c_str(), lettings,
                  lettings ? 100.0 * wins / lettings : 0.0, lettings ? rank / lettings : 0.0,
                  ratio(lettings ? againstLow / lettings : 0).c_str(), ratio(lettings ? againstAverage / lettings : 0).c_str());
    return buf;
  }
};

int list(const Arguments& a) {
  // Left empty when --owner is not given, which is different from an owner with an empty name.
  std::optional<std::string> owner;
  if (a.value("--owner")) {
    std::string problem;
    owner = utf8ToPc(*a.value("--owner"), problem);
    if (!owner) throw usageError("--owner " + problem);
  }
  ToolRun run(std::filesystem::current_path(), "-");
  run.openToRead();
  std::vector<std::string> leftOut;
  const std::vector<RecordedLetting> all = recordedLettings(run.k(), run.folder(), owner, leftOut);
  // Lettings left out are told through note, apart from the list itself, and happen before either
  // output form is chosen.
  for (const std::string& why : leftOut) note(why);
  if (a.flag("--csv")) {
    std::string out = csvRecord({"estimate", "letting_date", "owner", "our_bid", "sealed_cost", "competitors",
                                 "low_competitor", "average_competitor", "rank", "won", "bid_to_low", "bid_to_average"});
    for (const RecordedLetting& l : all)
      out += csvRecord({guardFormula(pcToUtf8(l.estimate)), l.date, guardFormula(pcToUtf8(l.owner)), money(l.bid),
                        money(l.cost), std::to_string(l.competitors.size()), money(l.lowCompetitor()),
                        money(l.averageCompetitor()), std::to_string(l.rank()), l.won() ? "yes" : "no",
                        ratio(l.bid / l.lowCompetitor()), ratio(l.bid / l.averageCompetitor())});
    writeStandardOutput(out);
    return 0;
  }
  // Only the table form says this; the CSV form has returned by now, with just its heading row
  // when there is nothing to list.
  if (all.empty()) {
    writeStandardOutput("no results\n");
    return 0;
  }
  char heading[256];
  std::snprintf(heading, sizeof heading, "%-8s %-10s %-22s %14s %13s %14s %4s %s\n", "ESTIMATE", "LETTING", "OWNER",
                "OUR BID", "SEALED COST", "LOW OTHER", "RANK", "WON");
  std::string out = heading;
  std::map<std::string, Summary> byOwner;
  Summary overall;
  for (const RecordedLetting& l : all) {
    char buf[512];
    // The owner is cut to 22 while still in PC characters and converted afterwards, so the cut
    // cannot fall inside a multi-byte UTF-8 character.
    std::snprintf(buf, sizeof buf, "%-8s %-10s %-22s %14s %13s %14s %4d %s\n", pcToUtf8(l.estimate).c_str(),
                  l.date.c_str(), pcToUtf8(l.owner.substr(0, 22)).c_str(), money(l.bid).c_str(), money(l.cost).c_str(),
                  money(l.lowCompetitor()).c_str(), l.rank(), l.won() ? "yes" : "no");
    out += buf;
    // Keyed by the upper-case name, so "City" and "CITY" are one owner. The summary therefore
    // prints owners in capitals, in the order of the map's keys.
    byOwner[upperPc(l.owner)].add(l);
    overall.add(l);
  }
  // The buffer can be used again because its first text is already copied into out. The widths
  // follow Summary::row, where "%5.1f %%" takes the 7 places given to WON.
  std::snprintf(heading, sizeof heading, "\n%-32s %4s %7s %6s %8s %8s\n", "OWNER", "LETS", "WON", "RANK", "BID/LOW",
                "BID/AVG");
  out += heading;
  for (const auto& [name, s] : byOwner) out += s.row(pcToUtf8(name)) + "\n";
  out += overall.row("ALL OWNERS") + "\n";
  writeStandardOutput(out);
  return 0;
}

}  // namespace

int runResults(const std::vector<std::string_view>& words) {
  // The choice of options has to be made before parsing, so the subcommand is taken from the first
  // word and options must follow it.
  const std::string_view what = words.empty() ? std::string_view() : words[0];
  // --csv names the file read by import, and asks for CSV of list.
  OptionSpec spec = what == "list" ? OptionSpec{{"--owner"}, {"--csv"}}
                                   : OptionSpec{{"--estimate", "--date", "--owner", "--bid", "--csv"}, {}, {"--competitor"}};
  Arguments a(words, what == "import" ? withDialectOptions(spec) : spec);
  if (a.helpAsked()) {
    std::cout << ResultsUsage << DialectOptionsHelp;
    return 0;
  }
  // Comes after the help test, so that asking for help works without naming a subcommand.
  if (a.positional().size() != 1) throw usageError("say what: results add, results import or results list");
  if (what == "add") return add(a);
  if (what == "import") return import(a);
  if (what == "list") return list(a);
  throw usageError("results " + a.positional()[0] + ": add, import or list");
}

}  // namespace kostra::tools
