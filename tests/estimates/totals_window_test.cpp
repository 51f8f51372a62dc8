// F2 in the estimate items list and in the estimate names list: the window
// "ESTIMATE TOTALS" shows every figure of the main estimate's totals block,
// read here from the screen and compared with the same field of the printed
// block, as a reader of each finds it.

#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "estimates/totals_window.h"
#include "reports/procedures/main_estimate.h"
#include "support/printed_paper.h"
#include "support/totals_examples.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Moment;
using testing::Shown;

class TotalsWindow : public EstimateTest {
 protected:
  TotalsWindow() { testing::addTotalsExamples(*k); }

  // The names list, F2 on the `downs`-th row below the first, any key, Esc.
  void totalsFromNames(int downs) {
    for (int i = 0; i < downs; ++i) press({key::Down});
    press({key::F2, 'x', key::Esc});
    names({});
  }

  // The printed totals block of the estimate: the main estimate printed as
  // its prompt prints it.
  std::vector<std::string> printedBlock(const std::string& estimate) {
    tp.printer.jobs.clear();
    k->SELESTNO = estimate;
    k->BNM.NAMNO = estimate;
    k->BNM.get(k->BNM.ESTNAMKY);
    for (RealVar* t : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *t = 0;
    ALESTR(*k);
    const std::vector<std::string> block = testing::totalsBlockOf(testing::paperOf(tp.printer.jobs.at(0).bytes));
    EXPECT_FALSE(block.empty()) << "no totals block printed";
    return block;
  }

  // Every figure of the window equals its printed field.
  void expectSameFigures(const Moment& window, const std::vector<std::string>& block) {
    ASSERT_EQ(block.size(), 24u);
    for (const testing::TotalsField& f : testing::totalsFields()) {
      const std::string printed = testing::fieldOf(block[static_cast<size_t>(f.line - 1)], f.from, f.to);
      EXPECT_EQ(window.text(f.windowRow, f.windowCol, f.to - f.from + 1), printed) << f.column;
    }
  }
};

TEST_F(TotalsWindow, WorkedExampleShowsEveryFigureOfThePrintedBlock) {
  totalsFromNames(0);

  const Moment& w = lastOf(Shown::Totals);
  EXPECT_EQ(w.trimmed(2, 3, 50), "No. 00100  WORKED EXAMPLE");
  EXPECT_EQ(w.trimmed(2, 62, 15), "ESTIMATE TOTALS");
  EXPECT_EQ(w.trimmed(5, 3, 74), "TOTAL ITEMS                                          66.00          200.00");
  EXPECT_EQ(w.trimmed(7, 3, 58), "  ALL DIRECT COSTS  5.00 %           66.00            3.30");
  EXPECT_EQ(w.trimmed(8, 3, 58), "  BID AMOUNT        2.00 %          200.00            4.00");
  EXPECT_EQ(w.trimmed(10, 3, 58), "  L COSTS          20.00 %           66.00           13.20");
  EXPECT_EQ(w.trimmed(14, 3, 74), "ESTIMATE TOTALS                                      86.50          200.00");
  EXPECT_EQ(w.trimmed(15, 3, 74), "NET                56.75 % OF BID, 131.21 % ON COST                 113.50");
  EXPECT_EQ(w.trimmed(19, 5, 72), "L Type                                 0.1000                       6.00");
  expectSameFigures(w, printedBlock("00100"));

  // Any key closed it over the names list, which goes on where it was.
  EXPECT_EQ(moments.back().shown, Shown::NamesList);
  EXPECT_EQ(barName(moments.back()), "00100");
}

// The figures of the estimate on the bar, whatever they are: several pages
// with every type, asterisks, and an estimate without lines.
TEST_F(TotalsWindow, EveryEstimateShowsThePrintedFiguresOfItsOwn) {
  struct Case {
    const char* estimate;
    int downs;
  };
  for (const Case c : {Case{"00100", 0}, Case{"00200", 1}, Case{"00300", 2}}) {
    SCOPED_TRACE(c.estimate);
    moments.clear();
    totalsFromNames(c.downs);
    const Moment& w = lastOf(Shown::Totals);
    EXPECT_EQ(w.trimmed(2, 7, 5), c.estimate);
    expectSameFigures(w, printedBlock(c.estimate));
    if (c.downs == 1) {
      EXPECT_GT(testing::lineFeedsOf(tp.printer.jobs.at(0).bytes), 66) << "not several pages";
    }
  }
  // Asterisks where the figures do not fit.
  totalsFromNames(1);
  const Moment& hostile = lastOf(Shown::Totals);
  EXPECT_EQ(hostile.text(7, 21, 6), "******");
  EXPECT_EQ(hostile.text(15, 61, 16), std::string(16, '*'));
}

// On bid day: a price changed through the form shows in the next F2 at once.
TEST_F(TotalsWindow, ItemsListShowsTheNewNetAfterAChangedAmount) {
  k->SELESTNO = "00100";
  k->ETOTAL = 12345;  // what the last main estimate left: the window leaves it alone
  press({key::Enter});                 // the selection: 00100
  press({key::F2, key::Enter});        // the totals, closed with Enter
  press({key::Down, key::Enter});      // the labor line's change form
  press({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::CtrlHome});
  type("20");                          // its amount: 20.00 instead of 10.00
  press({key::Enter, key::Enter});
  press({key::F2, key::Esc, key::Esc});
  estimates();

  const std::vector<const Moment*> shown = all(Shown::Totals);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->trimmed(15, 61, 16), "          113.50");
  // 6 x 22.00 = 132.00 of cost; 132.00 + 6.60 + 4.00 + 26.40 = 169.00; 200.00 - 169.00.
  EXPECT_EQ(shown[1]->trimmed(15, 61, 16), "           31.00");
  EXPECT_DOUBLE_EQ(k->ETOTAL, 12345);
  // The list under the window kept its header and its rows.
  const Moment& list = lastOf(Shown::ItemList);
  EXPECT_EQ(list.trimmed(2, 25, 35), "WORKED EXAMPLE");
  EXPECT_EQ(descriptions(list)[1], "LABOR");
  expectSameFigures(*shown[1], printedBlock("00100"));
}

// In select mode F2 leaves the list's choice alone: Enter after it chooses
// the estimate on the bar, with its own record in the buffer.
TEST_F(TotalsWindow, NamesListInSelectModeStillChoosesTheBarsEstimate) {
  addName("00150", "NEXT ONE");
  selectName("00100", {key::Down, key::F2, key::Esc, key::Enter});
  ASSERT_FALSE(all(Shown::Totals).empty());
  EXPECT_EQ(lastOf(Shown::Totals).trimmed(2, 3, 50), "No. 00150  NEXT ONE");
  EXPECT_EQ(k->REQUEST, request::Done);
  EXPECT_EQ(k->BNM.NAMNO.trimmed(), "00150");
  EXPECT_EQ(k->BNM.NAMDSC.trimmed(), "NEXT ONE");
}

TEST_F(TotalsWindow, EstimateWithoutANameRecordShowsNoFigures) {
  addLine({"00999", "1", 1, "", "B", "ORPHAN", "EA", 1, 100});
  k->BNM.NAMDSC = "IN THE BUFFER";
  press({'x'});
  StringVar orphan{5};
  orphan = "00999";
  ESTTOTALS(*k, orphan);
  const Moment& w = lastOf(Shown::Totals);
  EXPECT_EQ(w.trimmed(2, 3, 10), "No. 00999");
  EXPECT_EQ(w.trimmed(5, 3, 60), "THIS ESTIMATE HAS NO NAME RECORD: NO RATES, NO TOTALS");
  EXPECT_EQ(k->BNM.NAMDSC.trimmed(), "IN THE BUFFER");
  EXPECT_EQ(k->ui.windows().size(), 0u);
}

}  // namespace
}  // namespace kostra
