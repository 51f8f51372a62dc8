// The owner's bid schedule: kostra import schedule taking a real-looking
// schedule of long codes and descriptions in two dialects, refusing bad rows
// with nothing written, an addendum reported and applied; the bid form
// (kostra export bidform, kostra print bid-form) against the owner's
// arithmetic done here, refusing unpriced or mismatched rows unless a draft;
// a kill during the import; the same on the database.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/csv.h"
#include "data/engine/shared_pg_server.h"
#include "estimates/owner_items.h"
#include "faults/raw_records.h"
#include "reports/procedures/estimate_totals.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One row of an owner's schedule as the owner wrote it.
struct OwnerRow {
  std::string code, description, unit;
  double quantity;
};

// None of these words holds a comma or a quote, so a description made of them goes into either
// dialect's CSV as one plain cell. None of them is DRAFT, which lets the final-form test take that
// word in a printout as the mark alone.
const char* const Words[] = {"UNCLASSIFIED", "EXCAVATION", "AND", "DISPOSAL", "OF", "SURPLUS", "MATERIAL",
                             "INCLUDING", "HAUL", "BEYOND", "THE", "PROJECT", "LIMITS", "AGGREGATE", "BASE",
                             "COURSE", "TYPE", "CLASS", "REINFORCED", "CONCRETE", "CULVERT", "PIPE"};
// "SQ YD" is the one unit here longer than the 4 characters a line's unit holds, so it is the one
// the import has to shorten.
const char* const Units[] = {"CY", "SQ YD", "LF", "TON", "EACH", "LS", "ACRE", "MGAL"};

// Sixty rows: codes of the highway department's and of the construction
// sections' kinds up to 24 characters, descriptions of 40 to 120, quantities
// whole and with decimals.
std::vector<OwnerRow> schedule(int rows = 60) {
  std::vector<OwnerRow> out;
  // The fixed seed makes a second call with the same row count return the same rows. Taking the
  // raw output modulo the word count, instead of using a distribution, keeps the text the same on
  // other standard libraries too.
  std::mt19937 random(35);
  for (int i = 0; i < rows; ++i) {
    // Odd rows give codes such as 201.0107 (i = 1) and even rows 23-character ones such as
    // 02510-0100-ALT-00-REV-B (i = 0). The part made from i differs from row to row, so codes do
    // not repeat, which the import would refuse.
    char code[32];
    if (i % 2) std::snprintf(code, sizeof code, "%03d.%04d", 200 + i, 100 + 7 * i);
    else std::snprintf(code, sizeof code, "02510-%04d-ALT-%02d-REV-B", 100 + i, i % 97);
    std::string d;
    // The length grows evenly from 40 in the first row to 120 in the last; with 8 rows, row 1 gets
    // 40 + 80 / 7 = 51. A schedule of one row divides by 1 instead of 0.
    const size_t length = 40 + static_cast<size_t>(i * 80 / (rows > 1 ? rows - 1 : 1));
    while (d.size() < length) d += std::string(d.empty() ? "" : " ") + Words[random() % std::size(Words)];
    // The cut can fall inside a word or just after a blank. Trailing blanks are then dropped, so
    // the text ends in a visible character, and the tests can compare it exactly and look for its
    // last word after the last blank.
    d = d.substr(0, length);
    while (d.back() == ' ') d.pop_back();
    // The three kinds take turns: 1200 for i = 0, 3.5 for i = 1, 1236.567 for i = 2. None has more
    // than three decimals, which extensionCents relies on when it counts in thousandths.
    const double q = i % 3 == 0 ? 1200 + i : i % 3 == 1 ? 2.5 + i : 1234.567 + i;
    out.push_back({code, d, Units[i % std::size(Units)], q});
  }
  return out;
}

// The separator and the decimal sign are chosen together: with a decimal comma the cells must be
// parted by semicolons, or 3,5 would read as two cells.
std::string decimalText(double v, bool comma) {
  std::string t = tools::numberCell(v, {comma ? ';' : ',', comma});
  return t;
}

// The schedule as a CSV file: the owner's headings, in the owner's order of
// columns, with columns the import passes over.
std::string scheduleCsv(const std::vector<OwnerRow>& rows, bool europe) {
  // The two forms differ in more than their signs: the European one has other heading names, puts
  // the quantity second and ends in two price columns left empty. An import that went by column
  // position would fail on one of them.
  const tools::CsvDialect d{europe ? ';' : ',', europe};
  std::string out = europe ? tools::csvRecord({"Item No.", "Qty", "Unit", "Description", "Unit Price", "Amount"}, d)
                           : tools::csvRecord({"Code", "Description", "Unit", "Quantity", "Remarks"}, d);
  for (const OwnerRow& r : rows)
    out += europe ? tools::csvRecord({r.code, decimalText(r.quantity, true), r.unit, r.description, "", ""}, d)
                  : tools::csvRecord({r.code, r.description, r.unit, decimalText(r.quantity, false), "see plans"}, d);
  return out;
}

// Rounds to two decimals with halves away from zero, for prices and for the main estimate's
// figure. The form's extensions are checked with whole numbers in extensionCents instead.
double cents(double v) { return std::round(v * 100) / 100; }

// Shared ground for the schedule tests: estimate 00300 exists by name and has no lines yet. The
// tool runs as a command through tool(), while k reads and changes the same estimate's records
// directly, so a test can price lines or spoil them between two commands.
class Schedule : public ToolTest {
 protected:
  Schedule() { addName("00300", "HIGHWAY 12 WIDENING", 0.1, 0.2); }

  // Each call overwrites schedule.csv, so a second call in a test is the owner's next issue of the
  // same schedule. The file is passed by its bare name, which is why the expected messages begin
  // with "schedule.csv:" and a line number.
  ToolResult import(const std::string& csv, std::vector<std::string> more = {}) {
    writeFile(at("schedule.csv"), csv);
    std::vector<std::string> args{"import", "schedule", "--estimate", "00300", "--csv", "schedule.csv"};
    args.insert(args.end(), more.begin(), more.end());
    return tool(args);
  }

  // Reads the owner's rows afresh at each call, so a list taken before another import does not
  // show that import's changes.
  std::vector<OwnerItem> owner() { return ownerItemsOf(*k, "00300"); }

  // The estimate's first record of an item.
  bool bidLine(const std::string& item) {
    // Looks the line up by its whole key: estimate, item and order 1. On success the record stays
    // current in k->EST, and callers go on to read its fields, put it back changed or remove it.
    EstimateFile& e = k->EST;
    e.clear();
    e.ESTNO = "00300";
    e.ESTITM = item;
    e.ESTORD = 1;
    e.get(e.ESTKY);
    return k->errors.ok();
  }

  // A failed ASSERT leaves only this helper, not the test that called it: the failure is recorded
  // and the test goes on with the item unpriced.
  void price(const std::string& item, double amount) {
    ASSERT_TRUE(bidLine(item)) << item;
    k->EST.ESTAMT = amount;
    k->EST.put();
    ASSERT_TRUE(k->errors.ok());
  }

  // Every owner row priced: item i at 3.17 x i + 0.45.
  void priceAll(size_t rows) {
    // Item 1 gets 3.62 and item 60 gets 190.65. Items are taken to be numbered 1 to rows, so this
    // fits an import made without --step.
    for (size_t i = 1; i <= rows; ++i) price(std::to_string(i), cents(3.17 * static_cast<double>(i) + 0.45));
  }

  uint32_t recordsOf(DataFile& f) { return f.records(); }
};

// Both dialects, one of them with item numbers ten apart.
class ScheduleDialects : public Schedule, public ::testing::WithParamInterface<bool> {};

// Runs once for each dialect and compares three things row by row: the owner's stored rows, the
// estimate line made from each, and the messages about what was shortened or passed over.
TEST_P(ScheduleDialects, EveryRowBecomesABidItemAndIsKeptAsTheOwnerWroteIt) {
  const bool europe = GetParam();
  const std::vector<OwnerRow> rows = schedule();
  // A step of 10 numbers the sixty rows 10, 20, up to 600; without it they are 1 to 60. Only the
  // European run takes the step, so both numberings are covered.
  const ToolResult r = import(scheduleCsv(rows, europe), europe ? std::vector<std::string>{"--step", "10"}
                                                                : std::vector<std::string>{});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "60 owner items, items " + std::string(europe ? "10 to 600" : "1 to 60"))) << r.out;
  EXPECT_TRUE(has(r.err, europe ? "passed over the columns 'Unit Price', 'Amount'" : "passed over the column 'Remarks'"))
      << r.err;

  const std::vector<OwnerItem> stored = owner();
  ASSERT_EQ(stored.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].code);
    const std::string item = std::to_string((i + 1) * (europe ? 10 : 1));
    EXPECT_EQ(stored[i].code, rows[i].code);
    EXPECT_EQ(stored[i].description, rows[i].description);
    EXPECT_EQ(stored[i].unit, rows[i].unit);
    // Exact equality is meant: a quantity such as 1236.567 must come back as the same double after
    // being written as text, with a point or a comma, and read again.
    EXPECT_EQ(stored[i].quantity, rows[i].quantity);
    EXPECT_EQ(stored[i].seq, static_cast<int>(i + 1));
    // The item may be stored with trailing blanks, so it is trimmed before it is compared with the
    // plain number.
    EXPECT_EQ(std::string(trimRight(stored[i].item)), item);
    ASSERT_TRUE(bidLine(item));
    EXPECT_EQ(k->EST.ESTYPE.trimmed(), "B");
    EXPECT_EQ(static_cast<double>(k->EST.ESTQTY), rows[i].quantity);
    // An imported line starts without a price; this zero is what the bid form later reports as "no
    // unit price yet".
    EXPECT_EQ(static_cast<double>(k->EST.ESTAMT), 0);
    // The line's description is the owner's cut where a word ends.
    const std::string cut = k->EST.ESTDESCR.trimmed();
    // rfind with position 0 can match only at the start, so this says that the cut text is a
    // beginning of the owner's description. The next check asks that the owner's text ends there
    // or goes on with a blank, so no word is split.
    EXPECT_EQ(rows[i].description.rfind(cut, 0), 0u) << cut;
    EXPECT_TRUE(rows[i].description.size() == cut.size() || rows[i].description[cut.size()] == ' ') << cut;
    // Even the shortest description made by schedule() is far longer than a line's 20 characters,
    // so a message about the cut is expected for all sixty rows.
    EXPECT_TRUE(has(r.out, "item " + item + " (" + rows[i].code + "): description cut to '" + cut + "'")) << r.out;
  }
  EXPECT_EQ(k->EST.records(), 60u);
  EXPECT_TRUE(has(r.out, "unit shortened to 'SQYD' from 'SQ YD'")) << r.out;
}

// The name generator turns the flag into words, so a failing run shows its dialect in the test's
// name instead of /0 or /1.
INSTANTIATE_TEST_SUITE_P(TwoDialects, ScheduleDialects, ::testing::Values(false, true),
                         [](const auto& each) { return each.param ? "SemicolonsAndDecimalCommas" : "Commas"; });

// The line's 20-character description is cut from the owner's where a word
// ends, without the comma that ended it; the unit fits in 4 characters.
TEST_F(Schedule, TheLinesTextIsCutAtAWord) {
  struct Cut {
    const char* description;
    const char* unit;
    const char* line;
    const char* lineUnit;
  };
  // The first 20 characters of the first case are "ASPHALT CONCRETE PAV", so the text goes back to
  // "ASPHALT CONCRETE". "TRAFFIC CONTROL, ALL" is exactly 20 and stays whole with its inner comma.
  // The fifth case has no blank to go back to and is cut at 20 inside the word. "SQ. YD." loses
  // its periods and blank to fit 4 characters, "L.F." fits as it is, and "GALLON" is simply cut.
  const Cut cuts[] = {{"ASPHALT CONCRETE PAVEMENT, TYPE SP-12.5", "TON", "ASPHALT CONCRETE", "TON"},
                      {"CLEARING AND GRUBBING, INCLUDING DEBRIS", "SQ. YD.", "CLEARING AND", "SQYD"},
                      {"TRAFFIC CONTROL, ALL STAGES", "L.F.", "TRAFFIC CONTROL, ALL", "L.F."},
                      {"EARTHWORK, COMPLETE", "CU YD", "EARTHWORK, COMPLETE", "CUYD"},
                      {"SUPERCALIFRAGILISTICEXPIALIDOCIOUS PIPE", "GALLON", "SUPERCALIFRAGILISTIC", "GALL"}};
  // The headings are in small letters here and capitalized in scheduleCsv; the import must take
  // both. The descriptions are quoted below because they contain commas.
  std::string csv = "code,description,unit,quantity\r\n";
  for (size_t i = 0; i < std::size(cuts); ++i)
    csv += "C" + std::to_string(i) + ",\"" + cuts[i].description + "\"," + cuts[i].unit + ",1\r\n";
  ASSERT_EQ(import(csv).status, 0);
  for (size_t i = 0; i < std::size(cuts); ++i) {
    SCOPED_TRACE(cuts[i].description);
    ASSERT_TRUE(bidLine(std::to_string(i + 1)));
    EXPECT_EQ(k->EST.ESTDESCR.trimmed(), cuts[i].line);
    EXPECT_EQ(k->EST.ESTUNIT.trimmed(), cuts[i].lineUnit);
    // Only the estimate's line is shortened; the owner's row keeps the unit as written, "SQ. YD."
    // included.
    EXPECT_EQ(owner()[i].unit, cuts[i].unit);
  }
}

// The import has to read the whole file before it writes: the eight good rows come first, and they
// too must be absent once the five bad ones are found.
TEST_F(Schedule, BadRowsAreEachListedAndNothingIsWritten) {
  std::vector<OwnerRow> rows = schedule(8);
  std::string csv = scheduleCsv(rows, false);
  // This code has 25 characters, one more than the limit.
  csv += "203.0201-0001-0002-0003-X,TOO LONG A CODE,CY,1,\r\n";  // line 10
  csv += "203.0300,NO QUANTITY,CY,,\r\n";                        // line 11
  csv += rows[2].code + ",THE SAME CODE AGAIN,CY,5,\r\n";        // line 12
  csv += "203.0400,THOUSANDS,CY,\"1,234.5\",\r\n";               // line 13
  // Two faults in one row: they share one message, parted by a semicolon, and count as one bad
  // row, which makes the total 5 and not 6.
  csv += "203.0500,,CY,-4,\r\n";                                 // line 14
  const ToolResult r = import(csv);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "schedule.csv:10: code '203.0201-0001-0002-0003-X' is longer than 24 characters")) << r.err;
  EXPECT_TRUE(has(r.err, "schedule.csv:11: quantity is required")) << r.err;
  EXPECT_TRUE(has(r.err, "schedule.csv:12: code '" + rows[2].code + "' is there already on line 4")) << r.err;
  EXPECT_TRUE(has(r.err, "schedule.csv:13: quantity '1,234.5' has a thousands separator")) << r.err;
  EXPECT_TRUE(has(r.err, "schedule.csv:14: description is required; quantity '-4' is below 0")) << r.err;
  EXPECT_TRUE(has(r.err, "5 bad rows; nothing was imported")) << r.err;
  EXPECT_EQ(k->EST.records(), 0u);
  EXPECT_EQ(k->OWN.records(), 0u);

  EXPECT_EQ(import("Code,Description,Unit\r\n1,A,CY\r\n").status, 1);
  EXPECT_TRUE(has(import("Code,Description,Unit\r\n1,A,CY\r\n").err, "no column 'quantity'"));
  // Item numbers go to 999.
  const ToolResult tooMany = import(scheduleCsv(schedule(60), false), {"--step", "20"});
  // Sixty rows at a step of 20 would end at item 60 x 20 = 1200. The rows themselves are good, so
  // the refusal comes from the numbering alone.
  EXPECT_EQ(tooMany.status, 1);
  EXPECT_TRUE(has(tooMany.err, "need item numbers up to 1200")) << tooMany.err;
  // A step of 0 is a wrong argument and gives status 2; refused data gives 1.
  EXPECT_EQ(tool({"import", "schedule", "--estimate", "00300", "--csv", "x", "--step", "0"}).status, 2);
  EXPECT_EQ(k->OWN.records(), 0u);
}

TEST_F(Schedule, AnItemNumberTakenAlreadyRefusesTheImport) {
  addLine("00300", "7", 1, "", "B", "MOBILIZATION", 1, 5000);
  const ToolResult r = import(scheduleCsv(schedule(10), false));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "schedule.csv:8: item 7 is in estimate 00300 already")) << r.err;
  EXPECT_EQ(k->EST.records(), 1u);
  EXPECT_EQ(k->OWN.records(), 0u);
}

// The addendum: two rows added (one in the middle), one removed, three
// quantities changed.
TEST_F(Schedule, AnAddendumIsReportedAndAppliedOnlyWhenAsked) {
  const std::vector<OwnerRow> first = schedule();
  ASSERT_EQ(import(scheduleCsv(first, false)).status, 0);
  priceAll(first.size());
  std::vector<OwnerRow> second = first;
  second[4].quantity = 1500;
  second[10].quantity = 0.75;
  second[59].quantity += 100;
  const OwnerRow removed = second[20];
  second.erase(second.begin() + 20);
  second.insert(second.begin() + 30, {"203.9999", "TEMPORARY TRAFFIC CONTROL SIGNALS FOR STAGE TWO", "LS", 1});
  second.push_back({"02999-0001", "FINAL CLEANUP", "LS", 1});
  const std::string csv = scheduleCsv(second, false);

  // The files are closed around the raw reads and opened again afterwards. The bytes of both files
  // are kept so that the run without --apply can be shown to leave them exactly as they were.
  closeFiles();
  const std::string before = readFile(at("OWNERITM.DAT")) + readFile(at("ESTIMATE.DAT"));
  reopen();
  ToolResult r = import(csv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "2 added, 1 removed, 3 with a changed quantity, 0 with changed text")) << r.out;
  EXPECT_TRUE(has(r.out, "removed   " + removed.code)) << r.out;
  EXPECT_TRUE(has(r.out, "quantity  line 6: " + first[4].code + ", item 5: 6.5 -> 1500 EACH")) << r.out;
  EXPECT_TRUE(has(r.out, "added     line 32: 203.9999")) << r.out;
  EXPECT_TRUE(has(r.out, "Nothing is written (--apply writes the changes)")) << r.out;
  closeFiles();
  EXPECT_EQ(readFile(at("OWNERITM.DAT")) + readFile(at("ESTIMATE.DAT")), before);
  reopen();

  r = import(csv, {"--apply"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "The changes are written.")) << r.out;
  const std::vector<OwnerItem> stored = owner();
  ASSERT_EQ(stored.size(), second.size());
  for (size_t i = 0; i < second.size(); ++i) {
    SCOPED_TRACE(second[i].code);
    EXPECT_EQ(stored[i].code, second[i].code);
    EXPECT_EQ(stored[i].quantity, second[i].quantity);
    // The sequence follows the new schedule while a kept row holds on to its item number: after
    // the removal, the row at position 20 has sequence 21 but is still item 22.
    EXPECT_EQ(stored[i].seq, static_cast<int>(i + 1));
    ASSERT_TRUE(bidLine(std::string(trimRight(stored[i].item))));
    EXPECT_EQ(static_cast<double>(k->EST.ESTQTY), second[i].quantity);
  }
  // New rows are numbered after the highest item in use, wherever they stand in the schedule: the
  // one in the middle is 61, the last one 62.
  EXPECT_EQ(std::string(trimRight(stored[30].item)), "61");
  EXPECT_EQ(std::string(trimRight(stored.back().item)), "62");
  EXPECT_TRUE(bidLine("21")) << "the removed row's item keeps its lines";
  // Sixty lines plus two new ones. The removed row's line is still there, so the estimate has one
  // line more than the owner has rows.
  EXPECT_EQ(k->EST.records(), 62u);

  // The same schedule once more changes nothing.
  r = import(csv, {"--apply"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "nothing to write")) << r.out;
}

// The owner's arithmetic, done here from the rows the owner wrote, in
// whole numbers: quantities in thousandths, prices in cents, an extension
// rounded half up to the cent (51.5 x 158.95 = 8,185.925 is 8,185.93).
long long extensionCents(double quantity, double price) {
  // For 51.5 x 158.95 this is 51,500 x 15,895 = 818,592,500; adding 500 and dividing by 1000 gives
  // 818,593 cents. The quantity may have at most three decimals, and neither figure may be
  // negative, since the division drops the fraction toward zero.
  const long long product = std::llround(quantity * 1000) * std::llround(price * 100);  // in 1/100,000
  return (product + 500) / 1000;
}
struct Recomputed {
  std::vector<double> extensions;
  double total = 0;
};
// Needs a price for every row, in the same order. The total adds the extensions after rounding, as
// whole cents, so it is exactly the sum of the printed figures.
Recomputed recompute(const std::vector<OwnerRow>& rows, const std::vector<double>& prices) {
  Recomputed out;
  long long total = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const long long c = extensionCents(rows[i].quantity, prices[i]);
    out.extensions.push_back(static_cast<double>(c) / 100);
    total += c;
  }
  out.total = static_cast<double>(total) / 100;
  return out;
}

// Three figures must meet: the form's extensions and total, the sums made here from the owner's
// rows, and the main estimate's total bid. They agree while prices are whole cents; the second
// half gives one item a finer price to make them differ.
TEST_F(Schedule, TheBidFormIsTheOwnersArithmeticAndMatchesTheMainEstimate) {
  const std::vector<OwnerRow> rows = schedule();
  ASSERT_EQ(import(scheduleCsv(rows, true)).status, 0);
  priceAll(rows.size());
  std::vector<double> prices;
  for (size_t i = 1; i <= rows.size(); ++i) prices.push_back(cents(3.17 * static_cast<double>(i) + 0.45));
  const Recomputed owner = recompute(rows, prices);

  const ToolResult r = tool({"export", "bidform", "--estimate", "00300", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<tools::CsvRecord> csv = tools::readCsv(r.out);
  // One record for the heading and one for the TOTAL line, besides the rows.
  ASSERT_EQ(csv.size(), rows.size() + 2);
  EXPECT_EQ(csv[0].fields, (std::vector<std::string>{"code", "description", "unit", "quantity", "unit_price", "extension"}));
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string>& f = csv[i + 1].fields;
    SCOPED_TRACE(rows[i].code);
    EXPECT_EQ(f[0], rows[i].code);
    EXPECT_EQ(f[1], rows[i].description);
    EXPECT_EQ(f[2], rows[i].unit);
    EXPECT_EQ(std::stod(f[3]), rows[i].quantity);
    // From the point to the end there must be three characters, as in ".62", so a price of 5 has
    // to appear as 5.00.
    EXPECT_EQ(f[4].size() - f[4].find('.'), 3u) << "two decimals: " << f[4];
    EXPECT_NEAR(std::stod(f[4]), prices[i], 1e-9);
    EXPECT_NEAR(std::stod(f[5]), owner.extensions[i], 1e-9);
  }
  EXPECT_EQ(csv.back().fields[1], "TOTAL");
  EXPECT_NEAR(std::stod(csv.back().fields[5]), owner.total, 1e-6);
  const std::optional<EstimateTotals> totals = estimateTotals(*k, "00300");
  ASSERT_TRUE(totals);
  EXPECT_NEAR(totals->totalBid, owner.total, 1e-6) << "every extension is whole cents: the totals agree";
  EXPECT_EQ(r.err, "");

  // A unit price of more than two decimals: the form prices it as written,
  // and says by how much and why its total differs from the main estimate.
  price("1", 12.3456);
  // Item 1 now costs 12.3456. The form uses 12.35, so 1,200 units come to 14,820.00 against the
  // main estimate's 14,814.72, and the note must say 5.28 more.
  const ToolResult json = tool({"export", "bidform", "--estimate", "00300", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const double formFirst = static_cast<double>(extensionCents(rows[0].quantity, 12.35)) / 100;
  const double mainFirst = cents(rows[0].quantity * 12.3456);  // 1,200 x 12.3456 = 14,814.72 exactly
  // Only the first row has changed, so its old extension is taken out of the earlier total and the
  // new one put in.
  const double formTotal = owner.total - owner.extensions[0] + formFirst;
  std::ostringstream total;
  total.setf(std::ios::fixed);
  total.precision(2);
  total << "\"total\": " << formTotal;
  EXPECT_TRUE(has(json.out, total.str())) << json.out;
  EXPECT_TRUE(has(json.out, "the unit price has more than 2 decimals")) << json.out;
  std::ostringstream by;
  by.setf(std::ios::fixed);
  by.precision(2);
  by << (formFirst - mainFirst) << " more than the main estimate's TOTAL ITEMS bid";
  EXPECT_TRUE(has(json.out, by.str())) << json.out;
}

// Two rows are spoiled in different ways: item 3's line gets ten units more than the owner's, and
// item 7 loses its price. Export and print must refuse both with the same messages, and a draft
// must go through with the faults marked.
TEST_F(Schedule, AMismatchOrAnUnpricedRowIsRefusedUnlessADraft) {
  const std::vector<OwnerRow> rows = schedule();
  ASSERT_EQ(import(scheduleCsv(rows, false)).status, 0);
  priceAll(rows.size());
  ASSERT_TRUE(bidLine("3"));
  k->EST.ESTQTY = rows[2].quantity + 10;
  k->EST.put();
  price("7", 0);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "bidform", "--estimate", "00300", "--csv"},
        std::vector<std::string>{"print", "bid-form", "--estimate", "00300", "--to", "file:form.prn"}}) {
    SCOPED_TRACE(args[0]);
    const ToolResult r = tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "code " + rows[2].code + " (item 3): item 3 has a quantity of")) << r.err;
    EXPECT_TRUE(has(r.err, "the owner's is 1,236.567")) << r.err;
    EXPECT_TRUE(has(r.err, "code " + rows[6].code + " (item 7): item 7 has no unit price yet")) << r.err;
    EXPECT_TRUE(has(r.err, "2 ")) << r.err;
    // Refused means nothing on standard output, not a form that stops halfway.
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(at("form.prn")));

  const ToolResult draft = tool({"print", "bid-form", "--estimate", "00300", "--draft", "--to", "file:form.prn"});
  ASSERT_EQ(draft.status, 0) << draft.err;
  const std::string printed = readFile(at("form.prn"));
  size_t pages = 0, marks = 0;
  // The title appears once on a page, so counting "BID FORM" counts the pages. The search goes on
  // one character past each hit.
  for (size_t at = printed.find("BID FORM"); at != std::string::npos; at = printed.find("BID FORM", at + 1)) ++pages;
  for (size_t at = printed.find("DRAFT"); at != std::string::npos; at = printed.find("DRAFT", at + 1)) ++marks;
  EXPECT_GT(pages, 2u);
  EXPECT_EQ(marks, 2 * pages) << "DRAFT at both sides of every page's title";
  EXPECT_TRUE(has(printed, "** item 7 has no unit price yet")) << printed;
  const ToolResult csvDraft = tool({"export", "bidform", "--estimate", "00300", "--csv", "--draft"});
  EXPECT_EQ(csvDraft.status, 0);
  // In the draft's CSV the mark stands in the code column of the total row, just before TOTAL in
  // the description column.
  EXPECT_TRUE(has(csvDraft.out, "DRAFT,TOTAL")) << csvDraft.out;
  // The draft option belongs to the bid form; another printout rejects it as a wrong argument,
  // with status 2.
  EXPECT_EQ(tool({"print", "bid-items", "--estimate", "00300", "--draft"}).status, 2);
}

// Long codes and descriptions of up to 120 characters must survive the form's columns: codes
// unbroken on one line, descriptions wrapped between words.
TEST_F(Schedule, TheFinalFormPrintsEveryRowWholeWithoutTheDraftMark) {
  const std::vector<OwnerRow> rows = schedule();
  ASSERT_EQ(import(scheduleCsv(rows, false)).status, 0);
  priceAll(rows.size());
  const ToolResult r = tool({"print", "bid-form", "--estimate", "00300", "--to", "file:form.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string printed = readFile(at("form.prn"));
  EXPECT_FALSE(has(printed, "DRAFT"));
  for (const OwnerRow& row : rows) {
    EXPECT_TRUE(has(printed, row.code)) << row.code;
    // The description wraps at a blank; its last word is there whole.
    EXPECT_TRUE(has(printed, row.description.substr(row.description.rfind(' ') + 1))) << row.description;
  }
  EXPECT_TRUE(has(printed, "TOTAL BID"));
  // Each printed line ends in one newline, so a page filled out to its full length adds 66 to the
  // count, the last page included.
  const long feeds = std::count(printed.begin(), printed.end(), '\n');
  EXPECT_EQ(feeds % 66, 0) << "whole pages of 66 lines";
}

// An addendum's new rows are numbered after every item in use, an owner
// row whose lines were deleted included.
TEST_F(Schedule, AnAddendumNumbersNewRowsAfterAnOwnerRowWithoutLines) {
  const std::string first = "code,description,unit,quantity\r\nA1,FIRST,LS,1\r\nA2,SECOND,LS,1\r\nA3,THIRD,LS,1\r\n";
  ASSERT_EQ(import(first).status, 0);
  ASSERT_TRUE(bidLine("3"));
  // bidLine left item 3's record current, and that is the record removed. The owner's row A3 still
  // refers to item 3, so numbering by the remaining lines alone would give A4 the number 3 as
  // well.
  k->EST.remove();
  ASSERT_TRUE(k->errors.ok());
  const std::string second = first + "A4,FOURTH,LS,2\r\n";
  ToolResult r = import(second);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "as item 4")) << r.out;
  r = import(second, {"--apply"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<OwnerItem> stored = owner();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(std::string(trimRight(stored[3].item)), "4");
  EXPECT_EQ(std::string(trimRight(stored[2].item)), "3");
  ASSERT_TRUE(bidLine("4"));
  EXPECT_EQ(static_cast<double>(k->EST.ESTQTY), 2);
}

// A quantity the item's line cannot hold or show is refused, with nothing
// written; -0 is 0; the largest the line holds goes in.
TEST_F(Schedule, AQuantityTheLineCannotHoldOrShowIsRefused) {
  struct Bad {
    const char* cell;
    const char* why;
  };
  // The first three are too large: 1000000 is just above the 999999.9999 that is accepted further
  // down. The last two have five decimals, one more than allowed.
  const Bad bad[] = {{"1e300", "is more than an item's line holds"},
                     {"99999999999", "is more than an item's line holds"},
                     {"1000000", "is more than an item's line holds"},
                     {"0.33333", "has more than 4 decimals"},
                     {"1.00001", "has more than 4 decimals"}};
  // One good row goes in first, so the imports that follow are addenda, for which --apply matters,
  // and the files compared afterwards are not empty.
  ASSERT_EQ(import("code,description,unit,quantity\r\nK1,KEPT,LS,1\r\n").status, 0);
  closeFiles();
  const std::string before = readFile(at("OWNERITM.DAT")) + readFile(at("ESTIMATE.DAT"));
  reopen();
  std::string csv = "code,description,unit,quantity\r\nK1,KEPT,LS,1\r\n";
  for (size_t i = 0; i < std::size(bad); ++i)
    csv += "B" + std::to_string(i) + ",BAD," + "LS," + bad[i].cell + "\r\n";
  for (bool apply : {false, true}) {
    const ToolResult r = import(csv, apply ? std::vector<std::string>{"--apply"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 1);
    for (size_t i = 0; i < std::size(bad); ++i)
      EXPECT_TRUE(has(r.err, "schedule.csv:" + std::to_string(i + 3) + ": quantity '" + bad[i].cell + "' " + bad[i].why))
          << r.err;
  }
  closeFiles();
  EXPECT_EQ(readFile(at("OWNERITM.DAT")) + readFile(at("ESTIMATE.DAT")), before);
  reopen();

  const ToolResult good = import("code,description,unit,quantity\r\nK1,KEPT,LS,1\r\nZ,ZERO,LS,-0\r\nM,MOST,LS,999999.9999\r\n",
                                 {"--apply"});
  ASSERT_EQ(good.status, 0) << good.err;
  const std::vector<OwnerItem> stored = owner();
  ASSERT_EQ(stored.size(), 3u);
  // -0 compares equal to 0, so only the sign bit can show that the minus was dropped, in the
  // owner's row and in the line.
  EXPECT_FALSE(std::signbit(stored[1].quantity));
  ASSERT_TRUE(bidLine(std::string(trimRight(stored[1].item))));
  EXPECT_FALSE(std::signbit(static_cast<double>(k->EST.ESTQTY)));
  EXPECT_EQ(stored[2].quantity, 999999.9999);
}

// Each row's extension is the owner's: the quantity in ten-thousandths times
// the price in cents, rounded once. A price that is 0.00 to the cent is not
// a price; a credit is. The line's quantity is the owner's to the last decimal.
TEST_F(Schedule, TheFormsFiguresAreTheOwnersToTheCent) {
  // The five rows take one rounding question each: a large product near half a cent, a price that
  // vanishes at two decimals, a credit, a line that is slightly off, and a quantity with four
  // decimals. The expected figures are written out, because extensionCents counts in thousandths
  // only.
  ASSERT_EQ(import("code,description,unit,quantity\r\nX1,LARGE,CY,5595.6661\r\nX2,TINY,LS,2\r\n"
                   "X3,SALVAGE CREDIT,LS,3\r\nX4,NEAR,LF,1.5\r\nX5,THIRDS,LF,0.3333\r\n")
                .status,
            0);
  price("1", 20161.77);  // 112,818,532.904997: .90, not .91
  price("2", 0.004);
  price("3", -150);
  price("4", 10);
  price("5", 300);  // 99.99: what the printed row multiplies to
  // The line is moved to 1.50001 while the owner's quantity stays 1.5. The difference is smaller
  // than the fourth decimal and must still be reported, with both figures shown in full.
  ASSERT_TRUE(bidLine("4"));
  k->EST.ESTQTY = 1.50001;
  k->EST.put();
  ASSERT_TRUE(k->errors.ok());

  const ToolResult final = tool({"export", "bidform", "--estimate", "00300", "--csv"});
  EXPECT_EQ(final.status, 1);
  EXPECT_TRUE(has(final.err, "code X2 (item 2): item 2 has no unit price yet")) << final.err;
  EXPECT_TRUE(has(final.err, "code X4 (item 4): item 4 has a quantity of 1.50001, the owner's is 1.5")) << final.err;
  EXPECT_FALSE(has(final.err, "code X1")) << final.err;
  EXPECT_FALSE(has(final.err, "code X3")) << final.err;
  EXPECT_TRUE(has(final.err, "2 rows keep")) << final.err;

  const ToolResult draft = tool({"export", "bidform", "--estimate", "00300", "--csv", "--draft"});
  ASSERT_EQ(draft.status, 0) << draft.err;
  const std::vector<tools::CsvRecord> csv = tools::readCsv(draft.out);
  // The heading, five rows and the total. X2 has no usable price and adds nothing: 112,818,532.90
  // - 450.00 + 15.00 + 99.99 = 112,818,197.89.
  ASSERT_EQ(csv.size(), 7u) << draft.out;
  EXPECT_EQ(csv[1].fields[5], "112818532.90");
  EXPECT_EQ(csv[3].fields[4], "-150.00");
  EXPECT_EQ(csv[3].fields[5], "-450.00");
  EXPECT_EQ(csv[5].fields[5], "99.99");
  EXPECT_EQ(csv[6].fields[5], "112818197.89");
  EXPECT_TRUE(has(draft.err, "item 1: 5,595.6661 x 20,161.77 = 112,818,532.91 on the main estimate")) << draft.err;
  EXPECT_TRUE(has(draft.err, "the bid form exactly")) << draft.err;  // 112,818,532.90 + 0 - 450.00 + 15.00 + 99.99

  ASSERT_EQ(tool({"print", "bid-form", "--estimate", "00300", "--draft", "--to", "file:form.prn"}).status, 0);
  const std::string printed = readFile(at("form.prn"));
  EXPECT_TRUE(has(printed, "112,818,532.90")) << printed;
  EXPECT_TRUE(has(printed, "0.3333")) << printed;
  EXPECT_TRUE(has(printed, "-450.00")) << printed;
}

// Figures too large for the form are refused, and left blank on a draft:
// never asterisks, never a total that wrapped around.
TEST_F(Schedule, FiguresTooLargeForTheFormAreRefusedAndNeverPrinted) {
  std::string schedule = "code,description,unit,quantity\r\n";
  for (int i = 1; i <= 13; ++i) schedule += "F" + std::to_string(i) + ",MOST,CY,999999.9999\r\n";
  ASSERT_EQ(import(schedule).status, 0);
  // Each of these rows fits the form, but items 2 to 12 together come to 11 x 999,999,999.90 =
  // 10,999,999,998.90, which does not. Rows and total are therefore tested apart.
  for (int i = 1; i <= 12; ++i) price(std::to_string(i), 1000);  // 999,999,999.90 each
  price("13", 1e8);
  // A row kept from before quantities were checked: far past the form.
  const std::vector<OwnerItem> stored = owner();
  // The owner's row and its line get the same quantity, written directly past the import's checks.
  // As they agree, the row is refused for its size and not as a mismatch.
  k->OWN.get(stored[0].record);
  k->OWN.QTY = 1e300;
  k->OWN.put();
  ASSERT_TRUE(bidLine("1"));
  k->EST.ESTQTY = 1e300;
  k->EST.put();
  ASSERT_TRUE(k->errors.ok());

  const ToolResult final = tool({"export", "bidform", "--estimate", "00300", "--csv"});
  EXPECT_EQ(final.status, 1);
  EXPECT_TRUE(has(final.err, "code F1 (item 1): the owner's quantity is more than the form prints")) << final.err;
  EXPECT_TRUE(has(final.err, "code F13 (item 13): item 13 has a unit price of more than the form prints")) << final.err;
  EXPECT_TRUE(has(final.err, "the total bid 10,999,999,998.90 is more than the form prints")) << final.err;
  EXPECT_EQ(final.out, "");
  const ToolResult print = tool({"print", "bid-form", "--estimate", "00300", "--to", "file:form.prn"});
  EXPECT_EQ(print.status, 1);
  EXPECT_FALSE(std::filesystem::exists(at("form.prn")));

  ASSERT_EQ(tool({"print", "bid-form", "--estimate", "00300", "--draft", "--to", "file:form.prn"}).status, 0);
  // The rows and the total line; the notes under it quote the main estimate.
  const std::string printed = readFile(at("form.prn"));
  // The text is cut at the end of the last TOTAL BID line, so the notes below it do not take part
  // in the search for asterisks.
  const std::string form = printed.substr(0, printed.find('\n', printed.rfind("TOTAL BID")));
  EXPECT_FALSE(has(form, "***")) << form;
  EXPECT_TRUE(has(form, "999,999,999.90")) << form;
  const std::vector<tools::CsvRecord> csv =
      tools::readCsv(tool({"export", "bidform", "--estimate", "00300", "--csv", "--draft"}).out);
  ASSERT_EQ(csv.size(), 15u);
  // Item 1's extension is left blank, and the CSV's total is the sum of the eleven rows that have
  // one.
  EXPECT_EQ(csv[1].fields[5], "");
  EXPECT_EQ(csv.back().fields[5], "10999999998.90");
}

// A copy of the estimate is priced against the same owner's schedule.
TEST_F(Schedule, ACopyOfTheEstimateKeepsTheOwnersSchedule) {
  const std::vector<OwnerRow> rows = schedule(12);
  ASSERT_EQ(import(scheduleCsv(rows, false)).status, 0);
  priceAll(rows.size());
  const ToolResult copied = tool({"copy", "estimate", "--from", "00300", "--to", "00301"});
  ASSERT_EQ(copied.status, 0) << copied.err;
  const ToolResult original = tool({"export", "bidform", "--estimate", "00300", "--csv"});
  const ToolResult copy = tool({"export", "bidform", "--estimate", "00301", "--csv"});
  ASSERT_EQ(copy.status, 0) << copy.err;
  // The two exports must be the same text, so prices and owner's rows were both copied. The counts
  // that follow show that the original kept its own twelve rows.
  EXPECT_EQ(copy.out, original.out);
  EXPECT_EQ(ownerItemsOf(*k, "00301").size(), rows.size());
  EXPECT_EQ(ownerItemsOf(*k, "00300").size(), rows.size());
}

// Kills at random moments of an import of 900 rows: once the files are
// opened again, both files hold all of the import or none of it.
TEST_F(Schedule, AKillDuringTheImportLeavesAllOfItOrNoneOfIt) {
  constexpr int Rows = 900;
  // The schedule is written into the test's folder before the folder is copied, so each copy holds
  // everything the import needs.
  writeFile(at("schedule.csv"), scheduleCsv(schedule(Rows), false));
  closeFiles();
  // Returns whether the import ended by itself before the delay was over; the timing run and the
  // check on an empty result both use it that way.
  auto importKilledAfter = [](const std::filesystem::path& dir, std::chrono::microseconds delay) {
    return kostraKilledAfter(dir, {"import", "schedule", "--estimate", "00300", "--csv", "schedule.csv"}, delay);
  };
  auto copyOfFolder = [&](const TempFolder& dir) {
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      std::filesystem::copy(e.path(), dir.path() / e.path().filename());
  };
  TempFolder timed;
  copyOfFolder(timed);
  const auto start = std::chrono::steady_clock::now();
  // An undisturbed run measures how long the import takes. The random delays are then drawn
  // between 0 and that time, so the kills fall over the whole of it.
  ASSERT_TRUE(importKilledAfter(timed.path(), std::chrono::seconds(30)));
  const long took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();

  std::mt19937 random(35);
  int none = 0, all = 0;
  for (int run = 0; run < 20; ++run) {
    TempFolder dir;
    copyOfFolder(dir);
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, took)(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    const bool finished = importKilledAfter(dir.path(), delay);
    // The repair settles what the kill left behind; the plain check after it must then find
    // nothing more. Only after that are the records counted.
    const ToolResult repair = runKostra(dir.path(), {"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    const ToolResult check = runKostra(dir.path(), {"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const test::RawRecords owner = test::rawRecords(dir.path() / "OWNERITM.DAT");
    const test::RawRecords lines = test::rawRecords(dir.path() / "ESTIMATE.DAT");
    ASSERT_TRUE(lines.sound) << lines.problem;
    // An owner file that cannot be read as sound counts as holding no rows. The next check then
    // demands that the estimate has no lines either.
    const size_t ownerRows = owner.sound ? owner.live.size() : 0;
    EXPECT_EQ(ownerRows, lines.live.size()) << "an owner row for every line, and no more";
    if (lines.live.empty()) {
      ++none;
      // An import that ended by itself must have left its rows. The reverse is not asked: a kill
      // can come after the rows are in but before the program ends, so a full result may go with
      // either answer.
      EXPECT_FALSE(finished);
    } else {
      ++all;
      EXPECT_EQ(lines.live.size(), size_t{Rows});
    }
    if (HasFailure()) return;
  }
  // At least one kill must have come early enough to leave nothing, or the runs would not have
  // tested an interrupted import. How many left all of it is only printed.
  EXPECT_GT(none, 0);
  std::cout << "[ figures  ] schedule import of " << Rows << " rows (" << took / 1000 << " ms): " << none
            << " kills left none of it, " << all << " all of it\n";
}

// The same through the tests' own PostgreSQL server.
class ScheduleOnTheDatabase : public Schedule {
 protected:
  // The fixture's constructor runs before SetUp, so the estimate's name goes into the folder's
  // files before the variable is set. When no server is handed over, the variable stays unset.
  void SetUp() override {
    test::PgServer* server = nullptr;
    test::useSharedPgServer(server);
    if (!server) return;
    ::setenv("KOSTRA_DATABASE", server->freshDatabase().c_str(), 1);
  }
  // The environment belongs to the whole test process, so a variable left behind would send later
  // tests' commands to this database.
  void TearDown() override { ::unsetenv("KOSTRA_DATABASE"); }
};

// Takes the main path once more with the commands working on the database: import, addendum,
// refusal without prices, and a draft of the form.
TEST_F(ScheduleOnTheDatabase, ImportAddendumAndBidForm) {
  closeFiles();
  ASSERT_EQ(tool({"db", "init"}).status, 0);
  // Loading the folder brings estimate 00300, named by the fixture, into the new database, where
  // the import then finds it.
  ASSERT_EQ(tool({"db", "load", folder().string()}).status, 0);
  std::vector<OwnerRow> rows = schedule(12);
  ToolResult r = import(scheduleCsv(rows, true));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(owner().size(), 0u) << "the folder's own files are untouched";

  rows[3].quantity = 77;
  rows.erase(rows.begin() + 5);
  rows.push_back({"999.0001", "ADDED BY ADDENDUM ONE", "EACH", 3});
  // The addendum comes in the other dialect, and still only one quantity may count as changed:
  // rows are compared by value, not by how the numbers were written.
  r = import(scheduleCsv(rows, false), {"--apply"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "1 added, 1 removed, 1 with a changed quantity")) << r.out;

  r = tool({"export", "bidform", "--estimate", "00300", "--csv"});
  EXPECT_EQ(r.status, 1) << "nothing is priced yet";
  r = tool({"export", "bidform", "--estimate", "00300", "--csv", "--draft"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<tools::CsvRecord> csv = tools::readCsv(r.out);
  ASSERT_EQ(csv.size(), rows.size() + 2);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(csv[i + 1].fields[0], rows[i].code);
    EXPECT_EQ(std::stod(csv[i + 1].fields[3]), rows[i].quantity);
  }
}

}  // namespace
}  // namespace kostra::testing
