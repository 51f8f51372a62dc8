// F9 in the estimate items list: the estimate chosen is compared with the
// one of the list, and the window shows what changed; the list comes back
// as it was.

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "data/history_moments.h"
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
  // The list of 00100, F9, another estimate: 00101 chosen below it, a page on, the window closed, the list left.
  press({key::Enter, key::F9, key::Enter, key::Down, key::Enter, key::PgDn, key::Esc, key::CtrlEsc});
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

// The estimate to compare with is picked from a list that only picks: the
// open estimate is not in it, and no key there adds, deletes or copies.
TEST_F(CompareWindow, ThePickerOffersOnlyTheOtherEstimatesAndWritesNothing) {
  addName("00099");
  press({key::Enter, key::F9, key::Enter, key::Del, key::Ins, key::CtrlEnter, key::F5, key::F2, key::F4, key::CtrlPgDn,
         key::Enter, key::Esc, key::CtrlEsc});
  estimates();
  // The names list opened by F9, over the items list.
  const Moment* picker = nullptr;
  bool items = false;
  for (const Moment& m : moments) {
    items = items || m.shown == Shown::ItemList;
    if (!picker && items && shows(m, "ESTIMATE NAMES")) picker = &m;
  }
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->trimmed(4, 3, 5), "00099");
  EXPECT_EQ(picker->trimmed(5, 3, 5), "00101");
  EXPECT_EQ(picker->trimmed(6, 3, 5), "");
  EXPECT_FALSE(shows(*picker, "00100"));
  // None of the six keys opened a window over the picker; Enter on the last row chose 00101.
  const Moment* compared = nullptr;
  for (const Moment& m : moments) {
    if (shows(m, "COMPARED WITH")) {
      compared = &m;
      break;
    }
    if (&m > picker) {
      EXPECT_EQ(m.open.size(), picker->open.size()) << m.text(1, 1, 78);
    }
  }
  ASSERT_TRUE(compared);
  EXPECT_TRUE(shows(*compared, "COMPARED WITH 00101"));
  EXPECT_GE(compared->beeps - picker->beeps, 3) << "Del, Ins and Ctrl+Enter beep";
  EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00099", "00100", "00101"}));
}

// F9, the estimate at a time: the lines as the history had them then, as
// kostra compare --as-of shows them.
TEST_F(CompareWindow, TheEstimateAtATimeShowsWhatChangedSince) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::string when = timeText(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  k->EST.clear();
  k->EST.ESTNO = "00100";
  k->EST.ESTITM = "002";
  k->EST.ESTORD = 1;
  k->EST.get(k->EST.ESTKY);
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  k->EST.ESTQTY = 9;
  k->EST.put();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  press({key::Enter, key::F9, key::Down, key::Enter});
  type(when);
  press({key::Enter, key::Esc, key::CtrlEsc});
  estimates();
  const Moment& c = comparison();
  EXPECT_TRUE(shows(c, "COMPARED WITH 00100 AS OF " + when)) << c.text(2, 1, 78);
  EXPECT_TRUE(shows(c, "CHANGED  002/1")) << c.text(5, 1, 78);
  EXPECT_TRUE(shows(c, "EST:ESTQTY: 2 -> 9")) << c.text(5, 1, 78) << "\n" << c.text(6, 1, 78);
}

// A time that does not read, or one before the estimate was made, is
// refused in its prompt, saying why; Esc leaves with nothing compared.
class CompareWindowTime : public CompareWindow, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(CompareWindowTime, ATimeWithoutAVersionIsRefusedInItsPrompt) {
  const auto [typed, says] = GetParam();
  press({key::Enter, key::F9, key::Down, key::Enter});
  type(typed);
  press({key::Enter, key::Esc, key::Esc, key::CtrlEsc});
  estimates();
  bool refused = false;
  for (const Moment& m : moments) refused = refused || shows(m, says);
  EXPECT_TRUE(refused);
  for (const Moment& m : moments) EXPECT_FALSE(shows(m, "COMPARED WITH")) << m.text(2, 1, 78);
}

INSTANTIATE_TEST_SUITE_P(Times, CompareWindowTime,
                         ::testing::Values(std::pair{"2027-13-45", "NO TIME: YYYY-MM-DD, YYYY-MM-DD HH:MM OR YYYY-MM-DD HH:MM:SS"},
                                           std::pair{"2027-02-30", "NO TIME: YYYY-MM-DD, YYYY-MM-DD HH:MM OR YYYY-MM-DD HH:MM:SS"},
                                           std::pair{"2027-01-04 00:44:10.5", "NO TIME: YYYY-MM-DD, YYYY-MM-DD HH:MM OR YYYY-MM-DD HH:MM:SS"},
                                           std::pair{"2000-01-01",
                                                     "ESTIMATE 00100 HAD NO NAME RECORD AT 2000-01-01 23:59:59"}));

}  // namespace
}  // namespace kostra
