// The update form through the master list: adding, changing and deleting
// items, the message line, the duplicate check, the Ctrl+Enter run, the
// delete confirmation and leaving without writing. Each writing scenario is
// checked against the file as a new run reads it back.

#include "master_fixture.h"

namespace kostra {
namespace {

using testing::Item;
using testing::MasterTest;
using testing::Moment;

class Form : public MasterTest {
 protected:
  // The cursor stands in the form at a window row and column.
  static bool cursorAt(const Moment& m, int row, int col) {
    // Window rows and columns count from 1, so row 5, column 13 is the screen cell at top + 4,
    // left + 12.
    return m.screen.cursorVisible() && m.screen.cursorRow() == m.top + row - 1 && m.screen.cursorCol() == m.left + col - 1;
  }
};

// Keys queued before browse() are read first and its own come last, so the final Ctrl+Esc closes
// the list. A moment is the screen just before a key is read: moments[0] is the list before Ins,
// moments[1] the form before the first typed character.
TEST_F(Form, AddsAnItemTypedField_by_field) {
  addNumbered(3);
  keys().push(key::Ins);
  keys().type(" ab1");  // lower case, a leading blank
  keys().push(key::Enter);
  keys().type("L");     // the type choice
  keys().push(key::Enter);
  keys().type("Widget");
  keys().push(key::Enter);
  keys().type(" BX");
  keys().push(key::Enter);
  keys().type("2.5");
  keys().push(key::Enter);
  keys().type("10");
  keys().push(key::Enter);  // the amount completes; the last point writes
  browse({key::CtrlEsc});

  ASSERT_TRUE(moments[1].isForm());
  EXPECT_EQ(message(moments[1]), "     Record will be Added     ");
  EXPECT_TRUE(cursorAt(moments[1], 5, 13));
  // Back in the list, the new item is selected in its place.
  const Moment& m = last();
  ASSERT_TRUE(m.isList());
  // Letters sort after digits, so AB1 follows 001 to 003. The leading blank is gone and the
  // letters are upper case.
  EXPECT_EQ(numbers(m)[3], "AB1");
  EXPECT_EQ(barNumber(m), "AB1");
  EXPECT_EQ(m.text(9, 4, 61), "AB1     L   Widget               BX        2.5000     10.0000");
  EXPECT_EQ(k->REQUEST, 0);
  const std::vector<Item> items = stored();
  ASSERT_EQ(items.size(), 4u);
  // The number is stored padded to 6 characters and the unit to 4.
  EXPECT_EQ(items[3], (Item{"AB1   ", "L", "Widget", "BX  ", 2.5, 10}));
}

TEST_F(Form, AnItemAddedAmongTheLast16ShowsTheLastPageWithItSelected) {
  addNumbered(40);
  keys().push(key::Ins);
  keys().type("0395");
  keys().push({key::Enter, key::Enter});  // number, type B
  keys().type("Between");
  keys().push(key::CtrlEnter);            // the rest as it stands
  browse({key::CtrlEsc});
  const Moment& m = last();
  // The padded keys order as 039, 0395, 040. Of the 41 records the last 16 begin with the 26th,
  // which is 026; 026 to 039 fill 14 rows, so 0395 stands on row 15 and 040 on row 16.
  EXPECT_EQ(firstNumber(m), "026");
  EXPECT_EQ(bar(m), 15);
  EXPECT_EQ(barNumber(m), "0395");
  EXPECT_EQ(stored().size(), 41u);
}

TEST_F(Form, ChangingTheNumberMovesTheItemInTheList) {
  addNumbered(5);
  keys().push({key::Enter, key::CtrlHome});
  keys().type("100");
  keys().push(key::CtrlEnter);
  browse({key::CtrlEsc});
  ASSERT_TRUE(moments[1].isForm());
  EXPECT_EQ(message(moments[1]), "    Record will be Changed    ");
  const Moment& m = last();
  // The item leaves the top row and is found again by its new key at the end. There are still five
  // records, so the old one was rewritten and not copied.
  EXPECT_EQ(numbers(m), (std::vector<std::string>{"002", "003", "004", "005", "100", "", "", "", "", "", "", "", "", "",
                                                  "", ""}));
  EXPECT_EQ(barNumber(m), "100");
  const std::vector<Item> items = stored();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[4], (Item{"100   ", "M", "Item 1", "EA  ", 1.5, 10}));
}

// The duplicate check runs when the number is passed, and here the key it finds belongs to the
// record being changed. Counting that as a duplicate would beep and hold the form on the number.
TEST_F(Form, AChangeKeepingItsNumberIsNoDuplicate) {
  addNumbered(3);
  keys().push({key::Down, key::Enter, key::Enter, key::Enter});  // number, type
  keys().push(key::CtrlEnd);
  keys().type("New text");
  keys().push(key::CtrlEnter);
  browse({key::CtrlEsc});
  EXPECT_EQ(barNumber(last()), "002");
  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(stored()[1].descr, "New text");
}

struct ConfirmCase {
  const char* name;
  std::vector<KeyCode> keys;  // on the confirmation
  bool deleted;
  int beeps;
  friend void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }
};

// Each case deletes, or declines to delete, item 002 of four, and states how many beeps the
// confirmation gives on the way.
class Deleting : public Form, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Deleting, TheConfirmationDecides) {
  addNumbered(4);
  keys().push({key::Down, key::Del});
  for (KeyCode c : GetParam().keys) keys().push(c);
  browse({key::CtrlEsc});
  // Down and Del are keys 0 and 1, so moments[2] is the confirmation before it has read anything.
  ASSERT_TRUE(moments[2].isForm());
  EXPECT_EQ(message(moments[2]), "    Press Enter to DELETE     ");
  EXPECT_FALSE(moments[2].screen.cursorVisible());
  EXPECT_EQ(beeps(), GetParam().beeps);
  const Moment& m = last();
  // The list is still there to read the closing Ctrl+Esc, so even a Ctrl+Esc on the confirmation
  // closes the form alone.
  ASSERT_TRUE(m.isList());
  if (GetParam().deleted) {
    EXPECT_EQ(numbers(m)[1], "003");
    EXPECT_EQ(bar(m), 2);  // the bar keeps its row
    EXPECT_EQ(storedNumbers(), (std::vector<std::string>{"001", "003", "004"}));
  } else {
    EXPECT_EQ(numbers(m)[1], "002");
    EXPECT_EQ(storedNumbers(), (std::vector<std::string>{"001", "002", "003", "004"}));
  }
}

// In the case with two beeps, 'y' and Down are each refused with one and leave the question
// standing; the Enter after them deletes.
INSTANTIATE_TEST_SUITE_P(Keys, Deleting,
                         ::testing::Values(ConfirmCase{"Enter", {key::Enter}, true, 0},
                                           ConfirmCase{"CtrlEnter", {key::CtrlEnter}, true, 0},
                                           ConfirmCase{"OtherKeysBeepAndWait", {'y', key::Down, key::Enter}, true, 2},
                                           ConfirmCase{"Esc", {key::Esc}, false, 0},
                                           ConfirmCase{"CtrlEsc", {key::CtrlEsc}, false, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Form, DeletingTheLastRecordFromTheBottomRowOfAShortPage) {
  addNumbered(5);
  browse({key::End, key::Del, key::Enter, key::CtrlEsc});
  const Moment& m = last();
  EXPECT_EQ(numbers(m)[3], "004");
  EXPECT_EQ(numbers(m)[4], "");
  EXPECT_EQ(bar(m), 4);  // up to the last filled row
  EXPECT_EQ(storedNumbers().size(), 4u);
}

TEST_F(Form, DeletingTheLastRecordFromTheBottomRowOfAFullPage) {
  addNumbered(17);
  // Fifteen presses bring the bar from row 1 to row 16, and the sixteenth scrolls the page by one.
  std::vector<KeyCode> ks(16, key::Down);  // the page shows 002 to 017
  for (KeyCode c : ks) keys().push(c);
  browse({key::Del, key::Enter, key::CtrlEsc});
  const Moment& m = last();
  // The page cannot be filled from its first record, so it shows the last 16.
  EXPECT_EQ(firstNumber(m), "001");
  // Only 15 records are left from 002 on, so 001 comes back at the top. The bar stays on row 16,
  // where 016 has taken the place of 017.
  EXPECT_EQ(bar(m), 16);
  EXPECT_EQ(barNumber(m), "016");
  EXPECT_EQ(storedNumbers().size(), 16u);
}

TEST_F(Form, CtrlEnterStopsOnADuplicateNumber) {
  addNumbered(3);
  keys().push(key::Ins);
  keys().type("002");
  keys().push(key::CtrlEnter);
  browse({key::CtrlEsc, key::CtrlEsc});
  // Ins, three digits, Ctrl+Enter and two Ctrl+Esc make seven keys. Ctrl+Enter is key 4, so
  // moments[5] shows what it led to.
  ASSERT_EQ(moments.size(), 7u) << dump();
  const Moment& m = moments[5];  // the run stopped
  ASSERT_TRUE(m.isForm());
  EXPECT_EQ(message(m), "   DUPLICATES NOT ALLOWED     ") << dump();
  // The cursor is back in the number with the typed text kept, so the user can correct it.
  EXPECT_TRUE(cursorAt(m, 5, 13));
  EXPECT_EQ(m.text(5, 13, 6), "002   ");
  EXPECT_EQ(beeps(), 1);
  EXPECT_TRUE(moments[6].isList());  // Ctrl+Esc left the form without writing
  EXPECT_EQ(storedNumbers(), (std::vector<std::string>{"001", "002", "003"}));
}

TEST_F(Form, DuplicatesDifferingOnlyInCaseAreRefused) {
  add({"AB12", "M", "Upper", "EA", 1, 1});
  keys().push(key::Ins);
  keys().type("ab12");
  keys().push(key::Enter);
  browse({key::Esc, key::Esc});
  // Ins, four characters, Enter and two Esc make eight keys. The refusal shows in moments[6],
  // after the Enter; the first Esc then leaves the form and the second the list.
  ASSERT_EQ(moments.size(), 8u);
  EXPECT_EQ(message(moments[6]), "   DUPLICATES NOT ALLOWED     ");
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Form, CtrlEnterStopsOnABlankRequiredEntry) {
  addNumbered(3);
  keys().push(key::Ins);
  keys().type("004");
  keys().push(key::CtrlEnter);  // stops at the blank description
  keys().type("Fourth");
  keys().push(key::CtrlEnter);
  browse({key::CtrlEsc});
  // Key 4 is the first Ctrl+Enter, so this is the form as the run left it. It passed the number
  // and the type and stopped at the description, on window row 7.
  const Moment& stopped = moments[5];
  ASSERT_TRUE(stopped.isForm());
  EXPECT_TRUE(cursorAt(stopped, 7, 13));
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(barNumber(last()), "004");
  const std::vector<Item> items = stored();
  ASSERT_EQ(items.size(), 4u);
  // The second run goes through to the write: the type keeps its preset B, and a blank unit and
  // zero amounts are accepted.
  EXPECT_EQ(items[3], (Item{"004   ", "B", "Fourth", "    ", 0, 0}));
}

struct LeavingCase {
  const char* name;
  std::vector<KeyCode> keys;  // from the list, through the form and back
  friend void PrintTo(const LeavingCase& c, std::ostream* os) { *os << c.name; }
};

class Leaving : public Form, public ::testing::WithParamInterface<LeavingCase> {};

// However the form is left, the list must be back afterwards, showing the stored record and not
// what was typed into the form, and the file must read back as it was.
TEST_P(Leaving, WritesNothing) {
  addNumbered(3);
  for (KeyCode c : GetParam().keys) keys().push(c);
  browse({key::CtrlEsc});
  EXPECT_TRUE(last().isList());
  EXPECT_EQ(numbers(last())[0], "001");
  const std::vector<Item> items = stored();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (Item{"001   ", "M", "Item 1", "EA  ", 1.5, 10}));
}

// The forms are left at different depths: after an accepted new number, after a changed number,
// after stepping back to the number, and with nothing touched.
INSTANTIATE_TEST_SUITE_P(
    Keys, Leaving,
    ::testing::Values(LeavingCase{"CtrlEscInAnAddition", {key::Ins, '0', '0', '9', key::Enter, key::CtrlEsc}},
                      LeavingCase{"CtrlEscInAChange", {key::Enter, key::CtrlHome, '9', key::Enter, key::Enter, key::CtrlEsc}},
                      LeavingCase{"EscBackToTheFirstPoint", {key::Enter, key::Enter, key::Up, key::Esc}},
                      LeavingCase{"EscFromTheUnchangedNumber", {key::Ins, key::Esc}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Form, AnEmptyFileOpensTheAddFormAtOnceAndEscClosesTheList) {
  browse({key::Esc});
  // A single Esc is read, by the form; with no record to show, the list then closes without
  // waiting for a key.
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_TRUE(moments[0].isForm());
  EXPECT_TRUE(k->ui.windows().empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(Form, TheMasterFileFilledAndEmptiedAgain) {
  keys().type("A1");  // the add form opened at once
  keys().push(key::Enter);
  keys().push(key::Enter);
  keys().type("First");
  keys().push(key::CtrlEnter);
  keys().push(key::Ins);
  keys().type("B2");
  keys().push({key::Enter, key::Enter});
  keys().type("Second");
  keys().push(key::CtrlEnter);
  // Deleting B2 empties the bar's row, so the bar moves up to A1 and the second Del needs no key
  // to select it.
  keys().push({key::Del, key::Enter, key::Del, key::Enter});
  browse({key::Esc});
  // The first item takes keys 0 to 9, the second 10 to 21 and each deletion two more, so moments
  // 10, 22, 24 and 26 show the state after each write. The last key is the Esc.
  ASSERT_EQ(moments.size(), 27u);
  EXPECT_TRUE(moments[0].isForm());
  EXPECT_EQ(barNumber(moments[10]), "A1");
  EXPECT_EQ(numbers(moments[22])[1], "B2");
  EXPECT_EQ(barNumber(moments[22]), "B2");
  EXPECT_EQ(numbers(moments[24])[1], "");
  EXPECT_EQ(barNumber(moments[24]), "A1");
  EXPECT_EQ(numbers(moments[26]), std::vector<std::string>(PageRows, ""));
  EXPECT_TRUE(k->ui.windows().empty());
  EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace kostra
