// F7 in the balanced bid window: the mark-up from an owner's past lettings,
// its table with the suggested mark-up on the bar, taken into the mark-up
// field with Enter; too few trusted lettings suggest nothing.

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "estimates/seal_file.h"
#include "support/records.h"
#include "support/totals_examples.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Moment;
using testing::Shown;

constexpr int TableRow = 7, MessageRow = 22;

class WinHistoryWindow : public EstimateTest {
 protected:
  WinHistoryWindow() {
    testing::addTotalsExamples(*k);
    k->SELESTNO = "00100";
  }

  // A letting of the owner recorded from a seal file of its own: a cost of
  // 1,000.00 and the lowest competitor at r times it.
  void addLetting(int n, const std::string& owner, double r) {
    const std::string number = "L" + std::to_string(100 + n), seal = "SEAL-" + number + "-1.txt";
    const std::string text = "KOSTRA SEAL 1\nestimate " + number + "\n";
    std::ofstream(folder() / seal, std::ios::binary) << text;
    k->RES.clear();
    k->RES.ESTNO = number;
    k->RES.LETDATE = "2026-01-15";
    k->RES.OWNER = owner;
    k->RES.BID = 99999;
    k->RES.COST = 1000;
    k->RES.SEAL = seal;
    k->RES.SEALHASH = sha256(text);
    k->RES.COMPETITORS = 1;
    k->RES.LOWBID = std::round(1000 * r * 100) / 100;
    testing::added(*k, k->RES);
    k->CMP.clear();
    k->CMP.ESTNO = number;
    k->CMP.SEQ = 1;
    k->CMP.AMOUNT = std::round(1000 * r * 100) / 100;
    testing::added(*k, k->CMP);
  }
  void addWorkedExample() {
    const double r[] = {1.04, 1.07, 1.09, 1.10, 1.12, 1.13, 1.15, 1.18, 1.21, 1.25};
    for (int i = 0; i < 10; ++i) addLetting(i, "COUNTY", r[i]);
    addLetting(20, "CITY", 2.0);  // another owner's
  }
  // The F7 window from the items list of 00100, the owner typed, then `more`.
  void winHistory(const std::string& owner, std::initializer_list<KeyCode> more) {
    press({key::Enter, key::F7, key::F7});
    type(owner);
    press({key::Enter});
    press(more);
    press({key::Esc, key::Esc, key::CtrlEsc});
    estimates();
  }
  // The last moment the win history window waited (it lies over the balanced bid, titled in row 2).
  const Moment& table() const {
    for (auto it = moments.rbegin(); it != moments.rend(); ++it)
      if (it->trimmed(2, 52, 24) == "MARK-UP FROM WIN HISTORY") return *it;
    throw std::runtime_error("the win history window never waited");
  }
};

TEST_F(WinHistoryWindow, TheTableMarksTheLargestExpectedNetAndEnterTakesItsMarkUp) {
  addWorkedExample();
  winHistory("county", {key::Enter});
  const Moment& t = table();
  EXPECT_EQ(t.words(4, 42, 30), "10 LETTINGS");
  EXPECT_EQ(t.words(6, 2, 76), "MARK-UP   P(WIN)              NET     EXPECTED NET");
  EXPECT_EQ(t.words(TableRow, 2, 20), "0.00 %   1.000");
  EXPECT_EQ(t.words(TableRow + 3, 2, 20), "6.00 %   0.900");
  EXPECT_EQ(t.words(TableRow + 5, 2, 20), "10.00 %   0.600");  // 1.10 is a tie, and a tie loses
  EXPECT_NE(t.text(TableRow + 4, 2, 76).find("<- SUGGESTED"), std::string::npos) << t.text(TableRow + 4, 2, 76);
  EXPECT_NE(t.text(19, 2, 76).find("competitors bid as they did"), std::string::npos) << t.text(19, 2, 76);
  // Enter on the bar: 8 % in the balanced bid's mark-up field, nothing written.
  const Moment& bid = lastOf(Shown::Totals);
  EXPECT_EQ(bid.trimmed(2, 65, 12), "BALANCED BID");
  EXPECT_EQ(bid.words(4, 11, 9), "0.0800");
  EXPECT_EQ(bid.words(21, 2, 76), "MARK-UP 8.00 % FROM THE WIN HISTORY: ENTER ON THE ITEMS SETS THE PRICES");
}

TEST_F(WinHistoryWindow, FewerThanEightTrustedLettingsSuggestNothing) {
  addWorkedExample();
  // Three seals changed since their results were recorded: seven are left.
  for (int n : {0, 1, 2}) std::ofstream(folder() / ("SEAL-L10" + std::to_string(n) + "-1.txt"), std::ios::app) << "x\n";
  winHistory("COUNTY", {key::Enter});
  const Moment& t = table();
  EXPECT_EQ(t.words(4, 42, 30), "7 LETTINGS, 3 LEFT OUT");
  EXPECT_EQ(t.words(MessageRow, 2, 76),
            "NOT ENOUGH RESULTS (AT LEAST 8 ARE NEEDED): NOTHING IS SUGGESTED");
  EXPECT_EQ(t.trimmed(TableRow, 2, 76), "");
  // Enter again changes nothing: the mark-up stays the estimate's own.
  EXPECT_EQ(lastOf(Shown::Totals).words(4, 11, 9), "1.3121");
}

// The owner field upper-cases as it is typed, accented letters too: the
// lettings are matched as the owners' key compares them.
TEST_F(WinHistoryWindow, AnOwnerWithAnAccentedLetterIsFoundHowEverItIsTyped) {
  const double r[] = {1.04, 1.07, 1.09, 1.10, 1.12, 1.13, 1.15, 1.18};
  for (int i = 0; i < 8; ++i) addLetting(i, "Br\x81" "cke", r[i]);  // ü in the PC character set
  winHistory("br\x81" "cke", {key::Enter});
  const Moment& t = table();
  EXPECT_EQ(t.words(4, 10, 30), "BR\x9a" "CKE");  // Ü
  EXPECT_EQ(t.words(4, 42, 30), "8 LETTINGS");
  EXPECT_EQ(t.words(TableRow + 4, 2, 20), "8.00 %   0.750");
}

}  // namespace
}  // namespace kostra
