/*
 * Drives the listings menu with a scripted keyboard and checks what reaches the captured printer.
 * Keys are queued first, then LISTMENU runs until the script leaves the menu, and only then are
 * the job names and their bytes compared. The fixture stores one master record of type B and one
 * of type E, so a listing by type can be told from a full one by the numbers it contains.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/menus/listings_menu.h"
#include "support/app_fixture.h"

namespace kostra {
namespace {

using testing::AppFixture;

class ListingsMenu : public AppFixture {
 protected:
  ListingsMenu() {
    openFiles();
    addMaster("A1", "B");
    addMaster("A2", "E");
  }
  void addMaster(const char* number, const char* type) {
    k->BDM.clear();
    k->BDM.MASTER = number;
    k->BDM.MTYPE = type;
    k->BDM.MDESCR = "Item";
    k->BDM.add();
    ASSERT_TRUE(k->errors.ok());
  }
  std::vector<std::string> printed() const {
    std::vector<std::string> names;
    for (const auto& job : tp.printer.jobs) names.push_back(job.reportName);
    return names;
  }
};

TEST_F(ListingsMenu, EachChoicePrintsItsListingAndTheMenuComesBack) {
  const KeyCode pause = ScriptedKeyboard::Pause;  // while each listing prints
  keys().push({'1', key::Enter, pause, '2', key::Enter, pause, '4', key::Enter, pause, '5', key::Enter, pause,
               '6', key::Enter});
  LISTMENU(*k);
  EXPECT_EQ(printed(), (std::vector<std::string>{"NAMLST", "FMASLST", "CODLST", "CUSTRPT"}));
  EXPECT_EQ(keys().left(), 0u);
}

TEST_F(ListingsMenu, TheTypeChoiceStartsOnTheLastTypeAndPrintsAtOnce) {
  k->LSTTYPE = "E";
  // Enter at once takes the letter the choice started on; then 'b' and Enter.
  const KeyCode pause = ScriptedKeyboard::Pause;
  // The typed letter is lower case, while LSTTYPE is expected to hold "B".
  keys().push({'3', key::Enter, key::Enter, pause, '3', key::Enter, 'b', key::Enter, pause, key::Esc});
  LISTMENU(*k);
  EXPECT_EQ(printed(), (std::vector<std::string>{"PTMASLST", "PTMASLST"}));
  EXPECT_EQ(k->LSTTYPE.text(), "B");
  ASSERT_EQ(tp.printer.jobs.size(), 2u);
  EXPECT_NE(tp.printer.jobs[0].bytes.find("A2"), std::string::npos);
  EXPECT_EQ(tp.printer.jobs[0].bytes.find("A1"), std::string::npos);
  EXPECT_NE(tp.printer.jobs[1].bytes.find("A1"), std::string::npos);
  EXPECT_EQ(tp.printer.jobs[1].bytes.find("A2"), std::string::npos);
}

TEST_F(ListingsMenu, EscOnTheTypeChoicePrintsNothingAndReturnsToTheMenu) {
  bool menuBack = false;
  // Overwritten before each read, so after the run it tells what was on the screen at the last
  // one, the Esc that leaves the menu.
  keys().beforeRead = [&] { menuBack = shows("FILE LISTINGS") && !shows("MASTER FILE LIST BY TYPE"); };
  keys().push({'3', key::Enter, key::Esc, key::Esc});
  LISTMENU(*k);
  EXPECT_TRUE(printed().empty());
  EXPECT_TRUE(menuBack);
  EXPECT_EQ(keys().left(), 0u);
}

}  // namespace
}  // namespace kostra
