// The item list of one estimate: the estimate selection before it, the
// header, only the estimate's records in key order while scrolling and
// paging, the page after an addition, and the empty estimate.

#include "estimate_fixture.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Moment;
using testing::Shown;

std::vector<KeyCode> times(int n, KeyCode k) { return std::vector<KeyCode>(static_cast<size_t>(n), k); }
std::vector<KeyCode> typed(const std::string& s) { return std::vector<KeyCode>(s.begin(), s.end()); }
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Estimate 00100 with 40 lines between neighbours whose lines lie right
// before and after it in the key order.
class FortyLines : public EstimateTest {
 protected:
  FortyLines() {
    for (const char* n : {"00099", "00100", "00101"}) addName(n, "", std::string("Comment of ") + n);
    addLines("00099", 20);
    addLines("00100", 40);
    addLines("00101", 20);
    addLines("0010", 3);  // "0010 " sorts just before "00100"
    k->SELESTNO = "00100";
  }
  // The list on the keys given, after Enter chose 00100 in the selection.
  void list(const std::vector<KeyCode>& ks) {
    press({key::Enter});
    for (KeyCode c : ks) press({c});
    press({key::CtrlEsc});
    estimates();
  }
  // The rows shown are lines first..first+count-1 of 00100, the rest blank.
  static void expectLines(const Moment& m, int first, int count) {
    const auto d = descriptions(m);
    for (int i = 0; i < ItemRows; ++i)
      EXPECT_EQ(d[static_cast<size_t>(i)], i < count ? lineDescr("00100", first + i) : "") << "row " << i + 1;
  }
};

TEST_F(FortyLines, TheHeaderShowsTheEstimateChosen) {
  list({});
  const Moment& m = lastOf(Shown::ItemList);
  EXPECT_EQ(m.text(2, 3, 9), "No: 00100");
  EXPECT_EQ(m.trimmed(2, 25, 35), "Estimate 00100");
  EXPECT_EQ(m.trimmed(3, 25, 40), "Comment of 00100");
  EXPECT_EQ(k->SELESTNO.text(), "00100");
}

TEST_F(FortyLines, TheSelectionOpensOnTheEstimateLastChosen) {
  k->SELESTNO = "00101";
  list({});
  EXPECT_EQ(barName(lastOf(Shown::NamesList)), "00101");
  EXPECT_EQ(lastOf(Shown::ItemList).text(2, 7, 5), "00101");
}

TEST_F(FortyLines, ADifferentEstimateChosenBecomesTheCurrentOne) {
  press({key::Down});  // from 00100 to 00101 in the selection
  list({});
  EXPECT_EQ(k->SELESTNO.text(), "00101");
  EXPECT_EQ(descriptions(lastOf(Shown::ItemList)).front(), lineDescr("00101", 1));
}

struct PageCase {
  const char* name;
  std::vector<KeyCode> keys;
  int first;  // the line on the top row afterwards
  int bar;    // the bar's row afterwards
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class FortyLinesPaging : public FortyLines, public ::testing::WithParamInterface<PageCase> {};

// Whatever the keys, the page holds 16 consecutive lines of 00100 and
// never a neighbour's.
TEST_P(FortyLinesPaging, ShowsOnlyTheEstimatesLines) {
  list(GetParam().keys);
  const Moment& m = lastOf(Shown::ItemList);
  expectLines(m, GetParam().first, ItemRows);
  EXPECT_EQ(itemBar(m), GetParam().bar);
  for (const Moment* each : all(Shown::ItemList))
    for (const std::string& d : descriptions(*each))
      EXPECT_TRUE(d.empty() || d.rfind("00100 ", 0) == 0) << "a neighbour's line shown: " << d;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FortyLinesPaging,
    ::testing::Values(PageCase{"Opening", {}, 1, 1},
                      PageCase{"UpAtTheStart", {key::Up, key::Up}, 1, 1},
                      PageCase{"PgUpAtTheStart", {key::PgUp}, 1, 1},
                      PageCase{"CtrlPgDn", {key::CtrlPgDn}, 25, 16},
                      PageCase{"DownAtTheEnd", {key::CtrlPgDn, key::Down, key::Down}, 25, 16},
                      PageCase{"PgDnAtTheEnd", {key::PgDn, key::PgDn, key::PgDn, key::PgDn}, 25, 1},
                      PageCase{"DownScrollsOne", times(16, key::Down), 2, 16},
                      PageCase{"DownPastTheEnd", times(45, key::Down), 25, 16},
                      PageCase{"UpPastTheStart", std::vector<KeyCode>{key::CtrlPgDn} + times(45, key::Up), 1, 1},
                      PageCase{"UpScrollsOne", std::vector<KeyCode>{key::CtrlPgDn} + times(16, key::Up), 24, 1},
                      PageCase{"PgUpFromTheEnd", {key::CtrlPgDn, key::PgUp}, 9, 16},
                      PageCase{"CtrlPgUp", {key::PgDn, key::CtrlPgUp}, 1, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EstimateTest, AShortEstimateShowsItsLinesAndNoNeighbours) {
  for (const char* n : {"00099", "00100", "00101"}) addName(n);
  addLines("00099", 5);
  addLines("00100", 3);
  addLines("00101", 5);
  k->SELESTNO = "00100";
  press({key::Enter, key::PgDn, key::Down, key::Down, key::Down, key::PgUp, key::Up, key::CtrlPgDn, key::CtrlEsc});
  estimates();
  for (const Moment* m : all(Shown::ItemList)) {
    const auto d = descriptions(*m);
    EXPECT_EQ(std::vector<std::string>(d.begin(), d.begin() + 4),
              (std::vector<std::string>{lineDescr("00100", 1), lineDescr("00100", 2), lineDescr("00100", 3), ""}));
  }
  EXPECT_EQ(itemBar(lastOf(Shown::ItemList)), 3);
}

TEST_F(FortyLines, AnAddedLineThatSortsBeforeThePageTopsTheRebuiltPage) {
  addMaster("M1", "M", "Brick", "EA", 5, 2.5);
  // The second page shows lines 017 to 032; item 005, order 2 sorts before them.
  list(std::vector<KeyCode>{key::PgDn, key::Ins} + typed("005") + std::vector<KeyCode>{key::Enter} + typed("2") +
       std::vector<KeyCode>{key::Enter, key::Enter, key::Enter});  // the master chosen, the quantity completed
  const Moment& m = lastOf(Shown::ItemList);
  EXPECT_EQ(items(m)[0], "005");
  EXPECT_EQ(m.text(7, 9, 3), "  2");
  EXPECT_EQ(items(m)[1], "006");
  EXPECT_EQ(itemBar(m), 1);
  const auto stored = storedLinesOf("00100");
  ASSERT_EQ(stored.size(), 41u);
  EXPECT_EQ(stored[5].item, "005");
  EXPECT_EQ(stored[5].ord, 2);
}

// --- Leaving the selection ---------------------------------------------------

class LeavingTheSelection : public FortyLines, public ::testing::WithParamInterface<KeyCode> {};

TEST_P(LeavingTheSelection, ReturnsWithoutTheListAndKeepsTheEstimate) {
  press({GetParam()});
  estimates();
  EXPECT_TRUE(all(Shown::ItemList).empty());
  EXPECT_EQ(keys().left(), 0u);
  EXPECT_EQ(k->SELESTNO.text(), "00100");
}

INSTANTIATE_TEST_SUITE_P(Keys, LeavingTheSelection, ::testing::Values(key::Esc, key::CtrlEsc));

TEST_F(EstimateTest, NoNamesAtAllAndTheAddFormLeftReturnsToo) {
  addCompany("01", "First Company", {});
  press({key::Esc});  // the names list opens its add form, which first asks for a company
  estimates();
  EXPECT_TRUE(all(Shown::ItemList).empty());
  EXPECT_EQ(k->SELESTNO.text(), "     ");
}

// --- The empty estimate --------------------------------------------------

TEST_F(FortyLines, AnEmptyEstimateOpensTheAddFormAndEscReturns) {
  addName("00102");
  k->BNM.clear();
  k->SELESTNO = "00101";
  press({key::Down, key::Enter, key::Esc});  // 00102 chosen in the selection
  estimates();
  ASSERT_EQ(all(Shown::AddForm).size(), 1u);
  EXPECT_TRUE(all(Shown::ItemList).empty());
  // Under the form, the list's header already names the estimate.
  const Moment& form = *all(Shown::AddForm).front();
  const Moment::Place& list = form.placeOf(Shown::ItemList);
  EXPECT_EQ(form.screen.text(list.top + 1, list.left + 2, 9), "No: 00102");
  EXPECT_EQ(form.screen.text(list.top + 1, list.left + 24, 14), "Estimate 00102");
  EXPECT_EQ(keys().left(), 0u);
}

}  // namespace
}  // namespace kostra
