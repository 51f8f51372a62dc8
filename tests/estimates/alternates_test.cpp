// Alternates on F4 of the estimate names list: each alternate with the bid,
// cost and NET of its own estimate's totals, a link added (a new estimate
// made from the base's burdens), refused where it would nest, unlinked; and
// deleting an estimate takes its links and nothing else.

#include "estimates/alternates.h"
#include "estimate_fixture.h"
#include "format/print_pattern.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Moment;
using testing::Shown;

class Alternates : public EstimateTest {
 protected:
  Alternates() {
    for (const char* n : {"00120", "00130", "00131"}) addName(n);
    addLines("00120", 3);
    addLines("00130", 2);
    addLines("00131", 1);
    link("00130", 1, true, "FOUR NEW SERVICES");
    link("00131", 2, false, "OMIT ONE HYDRANT");
  }

  void link(const std::string& alternate, int number, bool adds, const std::string& title) {
    const AlternateOutcome done = linkAlternate(*k, {"00120", alternate, number, adds, title});
    ASSERT_TRUE(done.done) << done.message;
  }

  std::vector<std::string> linkedTo(const std::string& base) {
    reopen();
    std::vector<std::string> out;
    for (const Alternate& a : alternatesOf(*k, base)) out.push_back(a.estimate);
    return out;
  }

  static std::string figure(double v) { return formatNumber(v, "-##,###,##0.00"); }
  double bidOf(const std::string& estimate) { return estimateTotals(*k, estimate)->estimateBid; }
};

TEST_F(Alternates, F4ShowsEachAlternateWithItsOwnTotalsAndTheSummary) {
  const EstimateTotals alt1 = *estimateTotals(*k, "00130");
  const double base = bidOf("00120");
  names({key::F4, key::Esc, key::CtrlEsc});
  const Moment& m = lastOf(Shown::Alternates);
  EXPECT_EQ(m.trimmed(6, 3, 29), "  1 ADD    00130 FOUR NEW SER");  // the title as wide as its column
  EXPECT_EQ(m.trimmed(7, 3, 29), "  2 DEDUCT 00131 OMIT ONE HYD");
  EXPECT_EQ(m.text(6, 33, 14), figure(alt1.estimateBid));
  EXPECT_EQ(m.text(6, 48, 14), figure(alt1.estimateCost));
  EXPECT_EQ(m.text(6, 63, 14), figure(alt1.net));
  EXPECT_EQ(m.text(19, 12, 14), figure(base));
  EXPECT_EQ(m.text(19, 63, 14), figure(base + alt1.estimateBid));  // the deductive one not added
}

// A base bid past 99,999,999.99 has no room for its separators: it is shown
// whole without them, not as asterisks.
TEST_F(Alternates, ABidTooWideForItsSeparatorsIsShownWithoutThem) {
  addLine({"00120", "900", 1, "M1", "M", "BIG", "EA", 1000.0, 1250000.0});
  const double base = bidOf("00120");
  ASSERT_GT(base, 1e9);
  names({key::F4, key::Esc, key::CtrlEsc});
  const Moment& m = lastOf(Shown::Alternates);
  EXPECT_EQ(m.text(19, 12, 14), formatNumber(base, "-#########0.00"));
  EXPECT_EQ(m.text(19, 3, 75).find('*'), std::string::npos) << m.text(19, 3, 75);
}

TEST_F(Alternates, InsLinksANewEstimateMadeFromTheBasesBurdens) {
  k->BNM.NAMNO = "00120";
  k->BNM.get(k->BNM.ESTNAMKY);
  k->BNM.NAMABRDN = 0.0625;
  k->BNM.put();
  ASSERT_TRUE(k->errors.ok());
  names({key::F4, key::Ins, '3', key::Enter, key::Enter, '0', '0', '1', '4', '0', key::Enter, 'N', 'E', 'W', key::Enter,
         key::Esc, key::CtrlEsc});
  EXPECT_EQ(linkedTo("00120"), (std::vector<std::string>{"00130", "00131", "00140"}));
  const std::optional<Alternate> made = alternateFor(*k, "00140");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->label(), "ADD ALT 3");
  k->BNM.NAMNO = "00140";
  k->BNM.get(k->BNM.ESTNAMKY);
  ASSERT_TRUE(k->errors.ok());
  EXPECT_EQ(k->BNM.NAMDSC.trimmed(), "NEW");
  EXPECT_DOUBLE_EQ(k->BNM.NAMABRDN.number(), 0.0625);
}

TEST_F(Alternates, ALinkThatWouldNestOrRepeatIsRefusedInTheForm) {
  addName("00200");
  // 00130 is an alternate already; 00120 is the base itself.
  names({key::F4, key::Ins, '3', key::Enter, key::Enter, '0', '0', '1', '3', '0', key::Enter, key::CtrlEsc, key::Esc,
         key::CtrlEsc});
  EXPECT_NE(lastOf(Shown::AlternateForm).message.find("ALTERNATE OF ANOTHER ALREADY"), std::string::npos)
      << lastOf(Shown::AlternateForm).message;
  names({key::F4, key::Ins, '3', key::Enter, key::Enter, '0', '0', '1', '2', '0', key::Enter, key::CtrlEsc, key::Esc,
         key::CtrlEsc});
  EXPECT_NE(lastOf(Shown::AlternateForm).message.find("NOT AN ALTERNATE OF ITSELF"), std::string::npos)
      << lastOf(Shown::AlternateForm).message;
  EXPECT_EQ(linkedTo("00120"), (std::vector<std::string>{"00130", "00131"}));
  // An alternate has no alternates: F4 on 00130 says so and opens nothing.
  names({key::Down, key::F4, key::Esc, key::CtrlEsc});
  EXPECT_NE(moments.back().screen.rowUtf8(25).find("00130 IS ADD ALT 1 OF 00120"), std::string::npos);
}

TEST_F(Alternates, AChangedLinkKeepsANumberFrom1To999) {
  names({key::F4, key::Enter, key::CtrlHome, '-', '7', key::CtrlEnter, key::CtrlEsc, key::Esc, key::CtrlEsc});
  EXPECT_NE(lastOf(Shown::AlternateForm).message.find("A NUMBER 1 TO 999, PLEASE"), std::string::npos)
      << lastOf(Shown::AlternateForm).message;
  reopen();
  EXPECT_EQ(alternateFor(*k, "00130")->number, 1);
}

TEST_F(Alternates, DelUnlinksAndTheEstimateStays) {
  names({key::F4, key::Del, key::Enter, key::Esc, key::CtrlEsc});
  EXPECT_EQ(linkedTo("00120"), (std::vector<std::string>{"00131"}));
  EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00120", "00130", "00131"}));
}

TEST_F(Alternates, DeletingAnEstimateTakesItsLinksAndNothingElse) {
  names({key::Down, key::Down, key::Del, key::Enter, key::CtrlEsc});  // 00131, an alternate
  EXPECT_EQ(linkedTo("00120"), (std::vector<std::string>{"00130"}));
  names({key::Del, key::Enter, key::CtrlEsc});  // 00120, the base
  EXPECT_EQ(linkedTo("00120"), std::vector<std::string>{});
  EXPECT_FALSE(alternateFor(*k, "00130"));
  EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00130"}));
  EXPECT_EQ(storedLinesOf("00130").size(), 2u);
}

}  // namespace
}  // namespace kostra
