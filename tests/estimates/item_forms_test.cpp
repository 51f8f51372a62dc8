// The forms that add, change and delete an estimate's item records: the item
// and order number checks, their uniqueness within an estimate, the master
// point, the copied master values, the type option and the confirmation.

#include <algorithm>
#include <cctype>

#include "estimate_fixture.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Line;
using testing::Moment;
using testing::Shown;

class ItemForms : public EstimateTest {
 protected:
  ItemForms() {
    addName("00100");
    addName("00101");
    addMaster("M1", "M", "Brick", "EA", 5, 2.5);
    addMaster("M2", "E", "Excavator", "HR", 8, 95);
    addMaster("M3", "L", "Labourer", "HR", 40, 22.5);
    k->SELESTNO = "00100";
  }
  // Enter chooses the current estimate in the selection; the list follows.
  void start() { press({key::Enter}); }
  // Ctrl+Esc closes what is still open, then the list runs on the keys.
  void finish() {
    press({key::CtrlEsc, key::CtrlEsc});
    estimates();
  }
  // An addition in the form: item and order number, the master `downs` rows
  // below the one the master list opens on, the master's quantity kept.
  void addItem(const std::string& item, const std::string& order, int downs = 0) {
    type(item);
    press({key::Enter});
    type(order);
    press({key::Enter});
    for (int i = 0; i < downs; ++i) press({key::Down});
    press({key::Enter, key::Enter});
  }
  // The master list's selected number.
  static std::string masterBar(const Moment& m) {
    for (int i = 1; i <= 16; ++i)
      if (m.attrAt(5 + i, 3) == attr(LightGrey, Black)) return m.trimmed(5 + i, 4, 6);
    return "";
  }
};

// --- Item and order numbers ----------------------------------------------

struct NumberCase {
  const char* typed;
  bool accepted;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << "\"" << c.typed << "\""; }

class ItemNumbers : public ItemForms, public ::testing::WithParamInterface<NumberCase> {};

// An item number is text read as a number: it must lie from 1 to 999.
TEST_P(ItemNumbers, AreReadAsNumbers) {
  start();
  type(GetParam().typed);
  press({key::Enter});
  finish();
  const Moment& after = last();  // the form, after the Enter
  ASSERT_EQ(after.shown, Shown::AddForm);
  EXPECT_EQ(after.cursor().first, GetParam().accepted ? 8 : 7);
  EXPECT_EQ(after.beeps, GetParam().accepted ? 0 : 1);
  EXPECT_TRUE(storedLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Typed, ItemNumbers,
                         ::testing::Values(NumberCase{"007", true}, NumberCase{"12A", true}, NumberCase{"999", true},
                                           NumberCase{"1", true}, NumberCase{"0", false}, NumberCase{"1000", false},
                                           NumberCase{"A12", false}, NumberCase{"-5", false}, NumberCase{"", false}),
                         [](const auto& p) {
                           std::string n;
                           for (char c : std::string(p.param.typed)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return (n.empty() ? "blank" : "text_" + n) + (p.param.accepted ? "_passes" : "_refused");
                         });

class OrderNumbers : public ItemForms, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(OrderNumbers, LieFrom1To999) {
  start();
  type("1");
  press({key::Enter});
  type(GetParam().typed);
  press({key::Enter});
  finish();
  if (GetParam().accepted) {
    EXPECT_FALSE(all(Shown::MasterList).empty());
  } else {
    EXPECT_TRUE(all(Shown::MasterList).empty());
    EXPECT_EQ(last().cursor().first, 8);
    EXPECT_EQ(last().beeps, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Typed, OrderNumbers,
                         ::testing::Values(NumberCase{"1", true}, NumberCase{"999", true}, NumberCase{"0", false},
                                           NumberCase{"-5", false}),
                         [](const auto& p) {
                           return std::string(p.param.typed[0] == '-' ? "minus5" : p.param.typed) +
                                  (p.param.accepted ? "_passes" : "_refused");
                         });

TEST_F(ItemForms, ItemNumbersAreStoredAsTypedAndListedAsText) {
  start();
  addItem("7", "1");
  for (const char* item : {"10", "007", "010", "12A"}) {
    press({key::Ins});
    addItem(item, "1");
  }
  finish();
  const auto listed = items(lastOf(Shown::ItemList));
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 5),
            (std::vector<std::string>{"007", "010", "10", "12A", "7"}));
  std::vector<std::string> stored;
  for (const Line& l : storedLines()) stored.push_back(l.item);
  EXPECT_EQ(stored, (std::vector<std::string>{"007", "010", "10", "12A", "7"}));
}

// --- Uniqueness within an estimate ---------------------------------------

TEST_F(ItemForms, TheSameItemAndOrderIsRefusedInOneEstimateAndAcceptedInAnother) {
  addLine({"00100", "1", 1, "M1", "B", "Wall", "M2", 1, 100});
  start();
  press({key::Ins});
  type("1");
  press({key::Enter});
  type("1");
  press({key::Enter});  // refused
  finish();
  const size_t i = firstMomentShowing("DUPLICATES NOT ALLOWED");
  EXPECT_EQ(moments[i].shown, Shown::AddForm);
  EXPECT_EQ(moments[i].cursor().first, 8);  // on Order No.
  EXPECT_EQ(moments[i].beeps, 1);
  EXPECT_TRUE(all(Shown::MasterList).empty());

  moments.clear();
  k->SELESTNO = "00101";  // empty: the add form opens at once
  start();
  addItem("1", "1");
  finish();
  EXPECT_EQ(storedLinesOf("00100").size(), 1u);
  ASSERT_EQ(storedLinesOf("00101").size(), 1u);
  EXPECT_EQ(storedLinesOf("00101")[0].item, "1");
}

TEST_F(ItemForms, AChangeMayKeepItsOwnNumbersButNotTakeAnothersOnes) {
  addLine({"00100", "1", 1, "M1", "B", "Wall", "M2", 1, 100});
  addLine({"00100", "1", 2, "M1", "M", "Brick", "EA", 5, 2.5});
  start();
  // The second line: its own numbers pass; a new description is stored.
  press({key::Down, key::Enter, key::Enter, key::Enter, key::Enter, key::CtrlHome});
  type("Facing brick");
  press({key::CtrlEnter});
  // Then its order number changed to the first line's.
  press({key::Enter, key::Enter, key::CtrlHome});
  type("1");
  press({key::Enter});
  finish();
  const size_t i = firstMomentShowing("DUPLICATES NOT ALLOWED");
  EXPECT_EQ(moments[i].shown, Shown::ChangeForm);
  EXPECT_EQ(moments[i].cursor().first, 8);
  EXPECT_EQ(moments[i - 1].beeps, 0);  // the first change passed without a beep
  const auto stored = storedLines();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].ord, 2);
  EXPECT_EQ(stored[1].descr, "Facing brick");
}

// --- The master point ----------------------------------------------------------

TEST_F(ItemForms, ANewLineCopiesTheMasterChosen) {
  start();
  addItem("1", "1", 1);  // the second master: M2
  finish();
  EXPECT_EQ(k->LASTMAST.trimmed(), "M2");
  const auto stored = storedLines();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], (Line{"00100", "1", 1, "M2", "E", "Excavator", "HR", 8, 95}));
}

TEST_F(ItemForms, TheFormShowsTheMasterAndItsQuantity) {
  start();
  type("1");
  press({key::Enter});
  type("1");
  press({key::Enter, key::Down, key::Enter});  // M2
  finish();
  const Moment& m = lastOf(Shown::AddForm);  // waiting on Quantity
  EXPECT_EQ(m.cursor().first, 16);
  EXPECT_EQ(m.text(5, 17, 5), "00100");
  EXPECT_EQ(m.trimmed(9, 15, 6), "M2");
  EXPECT_EQ(m.trimmed(11, 15, 1), "E");
  EXPECT_EQ(m.trimmed(12, 15, 20), "Excavator");
  EXPECT_EQ(m.trimmed(13, 15, 4), "HR");
  EXPECT_EQ(m.text(14, 15, 12), "     95.0000");
  EXPECT_EQ(m.trimmed(16, 15, 11), "8");  // as the entry edits it
}

TEST_F(ItemForms, BackToTheMasterPointResetsTheQuantity) {
  start();
  type("1");
  press({key::Enter});
  type("1");
  press({key::Enter, key::Enter});  // M1, quantity 5
  press({key::CtrlHome});
  type("7");
  press({key::Up});  // back to the master point: the list again
  press({key::Down, key::Down, key::Enter});  // M3, quantity 40
  press({key::Enter});
  finish();
  const auto lists = all(Shown::MasterList);
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(masterBar(*lists[1]), "M1");  // opened again on the line's master
  const auto stored = storedLines();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], (Line{"00100", "1", 1, "M3", "L", "Labourer", "HR", 40, 22.5}));
}

// The quantity arrives preset from the master and selected: typing replaces
// it, it does not go in front of its digits.
TEST_F(ItemForms, AQuantityTypedOverThePresetOneReplacesIt) {
  start();
  type("1");
  press({key::Enter});
  type("1");
  press({key::Enter, key::Enter});  // M1, quantity 5
  type("40");
  press({key::Enter});
  finish();
  const auto stored = storedLines();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].qty, 40);
}

TEST_F(ItemForms, EscOnAnUnchangedQuantityReopensTheMasterList) {
  start();
  type("1");
  press({key::Enter});
  type("1");
  press({key::Enter, key::Enter, key::Esc, key::Down, key::Enter, key::Enter});
  finish();
  ASSERT_EQ(storedLines().size(), 1u);
  EXPECT_EQ(storedLines()[0].master, "M2");
}

TEST_F(ItemForms, TheMasterListLeftSendsTheCursorBackToTheOrderNumber) {
  start();
  type("1");
  press({key::Enter});
  type("1");
  press({key::Enter, key::Esc});
  finish();
  const Moment& m = last();
  ASSERT_EQ(m.shown, Shown::AddForm);
  EXPECT_EQ(m.cursor().first, 8);
  EXPECT_TRUE(storedLines().empty());
  EXPECT_EQ(k->LASTMAST.trimmed(), "");
}

TEST_F(ItemForms, CtrlEnterStopsAtTheMasterPoint) {
  start();
  type("1");
  press({key::Enter});
  type("1");
  press({key::CtrlEnter, key::Enter});  // the master list opens; M1 chosen
  finish();
  EXPECT_EQ(all(Shown::MasterList).size(), 1u);
  EXPECT_EQ(last().shown, Shown::AddForm);  // waiting on Quantity, nothing written yet
  EXPECT_EQ(last().cursor().first, 16);
  EXPECT_TRUE(storedLines().empty());
}

TEST_F(ItemForms, TheNextAdditionStartsFromTheLastMasterUsed) {
  start();
  addItem("1", "1", 1);  // M2
  press({key::Ins});
  type("1");
  press({key::Enter});
  type("2");
  press({key::Enter, key::Enter, key::Enter});
  finish();
  const auto forms = all(Shown::AddForm);
  const auto lists = all(Shown::MasterList);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(masterBar(*lists[0]), "M1");  // the first opening: nothing used yet
  EXPECT_EQ(masterBar(*lists[2]), "M2");
  // The second form showed M2 before any master was chosen in it.
  const auto second = std::find_if(forms.begin(), forms.end(), [](const Moment* m) { return m->trimmed(7, 15, 4).empty() && m->trimmed(9, 15, 6) == "M2"; });
  EXPECT_NE(second, forms.end());
  const auto stored = storedLines();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].master, "M2");
}

// --- The change form -----------------------------------------------------------

struct TypeCase {
  const char* typed;
  const char* stored;
  int beeps;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.typed; }

class TypeOption : public ItemForms, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeOption, OffersOnlyTheSixLetters) {
  addLine({"00100", "1", 1, "M1", "M", "Brick", "EA", 5, 2.5});
  start();
  press({key::Enter, key::Enter, key::Enter});  // the change form; on to the type
  type(GetParam().typed);
  press({key::Enter, key::CtrlEnter});
  finish();
  EXPECT_EQ(beeps(), GetParam().beeps);
  EXPECT_EQ(storedLines().at(0).type, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Letters, TypeOption,
                         ::testing::Values(TypeCase{"B", "B", 0}, TypeCase{"E", "E", 0}, TypeCase{"L", "L", 0},
                                           TypeCase{"M", "M", 0}, TypeCase{"O", "O", 0}, TypeCase{"S", "S", 0},
                                           TypeCase{"s", "S", 0}, TypeCase{"X", "M", 1}, TypeCase{"A", "M", 1},
                                           TypeCase{"1", "M", 1}),
                         [](const auto& p) {
                           const char c = p.param.typed[0];
                           return std::string(std::islower(static_cast<unsigned char>(c)) ? "lower_" : "") + c;
                         });

TEST_F(ItemForms, TheChangeFormRewritesEveryEditedValueButTheMaster) {
  addLine({"00100", "1", 1, "M1", "M", "Brick", "EA", 5, 2.5});
  start();
  press({key::Enter, key::CtrlHome});
  type("2");
  press({key::Enter, key::CtrlHome});
  type("3");
  press({key::Enter, key::End, key::Enter, key::CtrlHome});  // End: the last type, S
  type("Block");
  press({key::Enter, key::CtrlHome});
  type("PC");
  press({key::Enter, key::CtrlHome});
  type("3.25");
  press({key::Enter, key::CtrlHome});
  type("12");
  press({key::Enter});
  finish();
  EXPECT_EQ(storedLines(), (std::vector<Line>{{"00100", "2", 3, "M1", "S", "Block", "PC", 12, 3.25}}));
}

struct DeleteCase {
  const char* name;
  std::vector<KeyCode> keys;
  bool deleted;
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class ItemDelete : public ItemForms, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ItemDelete, OnlyEnterOrCtrlEnterDeletes) {
  addLine({"00100", "1", 1, "M1", "B", "Wall", "M2", 1, 100});
  addLine({"00100", "1", 2, "M1", "M", "Brick", "EA", 5, 2.5});
  addLine({"00101", "1", 2, "M1", "M", "Brick", "EA", 5, 2.5});
  start();
  press({key::Down, key::Del});
  for (KeyCode c : GetParam().keys) press({c});
  finish();
  EXPECT_EQ(lastOf(Shown::ChangeForm).words(3, 4, 30), "Press Enter to DELETE");
  const auto stored = storedLines();
  ASSERT_EQ(stored.size(), GetParam().deleted ? 2u : 3u);
  EXPECT_EQ(stored[0].descr, "Wall");
  EXPECT_EQ(stored.back().estno, "00101");
}

INSTANTIATE_TEST_SUITE_P(Keys, ItemDelete,
                         ::testing::Values(DeleteCase{"Enter", {key::Enter}, true},
                                           DeleteCase{"CtrlEnter", {key::CtrlEnter}, true},
                                           DeleteCase{"Esc", {key::Esc}, false},
                                           DeleteCase{"LetterBeepsThenEsc", {'x', key::Esc}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kostra
