// The browse table machinery on a list with a filter: the items of one
// estimate, in a small window of three rows. Paging stays within the
// estimate; an empty estimate opens the add form at once.

#include <gtest/gtest.h>

#include "screen/browse.h"
#include "support/app_fixture.h"

namespace kostra {
namespace {

using testing::AppFixture;

class FilteredList : public AppFixture {
 protected:
  static constexpr int Rows = 3;

  FilteredList() {
    openFiles();
    EstimateFile& e = k->EST;
    e.setBulk(true);
    for (const char* est : {"00001", "00002", "00004"})
      for (int item = 1; item <= (std::string(est) == "00002" ? 5 : 2); ++item) addItem(est, item);
    e.setBulk(false);
    keys().beforeRead = [this] { seen.push_back(rows()); };
  }

  void addItem(const std::string& est, int item) {
    EstimateFile& e = k->EST;
    e.clear();
    e.ESTNO = est;
    e.ESTITM = std::to_string(item);
    e.ESTORD = 1;
    e.add();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }

  // The list rows as shown: estimate and item number of each.
  std::vector<std::string> rows() const {
    std::vector<std::string> r;
    for (int i = 0; i < Rows; ++i) r.push_back(std::string(trimRight(tp.screen.text(2 + i, 2, 12))));
    return r;
  }

  // The estimate's list: estimate number and item on each row.
  void list(const std::string& estimate, std::function<void()> form = {}, std::function<void()> onOpen = {}) {
    k->SELESTNO = estimate;
    BrowseTable t(*k, k->EST, k->EST.ESTKY,
                  {.pageRows = Rows,
                   .filter = where(k->EST.ESTNO, k->SELESTNO),
                   .form = std::move(form),
                   .onOpen = std::move(onOpen)});
    Window w(k->ui, WindowSpec{6, 30}.at(1, 1).colour(Black, LightGrey),
             {invisible(), invisible(), t.column(2, 2, k->EST.ESTNO), t.column(2, 8, k->EST.ESTITM),
              t.bar(2, 2, 20)});
    t.run(w);
  }

  std::vector<std::vector<std::string>> seen;
};

TEST_F(FilteredList, PagingStaysWithinTheEstimate) {
  keys().push({key::Up, key::PgUp, key::PgDn, key::Down, key::PgDn, key::CtrlPgUp, key::CtrlPgDn, key::CtrlEsc});
  list("00002");
  using V = std::vector<std::string>;
  const V first{"00002 1", "00002 2", "00002 3"}, last{"00002 3", "00002 4", "00002 5"};
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0], first);
  EXPECT_EQ(seen[1], first);  // Up at the estimate's first record
  EXPECT_EQ(seen[2], first);  // PgUp
  EXPECT_EQ(seen[3], last);   // PgDn: the two remaining records
  EXPECT_EQ(seen[4], last);   // Down at the estimate's last record
  EXPECT_EQ(seen[5], last);   // PgDn
  EXPECT_EQ(seen[6], first);  // Ctrl+PgUp
  EXPECT_EQ(seen[7], last);   // Ctrl+PgDn
}

TEST_F(FilteredList, TheLastEstimateOfTheFile) {
  keys().push({key::CtrlPgDn, key::PgDn, key::CtrlEsc});
  list("00004");
  using V = std::vector<std::string>;
  for (const V& r : seen) EXPECT_EQ(r, (V{"00004 1", "00004 2", ""}));
}

TEST_F(FilteredList, AnEmptyEstimateOpensTheAddFormAtOnce) {
  // Before, between and after the estimates of the file.
  for (const char* estimate : {"00000", "00003", "00009"}) {
    int calls = 0;
    list(estimate, [&] {
      ++calls;
      EXPECT_EQ(k->REQUEST, request::Add);
      EXPECT_EQ(k->EST.ESTNO.trimmed(), "");  // the buffer was cleared
      EXPECT_EQ(k->EST.pointer(), 0u);        // and the current record
    });
    EXPECT_EQ(calls, 1) << estimate;
    EXPECT_TRUE(seen.empty()) << estimate;  // closed without waiting for a key
  }
}

TEST_F(FilteredList, ARecordAddedToAnEmptyEstimateIsShownSelected) {
  keys().push({key::CtrlEsc});
  list("00009", [&] {
    k->EST.ESTNO = k->SELESTNO;
    k->EST.ESTITM = "7";
    k->EST.add();
    k->REQUEST = request::Done;
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"00009 7", "", ""}));
}

TEST_F(FilteredList, LeavingTheOpeningStepWithEscClosesWithoutAPage) {
  bool formCalled = false;
  list("00002", [&] { formCalled = true; }, [&] { k->ui.lastKey = key::Esc; });
  EXPECT_FALSE(formCalled);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace kostra
