// Crews and production: the quantity rule, which lines a crew owns, the
// summary of an item's production and what applying it writes. The figures
// are read back from the printed main estimate.

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "estimates/crews.h"
#include "estimates/production_window.h"
#include "master/crews.h"
#include "reports/procedures/main_estimate.h"
#include "support/printed_paper.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Line;
using testing::Moment;

// The pipe crew of the worked example: 5 labourers at 42.00 an hour (35 %
// direct burden on labour) and an excavator at 95.00, on 1,200 LF of pipe.
class Crews : public EstimateTest {
 protected:
  Crews() {
    testing::Burdens b;
    b.direct[1] = 0.35;  // L
    testing::addName(*k, {"00100", "PIPELINE", "", b});
    addMaster("PIPE", "B", "8 IN PIPE LAID", "LF", 1, 0);
    addMaster("LAB", "L", "LABOURER", "MH", 1, 42);
    addMaster("EXC", "E", "EXCAVATOR", "HR", 1, 95);
    addMaster("PIPE8", "M", "8 IN PIPE", "LF", 1, 20);
    addLine({"00100", "0101", 1, "PIPE", "B", "8 IN PIPE LAID", "LF", 1200, 75});
    addLine({"00100", "0101", 2, "LAB", "L", "LABOURER", "MH", 0.6667, 42});
    addLine({"00100", "0101", 3, "EXC", "E", "EXCAVATOR", "HR", 0.0267, 95});
    addLine({"00100", "0101", 4, "PIPE8", "M", "8 IN PIPE", "LF", 1, 20});
    addLine({"00100", "0102", 1, "PIPE", "B", "8 IN PIPE LAID", "LF", 300, 75});
    addLine({"00100", "0102", 2, "LAB", "L", "LABOURER", "MH", 1, 42});
    addCrew("PIPE5", "PIPE CREW", {{"LAB", 5}, {"EXC", 1}});
  }

  void addCrew(const std::string& code, const std::string& descr,
               const std::vector<std::pair<std::string, double>>& members) {
    testing::addCrew(*k, code, descr, members);
  }

  CrewPlan plan(const std::string& item, double perShift, double hours, const std::string& lines = "",
                const std::string& crew = "PIPE5") {
    std::optional<CrewPlan> p = planCrew(*k, "00100", item, {crew, perShift, hours, lines});
    EXPECT_TRUE(p) << k->errors.text;
    return p ? *p : CrewPlan{};
  }
  void apply(const CrewPlan& p) {
    std::string why;
    EXPECT_TRUE(applyCrewPlans(*k, {p}, why)) << why;
  }

  // The lines of the main estimate as printed.
  std::vector<std::string> printed() {
    tp.printer.jobs.clear();
    k->SELESTNO = "00100";
    k->BNM.NAMNO = "00100";
    k->BNM.get(k->BNM.ESTNAMKY);
    for (RealVar* t : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *t = 0;
    ALESTR(*k);
    return testing::paperOf(tp.printer.jobs.at(0).bytes);
  }
  std::string printedLineOf(const std::string& descr) {
    for (const std::string& l : printed())
      if (l.find(descr) != std::string::npos) return l;
    return "";
  }
  // F8 on the first row of the items list of 00100 with the crew, units and
  // hours typed, then `last` on the Lines field and `escapes` more to leave
  // the window, then out to the menu.
  void productionFromList(const std::string& crew, const std::string& perShift, KeyCode last, int escapes = 0) {
    press({key::Enter, key::F8});
    type(crew);
    press({key::Enter});
    type(perShift);
    press({key::Enter, key::Enter, last});
    for (int i = 0; i < escapes; ++i) press({key::Esc});
    press({key::Esc});
    k->SELESTNO = "00100";
    estimates();
  }
  // The text of the innermost window's row at the last moment it showed `words`.
  std::string shownRow(const std::string& words, int row) const {
    for (auto it = moments.rbegin(); it != moments.rend(); ++it)
      for (int r = 1; r <= 25; ++r)
        if (it->screen.text(r, 1, 80).find(words) != std::string::npos) return it->trimmed(row, 3, 74);
    return "no moment showed " + words;
  }
  std::vector<uint8_t> fileBytes(const char* name) {
    k.reset();
    std::ifstream in(folder() / name, std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    reopen();
    return b;
  }
};

// count x hours a shift / units a shift, at full precision.
TEST(CrewQuantity, IsCountTimesHoursOverUnitsAtFullPrecision) {
  struct Case {
    double count, hours, perShift, itemQuantity, forTheItem;
  } cases[] = {
      {5, 8, 60, 1200, 800},   // not 0.6667 x 1,200 = 800.04
      {1, 8, 60, 1200, 160},
      {5, 8, 80, 1200, 600},
      {1, 8, 80, 1200, 120},
      {3, 10, 7, 700, 3000},   // 4.2857142857... a unit
      {0.5, 8, 3, 9, 12},      // half a member: a part-time foreman
      {2, 7.5, 0.25, 1, 60},   // a quarter unit a shift
  };
  for (const Case& c : cases) {
    const double q = ownedQuantity(c.count, c.hours, c.perShift);
    EXPECT_DOUBLE_EQ(q, c.count * c.hours / c.perShift);
    EXPECT_NEAR(q * c.itemQuantity, c.forTheItem, 1e-9) << c.count << " x " << c.hours << " / " << c.perShift;
  }
}

TEST(CrewLines, NamedLinesAreOrdersWithCommas) {
  struct Case {
    const char* text;
    std::vector<int> orders;
    bool bad;
  } cases[] = {{"", {}, false},          {"   ", {}, false},       {"2,3", {2, 3}, false},
               {" 2 , 5,999", {2, 5, 999}, false}, {"2,,3", {}, true}, {"0", {}, true},
               {"1000", {}, true},       {"2,2", {}, true},        {"2;3", {}, true},
               {"-1", {}, true},         {"3,", {}, true}};
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(namedLines(c.text, problem), c.orders) << c.text;
    EXPECT_EQ(!problem.empty(), c.bad) << c.text << ": " << problem;
  }
}

TEST_F(Crews, TheWorkedExampleAtSixtyAndThenEightyFeetAShift) {
  const CrewPlan at60 = plan("0101", 60, 8);
  ASSERT_EQ(at60.refusal, "");
  EXPECT_EQ(at60.summary(),
            "crew PIPE5 = 5 LAB + 1 EXC, crew hour 378.50, 60 LF a shift x 8 h, 20.0 shifts, 800.00 MH, "
            "cost 50.47 per LF");
  ASSERT_EQ(at60.lines.size(), 2u);  // the pipe itself is not the crew's
  EXPECT_EQ(at60.changedLines(), 2);
  apply(at60);

  // L 800.00 MH = 33,600.00 and E 160.00 HR = 15,200.00 before burdens.
  const std::vector<Line> lines = storedLinesOf("00100");
  EXPECT_DOUBLE_EQ(lines[1].qty, 5.0 * 8 / 60);
  EXPECT_DOUBLE_EQ(lines[2].qty, 1.0 * 8 / 60);
  EXPECT_EQ(std::llround(1200 * lines[1].qty * 42 * 100), 3360000);
  EXPECT_EQ(std::llround(1200 * lines[2].qty * 95 * 100), 1520000);
  EXPECT_EQ(lines[3], (Line{"00100", "0101", 4, "PIPE8", "M", "8 IN PIPE", "LF", 1, 20}));
  // The main estimate prints the labour hours as 800.00, not 800.04.
  EXPECT_NE(printedLineOf("LABOURER").find("800.00"), std::string::npos) << printedLineOf("LABOURER");
  EXPECT_NE(printedLineOf("EXCAVATOR").find("160.00"), std::string::npos) << printedLineOf("EXCAVATOR");

  const CrewPlan at80 = plan("0101", 80, 8);
  EXPECT_EQ(at80.summary(),
            "crew PIPE5 = 5 LAB + 1 EXC, crew hour 378.50, 80 LF a shift x 8 h, 15.0 shifts, 600.00 MH, "
            "cost 37.85 per LF");
  EXPECT_EQ(std::llround((at80.costBefore - at80.costAfter) * 100), 1220000);  // 12,200.00 less
  apply(at80);
  EXPECT_NE(printedLineOf("LABOURER").find("600.00"), std::string::npos);
  EXPECT_NE(printedLineOf("EXCAVATOR").find("120.00"), std::string::npos);
}

// The lines a production names are the crew's, and no others; a named line
// must be one of its members'.
TEST_F(Crews, NamedLinesAloneAreOwnedAndEveryOtherLineIsUntouched) {
  const std::vector<Line> before = storedLinesOf("00100");
  const CrewPlan p = plan("0101", 60, 8, "3");
  ASSERT_EQ(p.refusal, "");
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_EQ(p.lines[0].order, 3);
  apply(p);
  std::vector<Line> after = storedLinesOf("00100");
  ASSERT_EQ(after.size(), before.size());
  after[2].qty = before[2].qty;
  EXPECT_EQ(after, before) << "only line 3 of item 0101 changed";
  ASSERT_TRUE(storedProduction(*k, "00100", "0101"));
  EXPECT_EQ(storedProduction(*k, "00100", "0101")->lines, "3");

  struct Refused {
    std::string item, lines, crew;
    double perShift, hours;
    std::string refusal;
  } refused[] = {
      {"0101", "4", "PIPE5", 60, 8, "LINE 4 (PIPE8) IS NOT IN CREW PIPE5"},
      {"0101", "1", "PIPE5", 60, 8, "ITEM 0101 HAS NO COST LINE 1"},
      {"0101", "9", "PIPE5", 60, 8, "ITEM 0101 HAS NO COST LINE 9"},
      {"0101", "", "NONE", 60, 8, "NO CREW NONE"},
      {"0199", "", "PIPE5", 60, 8, "ESTIMATE 00100 HAS NO ITEM 0199"},
      {"0101", "", "PIPE5", 0, 8, "UNITS A SHIFT MUST BE MORE THAN 0"},
      {"0101", "", "PIPE5", NAN, 8, "UNITS A SHIFT MUST BE MORE THAN 0"},
      {"0101", "", "PIPE5", 60, 25, "HOURS A SHIFT MUST BE MORE THAN 0, AT MOST 24"},
      {"0101", "", "PIPE5", 60, -8, "HOURS A SHIFT MUST BE MORE THAN 0, AT MOST 24"},
      {"0101", "", "BROKEN", 60, 8, "MEMBER LAB OF CREW BROKEN NEEDS A COUNT ABOVE 0, BELOW 1000"},
      {"0101", "", "EMPTY", 60, 8, "CREW EMPTY HAS NO MEMBERS"},
  };
  addCrew("BROKEN", "A COUNT NO FORM GIVES", {{"EXC", 1}, {"LAB", NAN}});
  addCrew("EMPTY", "NOBODY", {});
  const std::vector<Line> kept = storedLinesOf("00100");
  for (const Refused& r : refused) {
    const CrewPlan x = plan(r.item, r.perShift, r.hours, r.lines, r.crew);
    EXPECT_EQ(x.refusal, r.refusal) << r.item << " " << r.lines;
    std::string why;
    EXPECT_FALSE(applyCrewPlans(*k, {x}, why));
    EXPECT_NE(why, "");
  }
  EXPECT_EQ(storedLinesOf("00100"), kept);
}

// An owned line's quantity must be one its field holds (at most 999999.9999)
// and a count one the member form takes: else the plan is refused and not a
// byte of either file changes.
TEST_F(Crews, AQuantityOrCountOutOfRangeRefusesThePlanAndWritesNothing) {
  addCrew("HUGE", "A COUNT NO FORM GIVES", {{"LAB", 1e308}});
  addCrew("BIG", "THE LARGEST COUNT", {{"LAB", 999.99}});
  const std::vector<uint8_t> items = fileBytes("ESTIMATE.DAT"), production = fileBytes("PRODUCTN.DAT");
  struct Case {
    const char* crew;
    double perShift, hours;
    const char* refusal;
  } cases[] = {
      {"PIPE5", 1e-320, 24, "LINE 2 (LAB): A QUANTITY TOO LARGE FOR THE LINE"},  // 5 x 24 / 1e-320: inf
      {"PIPE5", 0.00004, 8, "LINE 2 (LAB): A QUANTITY TOO LARGE FOR THE LINE"},  // 1,000,000
      {"PIPE5", 0.00004, 1, ""},  // 125,000 fits
      {"BIG", 1e-3, 24, "LINE 2 (LAB): A QUANTITY TOO LARGE FOR THE LINE"},
      {"HUGE", 60, 24, "MEMBER LAB OF CREW HUGE NEEDS A COUNT ABOVE 0, BELOW 1000"},
      {"PIPE5", 0.00005, 8, ""},  // 800,000 a foot: as large as the line holds
  };
  for (const Case& c : cases) {
    const CrewPlan p = plan("0101", c.perShift, c.hours, "", c.crew);
    EXPECT_EQ(p.refusal, c.refusal) << c.crew << " " << c.perShift << " x " << c.hours;
    if (p.refusal.empty()) continue;
    std::string why;
    EXPECT_FALSE(applyCrewPlans(*k, {p}, why));
  }
  EXPECT_EQ(fileBytes("ESTIMATE.DAT"), items);
  EXPECT_EQ(fileBytes("PRODUCTN.DAT"), production);
}

// A list of lines is kept whole or refused: cut to its field it would name
// other lines the next time it is applied.
TEST_F(Crews, LinesNamedThatDoNotFitTheProductionAreRefused) {
  const std::string fits = "2,3", tooLong = "101,102,103,104,105,106,107,108,109,110,2";  // 41 characters
  EXPECT_EQ(plan("0101", 60, 8, fits).refusal, "");
  EXPECT_EQ(plan("0101", 60, 8, tooLong).refusal, "LINES: MORE THAN 40 CHARACTERS WITH THE COMMAS");
  // Blanks typed about the commas are not kept, so they do not count.
  EXPECT_EQ(plan("0101", 60, 8, "2 ,                                      3").refusal, "");

  CrewPlan forged = plan("0101", 60, 8, fits);
  forged.production.lines = tooLong;
  const std::vector<uint8_t> production = fileBytes("PRODUCTN.DAT");
  std::string why;
  EXPECT_FALSE(applyCrewPlans(*k, {forged}, why));
  EXPECT_EQ(why, "item 0101: the lines named do not fit");
  EXPECT_EQ(fileBytes("PRODUCTN.DAT"), production);
}

// A member owns one line: with two lines of its master the crew owns the
// first and leaves the other as it was, so the summary's hours are the
// hours written; naming both is refused.
TEST_F(Crews, AMemberWithTwoLinesOwnsTheFirstAndTheSummaryAgreesWithTheWrites) {
  addLine({"00100", "0101", 5, "LAB", "L", "LABOURER CLEANUP", "MH", 0.01, 42});
  const CrewPlan p = plan("0101", 60, 8);
  ASSERT_EQ(p.refusal, "");
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0].order, 2);
  EXPECT_EQ(p.lines[1].order, 3);
  ASSERT_EQ(p.notes.size(), 1u);
  EXPECT_EQ(p.notes[0].text(), "LINE 5 LEFT ALONE: LINE 2 IS THIS MEMBER'S");
  EXPECT_DOUBLE_EQ(p.labourHours, 800);
  productionFromList("PIPE5", "60", key::Esc, 3);  // F8 says it under the owned lines
  EXPECT_EQ(shownRow("PRODUCTION  No.", 17), "LAB     LINE 5 LEFT ALONE: LINE 2 IS THIS MEMBER'S");
  apply(p);
  const std::vector<Line> lines = storedLinesOf("00100");
  double crewLabourHours = 0;
  for (const Line& l : lines)
    if (l.item == "0101" && l.type == "L" && l.ord != 5) crewLabourHours += 1200 * l.qty;
  EXPECT_NEAR(crewLabourHours, p.labourHours, 1e-9);
  EXPECT_EQ(lines[4], (Line{"00100", "0101", 5, "LAB", "L", "LABOURER CLEANUP", "MH", 0.01, 42}));

  EXPECT_EQ(plan("0101", 60, 8, "2,5").refusal, "LINES 2 AND 5 ARE BOTH LAB: NAME ONE");
  // Named, the other line is the crew's instead.
  const CrewPlan other = plan("0101", 60, 8, "5,3");
  ASSERT_EQ(other.refusal, "");
  ASSERT_EQ(other.lines.size(), 2u);
  EXPECT_EQ(other.lines[0].order, 5);
  EXPECT_TRUE(other.notes.empty());
  // A member whose line is not named is said so; one the item has no line
  // of at all, as before.
  const CrewPlan named = plan("0101", 60, 8, "3");
  ASSERT_EQ(named.notes.size(), 1u);
  EXPECT_EQ(named.notes[0].text(), "LINE 2 IS NOT AMONG THE LINES NAMED");
  EXPECT_EQ(plan("0102", 30, 10).notes.at(0).text(), "THE ITEM HAS NO LINE OF THIS MEMBER");
}

// More rows than the window has room for: the last says how many are not shown.
TEST_F(Crews, F8CountsTheRowsItHasNoRoomFor) {
  for (int order = 5; order <= 9; ++order)
    addLine({"00100", "0101", order, "LAB", "L", "LABOURER", "MH", 0.01, 42});
  productionFromList("PIPE5", "60", key::Esc, 3);
  EXPECT_EQ(shownRow("PRODUCTION  No.", 19), "LAB     LINE 7 LEFT ALONE: LINE 2 IS THIS MEMBER'S");
  EXPECT_EQ(shownRow("PRODUCTION  No.", 20), "AND 2 MORE ROWS NOT SHOWN: THE COSTS BELOW COUNT EVERY OWNED LINE");
}

TEST_F(Crews, TheSameInputsTwiceWriteNothingTheSecondTime) {
  apply(plan("0101", 60, 8));
  const std::vector<uint8_t> items = fileBytes("ESTIMATE.DAT"), production = fileBytes("PRODUCTN.DAT");
  const size_t history = std::filesystem::file_size(folder() / "KOSTRA.HIS");
  const CrewPlan again = plan("0101", 60, 8);
  EXPECT_EQ(again.changedLines(), 0);
  EXPECT_FALSE(again.writesAnything());
  apply(again);
  EXPECT_EQ(fileBytes("ESTIMATE.DAT"), items);
  EXPECT_EQ(fileBytes("PRODUCTN.DAT"), production);
  EXPECT_EQ(std::filesystem::file_size(folder() / "KOSTRA.HIS"), history) << "no batch in the history";
}

// A changed crew applied again to every item it produces, with each item's
// own production; an item whose line changed since is refused with all.
TEST_F(Crews, AChangedCrewReachesEveryItemItProduces) {
  apply(plan("0101", 60, 8));
  apply(plan("0102", 30, 10));
  k->CRM.clear();
  k->CRM.CREW = "PIPE5";
  k->CRM.MASTER = "LAB";
  k->CRM.get(k->CRM.CRMKY);
  k->CRM.COUNT = 6;
  k->CRM.put();
  ASSERT_TRUE(k->errors.ok());

  // The production of an item deleted since is passed over.
  k->PRD.clear();
  k->PRD.ESTNO = "00100";
  k->PRD.ITEM = "0199";
  k->PRD.CREW = "PIPE5";
  k->PRD.PERSHIFT = 10;
  k->PRD.HOURS = 8;
  testing::added(*k, k->PRD);

  std::optional<std::vector<CrewPlan>> plans = planCrewForItems(*k, "00100", "pipe5");
  ASSERT_TRUE(plans);
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].changedLines(), 1);
  EXPECT_EQ((*plans)[1].changedLines(), 1);

  // Another hand changes an owned line in between: nothing is written.
  k->EST.clear();
  k->EST.ESTNO = "00100";
  k->EST.ESTITM = "0102";
  k->EST.ESTORD = 2;
  k->EST.get(k->EST.ESTKY);
  k->EST.ESTQTY = 2;
  k->EST.put();
  const std::vector<Line> kept = storedLinesOf("00100");
  std::string why;
  EXPECT_FALSE(applyCrewPlans(*k, *plans, why));
  EXPECT_EQ(why, "item 0102 changed since the quantities were worked out");
  EXPECT_EQ(storedLinesOf("00100"), kept);

  plans = planCrewForItems(*k, "00100", "PIPE5");
  ASSERT_TRUE(plans);
  EXPECT_TRUE(applyCrewPlans(*k, *plans, why)) << why;
  const std::vector<Line> now = storedLinesOf("00100");
  EXPECT_DOUBLE_EQ(now[1].qty, 6.0 * 8 / 60);
  EXPECT_DOUBLE_EQ(now[5].qty, 6.0 * 10 / 30);
}

// F8 on an item: the summary and the owned lines' quantities show as they
// are typed; Enter on the last field writes them, Esc back out writes nothing.
TEST_F(Crews, F8OnAnItemShowsTheProductionAndEnterWritesIt) {
  const std::vector<uint8_t> untouched = fileBytes("ESTIMATE.DAT");
  productionFromList("pipe5", "60", key::Esc, 3);  // Lines back to the first point
  EXPECT_EQ(shownRow("PRODUCTION  No.", 10), "crew PIPE5 = 5 LAB + 1 EXC, crew hour 378.50, 60 LF a shift x 8 h, 20.0");
  EXPECT_EQ(shownRow("PRODUCTION  No.", 11), "shifts, 800.00 MH, cost 50.47 per LF");
  EXPECT_EQ(shownRow("PRODUCTION  No.", 15), "0101    2  LAB     L       0.666700       0.666667            -1.68");
  EXPECT_EQ(shownRow("PRODUCTION  No.", 16), "0101    3  EXC     E       0.026700       0.133333         12156.20");
  EXPECT_EQ(shownRow("PRODUCTION  No.", 17), "");
  EXPECT_EQ(fileBytes("ESTIMATE.DAT"), untouched);
  EXPECT_FALSE(storedProduction(*k, "00100", "0101"));

  moments.clear();
  productionFromList("PIPE5", "80", key::Enter);
  const std::vector<Line> lines = storedLinesOf("00100");
  EXPECT_DOUBLE_EQ(lines[1].qty, 0.5);
  EXPECT_DOUBLE_EQ(lines[2].qty, 0.1);
  EXPECT_DOUBLE_EQ(lines[3].qty, 1);
  const std::optional<ProductionAsked> stored = storedProduction(*k, "00100", "0101");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->crew, "PIPE5 ");
  EXPECT_EQ(stored->perShift, 80);
  EXPECT_EQ(stored->hours, 8);

  // Opened again, the window shows the stored production.
  moments.clear();
  press({key::Enter, key::F8, key::Esc, key::Esc});
  estimates();
  EXPECT_EQ(shownRow("PRODUCTION  No.", 5), "Crew           PIPE5");
  EXPECT_EQ(shownRow("PRODUCTION  No.", 3), "EVERY OWNED LINE HAS THIS QUANTITY");
}

TEST_F(Crews, AProductionThatCannotBeAppliedSaysWhyAndWritesNothing) {
  const std::vector<uint8_t> untouched = fileBytes("ESTIMATE.DAT");
  const int beepsBefore = beeps();
  productionFromList("NOSUCH", "60", key::Enter, 1);  // refused: back on the crew
  EXPECT_EQ(shownRow("PRODUCTION  No.", 3), "NO CREW NOSUCH");
  EXPECT_GT(beeps(), beepsBefore);
  EXPECT_EQ(fileBytes("ESTIMATE.DAT"), untouched);
}

// In a read-only folder the write is refused in the window, as every write
// there, not in a stop box.
TEST_F(Crews, AProductionInAReadOnlyFolderIsRefusedInTheWindow) {
  const std::vector<uint8_t> untouched = fileBytes("ESTIMATE.DAT");
  k->folderLock.openReadOnly();
  productionFromList("PIPE5", "80", key::Enter, 1);  // refused: back on the crew
  EXPECT_EQ(shownRow("PRODUCTION  No.", 3), "ESTIMATE: READ-ONLY FOLDER");
  EXPECT_EQ(fileBytes("ESTIMATE.DAT"), untouched);
}

// A line changed by another hand while the change list is shown: Enter
// writes nothing and the reason shows under the list.
TEST_F(Crews, ALineChangedWhileTheChangeListIsShownIsSaidAndNothingWritten) {
  apply(plan("0101", 60, 8));
  k->CRM.clear();
  k->CRM.CREW = "PIPE5";
  k->CRM.MASTER = "LAB";
  k->CRM.get(k->CRM.CRMKY);
  k->CRM.COUNT = 6;
  k->CRM.put();
  const std::vector<Line> before = [&] {
    std::vector<Line> l = storedLinesOf("00100");
    l[1].qty = 0.5;
    return l;
  }();
  // Watched from here: the read above started a new run.
  bool changed = false;
  keys().beforeRead = [&] {
    remember();
    if (changed || moments.back().trimmed(2, 3, 14) != "CREW PIPE5   N") return;
    changed = true;
    k->EST.clear();
    k->EST.ESTNO = "00100";
    k->EST.ESTITM = "0101";
    k->EST.ESTORD = 2;
    k->EST.get(k->EST.ESTKY);
    k->EST.ESTQTY = 0.5;
    k->EST.put();
  };
  k->CRW.clear();
  k->CRW.CODE = "PIPE5";
  k->CRW.get(k->CRW.CRWKY);
  press({key::F8, key::Enter, key::Enter, key::Esc});
  k->REQUEST = 0;
  SHOWCREWMEM(*k);
  ASSERT_TRUE(changed);
  const std::string underTheList = moments.back().screen.text(25, 1, 80);
  EXPECT_NE(underTheList.find("item 0101 changed since the quantities were worked out"), std::string::npos)
      << underTheList;
  EXPECT_EQ(storedLinesOf("00100"), before);
}

// F8 in the crew's members list: the estimate chosen, the change list of
// every item the crew produces shown first; Esc writes nothing, Enter all.
TEST_F(Crews, F8InTheMembersAppliesTheChangedCrewAfterItsChangeList) {
  apply(plan("0101", 60, 8));
  apply(plan("0102", 30, 10));
  k->CRW.clear();
  k->CRW.CODE = "PIPE5";
  k->CRW.get(k->CRW.CRWKY);
  // LAB (the second member) from 5 to 6, then F8, the estimate, the list.
  auto run = [&](KeyCode decision) {
    k->CRW.clear();
    k->CRW.CODE = "PIPE5";
    k->CRW.get(k->CRW.CRWKY);
    press({key::F8, key::Enter, decision, key::Esc});
    k->REQUEST = 0;
    SHOWCREWMEM(*k);
  };
  k->CRM.clear();
  k->CRM.CREW = "PIPE5";
  k->CRM.MASTER = "LAB";
  k->CRM.get(k->CRM.CRMKY);
  k->CRM.COUNT = 6;
  k->CRM.put();
  const std::vector<Line> before = storedLinesOf("00100");
  run(key::Esc);
  EXPECT_EQ(shownRow("CREW PIPE5   No.", 6), "0101    2  LAB     L       0.666667       0.800000          6720.00");
  EXPECT_EQ(shownRow("CREW PIPE5   No.", 7), "0102    2  LAB     L       1.666667       2.000000          4200.00");
  EXPECT_EQ(shownRow("CREW PIPE5   No.", 8), "0102       EXC     THE ITEM HAS NO LINE OF THIS MEMBER");
  EXPECT_EQ(storedLinesOf("00100"), before);
  run(key::Enter);
  const std::vector<Line> after = storedLinesOf("00100");
  EXPECT_DOUBLE_EQ(after[1].qty, 0.8);
  EXPECT_DOUBLE_EQ(after[5].qty, 2);
}

// An estimate whose items have no production prints byte for byte as it
// did before the crew files existed, also with crews in the folder.
TEST_F(Crews, AnEstimateWithoutProductionPrintsAsBefore) {
  const std::vector<std::string> before = printed();
  const std::string bytes = tp.printer.jobs.at(0).bytes;
  addCrew("EMPTY", "NO MEMBERS", {});
  apply(plan("0102", 30, 10));  // a production only of another item...
  k->PRD.clear();
  k->PRD.ESTNO = "00100";
  k->PRD.ITEM = "0102";
  k->PRD.get(k->PRD.PRDKY);
  k->PRD.remove();
  k->EST.clear();
  k->EST.ESTNO = "00100";
  k->EST.ESTITM = "0102";
  k->EST.ESTORD = 2;
  k->EST.get(k->EST.ESTKY);
  k->EST.ESTQTY = 1;  // ...taken back by hand
  k->EST.put();
  printed();
  EXPECT_EQ(tp.printer.jobs.at(0).bytes, bytes);
}

}  // namespace
}  // namespace kostra
