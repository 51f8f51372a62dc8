/*
 * Runs the estimate report menu from a scripted keyboard and checks the printed jobs and the
 * selections left behind in the program's fields. The fixture stores one estimate with two lines,
 * one company and one customer, so Enter in a list has a single record to take. Several tests hook
 * beforeRead to note what the screen shows as each key is fetched, and pick the moment of interest
 * by its position in the script. The wording of the notice shown after printing is tested apart,
 * without the fixture.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/menus/printout.h"
#include "reports/menus/report_menu.h"
#include "support/app_fixture.h"

namespace kostra {
namespace {

using testing::AppFixture;

constexpr KeyCode Pause = ScriptedKeyboard::Pause;

class ReportMenu : public AppFixture {
 protected:
  ReportMenu() {
    openFiles();
    k->BNM.clear();
    k->BNM.NAMNO = "00100";
    k->BNM.NAMDSC = "School gym";
    k->BNM.add();
    // A bid line of quantity 2 and under it an M line of 3 at 10. The type total test below relies
    // on these numbers.
    addLine("1", 1, "B", 2, 100);
    addLine("1", 2, "M", 3, 10);
    k->COD.clear();
    k->COD.CONOBR = "01";
    k->COD.CONAM = "Acme Builders";
    k->COD.add();
    k->CUS.clear();
    k->CUS.CUSTNO = "C1";
    k->CUS.CUSTNAM = "City of Springfield";
    k->CUS.add();
    // EXPECT and not ASSERT, because a fatal assertion returns from its function with a value,
    // which a constructor does not allow.
    EXPECT_TRUE(k->errors.ok());
  }
  void addLine(const char* item, int order, const char* type, double qty, double amount) {
    k->EST.clear();
    k->EST.ESTNO = "00100";
    k->EST.ESTITM = item;
    k->EST.ESTORD = order;
    k->EST.ESTYPE = type;
    k->EST.ESTDESCR = "Line";
    k->EST.ESTQTY = qty;
    k->EST.ESTAMT = amount;
    k->EST.add();
  }
  std::vector<std::string> printed() const {
    std::vector<std::string> names;
    for (const auto& job : tp.printer.jobs) names.push_back(job.reportName);
    return names;
  }
  bool menuShowing() const { return shows("E S T I M A T E    R E P O R T S"); }
};

// After a report the menu says where it went; a failure the error log could
// not take (a read-only folder) is said with its cause and a destination
// elsewhere, on the one row.
TEST(PrintoutNotice, SaysTheCauseWhereTheErrorLogCannotTakeIt) {
  auto failed = [](std::string unlogged, bool stopped = false) {
    PrintOutcome o;
    o.failed = true;
    o.stopped = stopped;
    o.unlogged = std::move(unlogged);
    return o;
  };
  // Longer than any room left on the row, so the notice has to cut it. "PRINTING FAILED: " takes
  // 17 characters and the advice at the end 28, which leaves 78 - 17 - 28 = 33 for the cause.
  const std::string longCause(120, 'x');
  // Of a message with a colon only the part behind it is shown, without the action and the path; a
  // message without one is shown whole. An empty message means the log took the error, and the
  // notice points there.
  const struct {
    PrintOutcome outcome;
    std::string said;
  } cases[] = {
      {failed(""), "PRINTING FAILED: see KOSTRA.ERR"},
      {failed("cannot make the folder /media/backup/PRINTOUT: Read-only file system"),
       "PRINTING FAILED: Read-only file system; try KOSTRA_PRINTER=pdf:DIR"},
      {failed("cannot create PRINTOUT/a.pdf: Permission denied", true),
       "Stopped; PRINTING FAILED: Permission denied; try KOSTRA_PRINTER=pdf:DIR"},
      {failed("no printer command given"), "PRINTING FAILED: no printer command given; try KOSTRA_PRINTER=pdf:DIR"},
      {failed("printer: " + longCause),
       "PRINTING FAILED: " + longCause.substr(0, 78 - 17 - 28) + "; try KOSTRA_PRINTER=pdf:DIR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printoutNotice(c.outcome), c.said);
    EXPECT_LE(printoutNotice(c.outcome).size(), 78u);
  }
}

TEST_F(ReportMenu, EachPromptChoosesTheEstimateAndPrintsItsReport) {
  // Choice, Enter, Enter in the estimate list; the type prompts take the
  // highlighted type with Enter; the quote chooses company and customer too.
  keys().push({'1', key::Enter, key::Enter, Pause, '2', key::Enter, key::Enter, Pause,
               '3', key::Enter, key::Enter, key::Enter, Pause, '4', key::Enter, key::Enter, key::Enter, Pause,
               '5', key::Enter, key::Enter, Pause, '6', key::Enter, key::Enter, key::Enter, key::Enter, key::Enter,
               Pause, '7', key::Enter});
  SHOWRPMENU(*k);
  // The jobs come in the order of choices 1 to 6; choice 7 only leaves the menu. The three
  // selections checked next stay set after the menu has ended.
  EXPECT_EQ(printed(), (std::vector<std::string>{"ALESTR", "BDONLY", "CTYRPT", "ESTMLIST", "PRESTM", "QUOTE"}));
  EXPECT_EQ(k->SELESTNO.text(), "00100");
  EXPECT_EQ(k->SELCONO.text(), "01");
  EXPECT_EQ(k->SELCUSTNO.trimmed(), "C1");
  EXPECT_EQ(keys().left(), 0u);
}

TEST_F(ReportMenu, EscInAPromptsListPrintsNothingAndReturnsToTheMenu) {
  for (char choice = '1'; choice <= '6'; ++choice) {
    std::vector<bool> menuBack;
    keys().beforeRead = [&] { menuBack.push_back(menuShowing() && !shows("ESTIMATE NAMES")); };
    keys().push({choice, key::Enter, key::Esc, '7', key::Enter});
    SHOWRPMENU(*k);
    EXPECT_TRUE(printed().empty()) << choice;
    // Five keys make five reads, and the hook runs before each. Entry 3 belongs to the "7", the
    // first read after Esc, so the menu must be showing by then with the list gone.
    ASSERT_EQ(menuBack.size(), 5u) << choice;
    EXPECT_TRUE(menuBack[3]) << choice;
  }
}

TEST_F(ReportMenu, TheTypeChoiceStartsOnTheLastTypeChosen) {
  k->SELTYPE = "M";
  k->TYPAPPLIED = 99;
  // The third Enter accepts the highlighted type without a letter being typed, so the M in the
  // printout can only come from the preset SELTYPE.
  keys().push({'3', key::Enter, key::Enter, key::Enter, Pause, '7', key::Enter});
  SHOWRPMENU(*k);
  ASSERT_EQ(printed(), (std::vector<std::string>{"CTYRPT"}));
  EXPECT_EQ(k->SELTYPE.text(), "M");
  EXPECT_NE(tp.printer.jobs[0].bytes.find("BY M TYPE"), std::string::npos);
}

TEST_F(ReportMenu, EscOnTheTypeGoesBackToTheEstimateList) {
  std::vector<bool> listShown;
  keys().beforeRead = [&] { listShown.push_back(shows("ESTIMATE NAMES")); };
  // Reads counted from 0: choice, Enter, Enter in the list, Esc at the type, then the Enter at
  // index 4, which must find the list on the screen again. The script goes on to choose type L, so
  // going back has not ended the prompt.
  keys().push({'3', key::Enter, key::Enter, key::Esc, key::Enter, 'L', key::Enter, Pause, '7', key::Enter});
  SHOWRPMENU(*k);
  ASSERT_GE(listShown.size(), 5u);
  EXPECT_TRUE(listShown[4]);
  EXPECT_EQ(printed(), (std::vector<std::string>{"CTYRPT"}));
  EXPECT_EQ(k->SELTYPE.text(), "L");
}

TEST_F(ReportMenu, TheMainEstimatePromptClearsTheTypeTotals) {
  // A leftover that would show: if it were not cleared, the total would end at 1060.
  k->MTOTAL = 1000;
  keys().push({'1', key::Enter, key::Enter, Pause, '7', key::Enter});
  SHOWRPMENU(*k);
  // The report adds the estimate's M line (2 x 3 x 10.00) to a cleared total.
  EXPECT_DOUBLE_EQ(k->MTOTAL, 60.0);
}

}  // namespace
}  // namespace kostra
