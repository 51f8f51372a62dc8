// F7 in the estimate items list: the window "BALANCED BID" with a mark-up
// or a total bid, items locked from its list, the new prices shown before
// anything is written, Enter to write them and Esc to leave without.

#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "estimates/balanced_bid.h"
#include "reports/procedures/main_estimate.h"
#include "support/printed_paper.h"
#include "support/totals_examples.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Moment;
using testing::Shown;

// Window places of what the tests read.
constexpr int FirstItemRow = 7, SummaryRow = 19, MessageRow = 21;

class SpreadWindow : public EstimateTest {
 protected:
  // The window as it last waited for a key.
  const Moment& window() const {
    const Moment& m = lastOf(Shown::Totals);
    EXPECT_EQ(m.trimmed(2, 65, 12), "BALANCED BID");
    return m;
  }
  static std::string itemRow(const Moment& m, int i) { return m.trimmed(FirstItemRow + i - 1, 2, 76); }
  static std::string newPrice(const Moment& m, int i) { return m.words(FirstItemRow + i - 1, 64, 10); }

  std::vector<double> bidAmounts(const std::string& estimate) {
    std::vector<double> out;
    for (const testing::EstimateLine& l : testing::readEstimateLines(*k))
      if (l.estno == estimate && l.ord == 1) out.push_back(l.amt);
    return out;
  }
};

TEST_F(SpreadWindow, AMarkUpShowsItsPricesAndEnterWritesThemAsThePrintoutHasThem) {
  testing::addTotalsExamples(*k);
  k->SELESTNO = "00100";
  press({key::Enter, key::F7});  // the selection: 00100; the window
  type("0.1");                   // over the mark-up it has now
  press({key::Enter});           // the mark-up: the total bid it needs shows
  press({key::Enter});           // the total bid as it stands: to the items
  press({key::Enter});           // sets the prices
  press({key::Esc});
  estimates();

  const std::vector<const Moment*> shown = all(Shown::Totals);
  ASSERT_GE(shown.size(), 3u);
  const Moment& opened = *shown.front();
  EXPECT_EQ(opened.trimmed(2, 3, 40), "No. 00100  WORKED EXAMPLE");
  EXPECT_EQ(opened.words(4, 11, 9), "1.3121");  // 113.50 / 86.50: the mark-up the estimate has
  // At that mark-up the one item keeps 200.00 of bid: 100.00 a unit.
  EXPECT_EQ(itemRow(opened, 1), "  1    BID                   2.0000         66.00    100.0000     100.00");
  const Moment& w = *shown.back();
  EXPECT_EQ(w.words(4, 11, 9), "0.1000");
  EXPECT_EQ(w.words(4, 51, 15), "92.79");
  EXPECT_EQ(newPrice(w, 1), "46.40");
  EXPECT_EQ(w.trimmed(SummaryRow, 2, 76),
            " TARGET TOTAL BID                 92.79  TOTAL BID                  92.80");
  EXPECT_EQ(w.trimmed(SummaryRow + 1, 2, 76),
            " NET                               8.44  NET / COST                  0.1000");
  EXPECT_EQ(itemRow(*shown.back(), 2), "");

  // Written, and the printed main estimate agrees to the cent.
  EXPECT_EQ(bidAmounts("00100"), std::vector<double>{46.40});
  k->BNM.NAMNO = "00100";
  k->BNM.get(k->BNM.ESTNAMKY);
  ALESTR(*k);
  const std::vector<std::string> block = testing::totalsBlockOf(testing::paperOf(tp.printer.jobs.at(0).bytes));
  ASSERT_EQ(block.size(), 24u);
  EXPECT_EQ(testing::trimmed(testing::fieldOf(block[1], 112, 126)), "          92.80");
  EXPECT_EQ(testing::trimmed(testing::fieldOf(block[14], 111, 126)), "            8.44");
  // Back in the list the new price shows, the bar where it was, and the row
  // under the list says what was done until the next key.
  const Moment& list = lastOf(Shown::ItemList);
  EXPECT_EQ(list.trimmed(7, 65, 12), "     46.4000");
  EXPECT_NE(list.screen.text(ScreenBuffer::Rows, 1, 80).find(" 1 PRICE SET "), std::string::npos)
      << list.screen.text(ScreenBuffer::Rows, 1, 80);
}

TEST_F(SpreadWindow, LocksFromTheListATotalBidAndEscWritesNothing) {
  testing::Burdens b;
  b.bid = 0.01;
  testing::addName(*k, {"00500", "THREE ITEMS", "", b});
  addLine({"00500", "1", 1, "", "B", "EXCAVATION", "CY", 10, 5});
  addLine({"00500", "1", 2, "", "L", "LABOR", "HR", 1, 30});
  addLine({"00500", "2", 1, "", "B", "FORMWORK", "SF", 4, 7});
  addLine({"00500", "2", 2, "", "M", "PLYWOOD", "SF", 1, 20});
  addLine({"00500", "3", 1, "", "B", "ALLOWANCE", "LS", 1, 99});  // no cost lines: keeps its price
  const std::vector<double> before = bidAmounts("00500");
  k->SELESTNO = "00500";
  press({key::Enter, key::F7, key::Enter});  // past the mark-up
  type("1000");                              // a total bid of 1000.00
  press({key::Enter, key::Down, ' '});       // item 2 locked
  press({key::Down, ' '});                   // item 3 cannot be
  press({key::Up, key::Up, ' ', ' '});       // item 1 locked and freed again
  press({key::Esc, key::Esc});
  estimates();

  const std::vector<const Moment*> shown = all(Shown::Totals);
  // One moment a key read in the window: Enter, 1 0 0 0, Enter at the
  // entries; Down, Space, Down, Space, Up, Up, Space, Space, Esc at the items.
  ASSERT_EQ(shown.size(), 15u);
  // 1000.00 less the allowance's 99.00, shared 300.00 : 80.00 of cost.
  const Moment& typed = *shown[6];
  EXPECT_EQ(newPrice(typed, 2), "47.42");  // 901 x 80 / 380 = 189.6842 over 4; 189.68
  EXPECT_EQ(newPrice(typed, 1), "71.13");  // the remainder's item: (901 - 189.68) / 10
  EXPECT_EQ(newPrice(typed, 3), "99.00");
  EXPECT_EQ(typed.trimmed(FirstItemRow + 2, 2, 1), "-");
  // 1000.00 bid: NET = 1000 - 380 - 10 = 610.00, 610 / 390 of the cost.
  EXPECT_EQ(typed.words(4, 11, 9), "1.5641");

  const Moment& locked = *shown[8];
  EXPECT_EQ(locked.trimmed(FirstItemRow + 1, 2, 1), "L");
  EXPECT_EQ(newPrice(locked, 2), "7.00");
  EXPECT_EQ(newPrice(locked, 1), "87.30");  // 1000 - 28 - 99 = 873.00 over 10
  const Moment& refused = *shown[10];
  EXPECT_EQ(refused.words(MessageRow, 2, 76), "ITEM 3 KEEPS ITS PRICE: NO COST LINES");
  EXPECT_GT(refused.beeps, locked.beeps);
  EXPECT_EQ(shown[13]->trimmed(FirstItemRow, 2, 1), "L");
  EXPECT_EQ(shown[14]->trimmed(FirstItemRow, 2, 1), "");  // item 1 free again

  EXPECT_EQ(bidAmounts("00500"), before) << "Esc wrote nothing";
}

TEST_F(SpreadWindow, AMarkUpNoBidReachesIsRefusedOnTheScreen) {
  testing::Burdens heavy;
  heavy.bid = 0.5;
  testing::addName(*k, {"00400", "HEAVY", "", heavy});
  addLine({"00400", "1", 1, "", "B", "BID", "EA", 1, 100});
  addLine({"00400", "1", 2, "", "L", "LABOR", "HR", 1, 50});
  k->SELESTNO = "00400";
  press({key::Enter, key::F7});
  type("1");
  press({key::Enter, key::Enter, key::Enter, key::Esc, key::Esc});
  estimates();

  const Moment& w = lastOf(Shown::Totals);
  EXPECT_EQ(w.words(MessageRow, 2, 76),
            "NO TOTAL BID GIVES A MARK-UP OF 100.00 %: THE BURDEN ON THE BID AMOUNT");
  EXPECT_EQ(w.words(MessageRow + 1, 2, 76), "(50.00 %) WOULD GROW FASTER THAN THE BID");
  EXPECT_GT(w.beeps, 0);
  EXPECT_EQ(bidAmounts("00400"), std::vector<double>{100});
}

// The mark-up typed in per cent, as the tools take it; a comma is refused,
// also by Ctrl+Enter, and nothing is written from the figure before it.
TEST_F(SpreadWindow, AMarkUpTakesPerCentAndACommaIsRefusedWithNothingWritten) {
  testing::addTotalsExamples(*k);
  k->SELESTNO = "00100";
  press({key::Enter, key::F7});
  type("12,5");
  press({key::CtrlEnter, key::Esc, key::Esc});
  estimates();
  const Moment& refused = window();
  EXPECT_EQ(refused.words(4, 11, 9), "12,5");
  EXPECT_EQ(refused.words(MessageRow, 2, 76), "USE . FOR DECIMALS");
  EXPECT_EQ(bidAmounts("00100"), std::vector<double>{100});

  press({key::Enter, key::F7});
  type("12%");
  press({key::Enter, key::Enter, key::Enter, key::Esc});
  estimates();
  const Moment& w = window();
  EXPECT_EQ(w.words(4, 11, 9), "0.1200");
  EXPECT_EQ(w.words(SummaryRow + 1, 60, 17), "0.1200");
  EXPECT_NE(bidAmounts("00100"), std::vector<double>{100});
}

}  // namespace
}  // namespace kostra

namespace kostra {
namespace {

// The window says how far the total bid is from the target and which item
// took the rounding's remainder: the lump sum, whose cents reach it, not the
// 1,200-unit item, which moves the total in steps of 12.00.
TEST_F(SpreadWindow, SaysHowFarFromTheTargetAndWhichItemTookTheRemainder) {
  testing::addName(*k, {"00700", "PAVING", "", {}});
  addLine({"00700", "1", 1, "", "B", "ASPHALT", "TON", 1200, 0});
  addLine({"00700", "1", 2, "", "M", "MIX", "TON", 1, 120});
  addLine({"00700", "2", 1, "", "B", "MOBILIZATION", "LS", 1, 0});
  addLine({"00700", "2", 2, "", "L", "CREW", "HR", 10, 50});
  k->SELESTNO = "00700";
  press({key::Enter, key::F7, key::Enter});
  type("190000");
  press({key::Enter, key::Esc, key::Esc, key::Esc});
  estimates();
  const Moment& w = *all(Shown::Totals).at(8);  // waiting for the key after the total bid
  EXPECT_EQ(newPrice(w, 1), "157.79");
  EXPECT_EQ(newPrice(w, 2), "652.00");
  EXPECT_EQ(w.words(MessageRow, 2, 76), "THE TOTAL BID MEETS THE TARGET TO THE CENT; ITEM 2 TAKES THE REMAINDER");
}

// The tool's progress line hears of each line of the estimate read, when
// the spread is worked out and again when it is checked inside the write;
// the lines of the estimates beside it are not counted.
TEST_F(SpreadWindow, EachLineReadIsHeardWhenWorkedOutAndWhenWritten) {
  testing::addName(*k, {"00700", "PAVING", "", {}});
  testing::addName(*k, {"00800", "BESIDE", "", {}});
  addLine({"00700", "1", 1, "", "B", "ASPHALT", "TON", 1200, 0});
  addLine({"00700", "1", 2, "", "M", "MIX", "TON", 1, 120});
  addLine({"00700", "2", 1, "", "B", "MOBILIZATION", "LS", 1, 0});
  addLine({"00700", "2", 2, "", "L", "CREW", "HR", 10, 50});
  addLine({"00800", "1", 1, "", "B", "OTHER", "EA", 1, 5});
  int read = 0, checked = 0;
  const std::optional<Spread> s =
      balancedBid(*k, "00700", SpreadTarget::markup(0.10), {}, {}, [&read] { ++read; });
  ASSERT_TRUE(s && s->refusal.empty());
  EXPECT_EQ(read, 4);
  std::string why;
  ASSERT_TRUE(applySpread(*k, *s, why, [&checked] { ++checked; })) << why;
  EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace kostra
