// F9 in the estimate items list: the estimate chosen is compared with the
// one of the list, and the window shows what changed; the list comes back
// as it was.

#include <stdexcept>
#include <string>

#include "estimate_fixture.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Moment;
using testing::Shown;

class CompareWindow : public EstimateTest {
 protected:
  CompareWindow() {
    addName("00100");
    addLines("00100", 3);
    addName("00101");
    addLines("00101", 2);
    k->SELESTNO = "00100";
  }

  // The last moment that shows the comparison.
  const Moment& comparison() const {
    for (auto it = moments.rbegin(); it != moments.rend(); ++it)
      if (shows(*it, "COMPARED WITH")) return *it;
    throw std::runtime_error("the comparison never waited for a key");
  }
  // Whether a row of the moment holds `part`.
  static bool shows(const Moment& m, const std::string& part) {
    for (int row = 1; row <= 24; ++row)
      if (m.text(row, 1, 78).find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(CompareWindow, ShowsTheLineTheOtherEstimateLacksAndTheTotalsThatMoved) {
  // The list of 00100, F9, 00101 chosen below it, a page on, the window closed, the list left.
  press({key::Enter, key::F9, key::Down, key::Enter, key::PgDn, key::Esc, key::CtrlEsc});
  estimates();
  const Moment* first = nullptr;
  for (const Moment& m : moments)
    if (!first && shows(m, "COMPARED WITH")) first = &m;
  ASSERT_TRUE(first);
  EXPECT_TRUE(shows(*first, "COMPARED WITH 00101")) << first->text(2, 1, 78);
  EXPECT_TRUE(shows(*first, "ADDED    003/1")) << first->text(6, 1, 78);
  EXPECT_TRUE(shows(comparison(), "total_items_bid"));
  EXPECT_EQ(k->SELESTNO.text(), "00100");
  // The list after the window: still 00100's.
  EXPECT_EQ(moments.back().shown, Shown::ItemList);
  EXPECT_TRUE(shows(moments.back(), "00100 line 003"));
}

TEST_F(CompareWindow, AnEstimateComparedWithItselfHasNoDifferences) {
  press({key::Enter, key::F9, key::Enter, 'x', key::CtrlEsc});
  estimates();
  EXPECT_TRUE(shows(comparison(), "NO DIFFERENCES"));
}

}  // namespace
}  // namespace kostra
