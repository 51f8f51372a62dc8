// The owner's schedule on the item list's screens: the owner's code and
// description of the item on the bar over the frame under the list (the
// frame as it was for every other item), and F2's count of the owner items
// still without a unit price.

#include <string>

#include "estimate_fixture.h"
#include "estimates/owner_items.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Moment;
using testing::Shown;

const std::string Frame(76, '\xCD');  // the double frame's bottom line between its corners

class OwnerNote : public EstimateTest {
 protected:
  OwnerNote() {
    addName("00100");
    addLines("00100", 3);
    k->SELESTNO = "00100";
  }

  void addOwner(const std::string& item, const std::string& code, const std::string& description, int seq,
                const std::string& estimate = "00100") {
    OwnerItemFile& own = k->OWN;
    own.clear();
    own.ESTNO = estimate;
    own.ITEM = item;
    own.CODE = code;
    own.DESCR = description;
    own.UNIT = "CY";
    own.QTY = 2;
    own.SEQ = seq;
    own.add();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }

  std::string underTheList(const Moment& m) { return m.text(23, 2, 76); }
};

TEST_F(OwnerNote, TheItemOnTheBarShowsItsOwnersCodeAndDescriptionUnderTheList) {
  const std::string longText =
      "CLEARING AND GRUBBING, INCLUDING REMOVAL AND DISPOSAL OF STUMPS, ROOTS AND DEBRIS BEYOND THE PROJECT LIMITS";
  addOwner(number(2), "203.0550-0001-ALT", longText, 1);
  press({key::Enter, key::Down, key::Down, key::Up, key::Up, key::CtrlEsc});
  estimates();
  const std::vector<const Moment*> shown = all(Shown::ItemList);
  ASSERT_GE(shown.size(), 5u);
  const std::string note = "\xCD 203.0550-0001-ALT  " + longText.substr(0, 53) + " \xCD";
  const std::string expected[] = {Frame, note, Frame, note, Frame};
  for (size_t i = 0; i < 5; ++i) {
    const Moment& m = *shown[shown.size() - 5 + i];
    SCOPED_TRACE("bar on row " + std::to_string(itemBar(m)));
    EXPECT_EQ(underTheList(m), expected[i]);
    EXPECT_EQ(m.attrAt(23, 4), itemBar(m) == 2 ? attr(Yellow, Magenta) : m.attrAt(23, 1));
  }
}

TEST_F(OwnerNote, WithoutAnOwnersScheduleTheFrameStaysAsItIs) {
  press({key::Enter, key::Down, key::Down, key::CtrlEsc});
  estimates();
  for (const Moment* m : all(Shown::ItemList)) {
    EXPECT_EQ(underTheList(*m), Frame);
    EXPECT_EQ(m->attrAt(23, 4), m->attrAt(23, 1));
  }
}

TEST_F(OwnerNote, TheTotalsWindowCountsTheOwnerItemsWithoutAUnitPrice) {
  press({key::Enter, key::F2, 'x', key::CtrlEsc});
  estimates();
  EXPECT_EQ(lastOf(Shown::Totals).trimmed(23, 2, 76), std::string(29, ' ') + "Press any key")
      << "no owner items: the row as it was";

  addOwner(number(1), "203.0201", "UNCLASSIFIED EXCAVATION", 1);
  addOwner(number(2), "203.0300", "BORROW", 2);
  addOwner("999", "203.0400", "AN ITEM THE ESTIMATE LACKS", 3);
  // Item 1 priced as a bid line, item 2 a bid line at 0, item 999 missing.
  EstimateFile& e = k->EST;
  for (int item = 1; item <= 2; ++item) {
    e.clear();
    e.ESTNO = "00100";
    e.ESTITM = number(item);
    e.ESTORD = 1;
    e.get(e.ESTKY);
    e.ESTYPE = "B";
    if (item == 2) e.ESTAMT = 0;
    e.put();
    ASSERT_TRUE(k->errors.ok());
  }
  moments.clear();
  press({key::Enter, key::F2, 'x', key::CtrlEsc});
  estimates();
  EXPECT_EQ(lastOf(Shown::Totals).text(23, 50, 28), "UNPRICED OWNER ITEMS: 2 OF 3");
}

// Deleting an estimate's name takes its owner's schedule with its items, and
// leaves the other estimates' as they were.
TEST_F(OwnerNote, DeletingTheNameDeletesItsOwnersScheduleToo) {
  addName("00200");
  addOwner(number(1), "203.0201", "UNCLASSIFIED EXCAVATION", 1);
  addOwner(number(2), "203.0300", "BORROW", 2);
  addOwner(number(1), "999.0001", "ANOTHER ESTIMATE'S", 1, "00200");
  names({key::Del, key::Enter, key::CtrlEsc});
  EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00200"}));
  EXPECT_TRUE(ownerItemsOf(*k, "00100").empty());
  const std::vector<OwnerItem> kept = ownerItemsOf(*k, "00200");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].code, "999.0001");
}

}  // namespace
}  // namespace kostra
