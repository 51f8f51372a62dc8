// Repricing an estimate from the master file: F6 in the estimate items list,
// its change list, and what it writes. The totals are read back from the
// printed main estimate.

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "estimates/reprice.h"
#include "reports/procedures/main_estimate.h"
#include "support/printed_paper.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Line;
using testing::Moment;

class Reprice : public EstimateTest {
 protected:
  Reprice() {
    testing::Burdens b;
    b.direct[1] = 0.2;  // L
    b.direct[2] = 0.1;  // M
    testing::addName(*k, {"00100", "SCHOOL", "", b});
    addName("00200");
    addMaster("B1", "B", "Bid item", "LS", 1, 50);
    addMaster("L1", "L", "Labor", "HR", 1, 10);
    addMaster("M1", "M", "Material", "EA", 1, 2);
    addLine({"00100", "001", 1, "B1", "B", "Bid item", "LS", 10, 50});
    addLine({"00100", "001", 2, "M1", "M", "Material", "EA", 2, 2});
    addLine({"00100", "001", 3, "L1", "L", "Labor", "HR", 1, 10});
    addLine({"00100", "002", 1, "B1", "B", "Bid item", "LS", 5, 50});
    addLine({"00100", "002", 2, "M1", "M", "Material, own text", "BOX", 3, 2});
    addLine({"00100", "002", 3, "GONE", "M", "Its master deleted", "EA", 1, 7});
    addLine({"00100", "002", 4, "M1", "L", "Material as labor", "EA", 1, 2});
    addLine({"00200", "001", 1, "M1", "M", "Other estimate", "EA", 1, 2});
    // The price of M1 goes up after the lines were taken.
    k->BDM.MASTER = "M1";
    k->BDM.get(k->BDM.MASKY);
    k->BDM.MAMT = 2.5;
    k->BDM.put();
    k->SELESTNO = "00100";
  }

  // F6 in the items list of 00100 with the types typed over the cost types
  // it starts with (none: kept), then `decision` on the change list, then out to the menu.
  void repriceFromList(const std::string& types, KeyCode decision) {
    press({key::Enter, key::F6});
    if (!types.empty()) {
      press({key::CtrlHome});
      type(types);
    }
    press({key::Enter, decision, key::Esc});
    estimates();
  }
  const Moment& changeList() const {
    for (auto it = moments.rbegin(); it != moments.rend(); ++it)
      if (it->trimmed(2, 3, 11) == "REPRICE No.") return *it;
    throw std::runtime_error("no change list shown");
  }
  static std::vector<std::string> rows(const Moment& m) {
    std::vector<std::string> r;
    for (int i = 6; i <= 19; ++i)
      if (std::string t = m.trimmed(i, 3, 74); !t.empty()) r.push_back(t);
    return r;
  }
  // TOTAL ITEMS cost of the printed main estimate.
  double printedTotalCost(const std::string& estno) {
    tp.printer.jobs.clear();
    k->SELESTNO = estno;
    k->BNM.NAMNO = estno;
    k->BNM.get(k->BNM.ESTNAMKY);
    for (RealVar* t : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *t = 0;
    ALESTR(*k);
    k->SELESTNO = "00100";
    for (const std::string& l : testing::paperOf(tp.printer.jobs.at(0).bytes))
      if (l.find("* * *  TOTAL ITEMS") != std::string::npos) return std::stod(l.substr(82, 15));
    ADD_FAILURE() << "no TOTAL ITEMS printed";
    return 0;
  }
  std::vector<uint8_t> itemFileBytes() {
    k.reset();
    std::ifstream in(folder() / "ESTIMATE.DAT", std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    reopen();
    return b;
  }
  // The amounts of the stored lines, in key order.
  std::vector<double> amounts() {
    std::vector<double> r;
    for (const Line& l : storedLines()) r.push_back(l.amt);
    return r;
  }
};

TEST_F(Reprice, EveryCostTypeTakesTheRaisedAmountAndTheTotalRisesByTheListedSum) {
  const double before = printedTotalCost("00100");
  const std::vector<Line> was = storedLines();
  repriceFromList("", key::Enter);

  const Moment& list = changeList();
  EXPECT_EQ(list.trimmed(2, 62, 15), "TYPES ELMOS");
  const std::vector<std::string> shown = rows(list);
  // 10 x 2 x 2.20 = 44.00 becomes 10 x 2 x 2.75 = 55.00, and so on.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "001     2  M1      M        2.0000        2.5000           11.00",
                       "002     2  M1      M        2.0000        2.5000            8.25",
                       "002     3  GONE    M        7.0000  MASTER MISSING",
                       "002     4  M1      L        2.0000        2.5000            3.00",
                   }));
  double listed = 0;
  for (const std::string& r : shown)
    if (r.find("MASTER MISSING") == std::string::npos) listed += std::stod(r.substr(r.size() - 14));
  EXPECT_NE(list.trimmed(22, 3, 74).find("TOTAL COST"), std::string::npos);
  const double after = printedTotalCost("00100");
  EXPECT_EQ(std::llround((after - before) * 100), std::llround(listed * 100));
  EXPECT_EQ(std::llround((after - before) * 100), 2225);

  // Exactly those lines changed, and only their amounts.
  const std::vector<Line> now = storedLines();
  ASSERT_EQ(now.size(), was.size());
  for (size_t i = 0; i < now.size(); ++i) {
    Line expected = was[i];
    if (expected.estno == "00100" && expected.master == "M1") expected.amt = 2.5;
    EXPECT_EQ(now[i], expected);
  }
}

// Only the types chosen; Esc on the change list writes nothing at all.
TEST_F(Reprice, OnlyTheChosenTypesAndEscWritesNothing) {
  const std::vector<uint8_t> untouched = itemFileBytes();
  repriceFromList("", key::Esc);
  EXPECT_EQ(itemFileBytes(), untouched);

  moments.clear();
  repriceFromList("M", key::Enter);
  EXPECT_EQ(changeList().trimmed(2, 62, 15), "TYPES M");
  EXPECT_EQ(rows(changeList()).size(), 3u);  // the L line of M1 is not listed
  EXPECT_EQ(amounts(), (std::vector<double>{50, 2.5, 10, 50, 2.5, 7, 2, 2}));
}

// A bid line's amount is its unit price, set by hand here: F6 leaves it
// unless B is typed, and then the change list says it will be replaced.
TEST_F(Reprice, BidPricesAreRepricedOnlyWhenBIsTypedAndTheListSaysSo) {
  k->EST.clear();
  k->EST.ESTNO = "00100";
  k->EST.ESTITM = "001";
  k->EST.ESTORD = 1;
  k->EST.get(k->EST.ESTKY);
  k->EST.ESTAMT = 61.25;  // the master's is 50
  k->EST.put();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;

  repriceFromList("", key::Enter);
  for (const std::string& row : rows(changeList())) EXPECT_EQ(row.find("B1"), std::string::npos) << row;
  EXPECT_EQ(amounts(), (std::vector<double>{61.25, 2.5, 10, 50, 2.5, 7, 2.5, 2}));

  moments.clear();
  repriceFromList("B", key::Enter);
  EXPECT_EQ(changeList().trimmed(2, 62, 15), "TYPES B");
  EXPECT_EQ(rows(changeList()),
            (std::vector<std::string>{"TYPE B: BID PRICES SET BY HAND OR BY F7 WILL BE REPLACED",
                                      "001     1  B1      B       61.2500       50.0000         -112.50"}));
  EXPECT_EQ(amounts(), (std::vector<double>{50, 2.5, 10, 50, 2.5, 7, 2.5, 2}));
}

TEST_F(Reprice, TypesOtherThanTheSixAreRefusedWhereTyped) {
  press({key::Enter, key::F6, key::CtrlHome});
  type("MX");
  press({key::Enter, key::Esc, key::Esc});
  const int beepsBefore = beeps();
  estimates();
  EXPECT_EQ(beeps(), beepsBefore + 1);
  for (const Moment& m : moments) EXPECT_NE(m.trimmed(2, 3, 11), "REPRICE No.");
}

// The plan itself: a second reprice finds nothing to change; an estimate
// without a names record has no plan.
TEST_F(Reprice, ARepricedEstimateHasNothingLeftToChange) {
  std::optional<RepricePlan> plan = planReprice(*k, "00100", repriceTypes());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->changed(), 3);
  applyReprice(*k, *plan);
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  plan = planReprice(*k, "00100", repriceTypes());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->changed(), 0);
  EXPECT_EQ(plan->missing(), 1);
  EXPECT_DOUBLE_EQ(plan->costBefore, plan->costAfter);
  EXPECT_FALSE(planReprice(*k, "00300", repriceTypes()));
}

// A master price changed after the change list was shown (another user's
// save): nothing of the old list is written, and the list the window shows
// next is the new one, written on Enter.
TEST_F(Reprice, APriceChangedAfterTheListWasShownWritesNothingAndShowsTheNewList) {
  const std::optional<RepricePlan> shown = planReprice(*k, "00100", repriceTypes());
  ASSERT_TRUE(shown);
  k->BDM.MASTER = "M1";
  k->BDM.get(k->BDM.MASKY);
  k->BDM.MAMT = 3;
  k->BDM.put();
  ASSERT_TRUE(k->errors.ok());
  EXPECT_FALSE(applyReprice(*k, *shown));
  EXPECT_TRUE(k->errors.ok()) << k->errors.text;
  EXPECT_EQ(planReprice(*k, "00100", repriceTypes())->changed(), 3) << "nothing was written";

  // In the window: the list shown with 3, the price set to 5 by another
  // user before Enter is pressed on it.
  keys().beforeRead = [this] {
    remember();
    if (keys().taken() != 3) return;
    k->BDM.MASTER = "M1";
    k->BDM.get(k->BDM.MASKY);
    k->BDM.MAMT = 5;
    k->BDM.put();
  };
  press({key::Enter, key::F6, key::Enter, key::Enter, key::Enter, key::Esc});
  estimates();
  bool toldOfTheChange = false;
  for (const Moment& m : moments) toldOfTheChange |= m.text(24, 3, 74).find("PRICES CHANGED, THE LIST IS NEW") == 0;
  EXPECT_TRUE(toldOfTheChange);
  EXPECT_EQ(planReprice(*k, "00100", repriceTypes())->changed(), 0);
  for (const Line& l : storedLinesOf("00100"))
    EXPECT_TRUE(l.master != "M1" || l.amt == 5) << l.item << "/" << l.ord << ": " << l.amt;
}

}  // namespace
}  // namespace kostra
