// The estimate names list and its form: select mode, the locator, a new name
// from a company's burdens, the unique number, deleting a name with its
// items, renumbering, the delete confirmation and the empty file.

#include <algorithm>
#include <cerrno>

#include "data/os_file.h"
#include "support/test_file_system.h"
#include "estimate_fixture.h"

namespace kostra {
namespace {

using testing::Burdens;
using testing::EstimateTest;
using testing::Line;
using testing::Moment;
using testing::Shown;

// Burdens that differ from one company to the next.
Burdens burdensOf(int company) {
  Burdens b;
  // Each company's rates start a hundredth higher than the one before, so no entry is equal for
  // two companies. Company 2 has base 0.02, which gives 0.03 for all, 0.04 for bid, 0.12 to 0.16
  // direct and 0.22 to 0.26 indirect.
  const double base = company / 100.0;
  b.all = base + 0.01;
  b.bid = base + 0.02;
  for (int i = 0; i < 5; ++i) {
    b.direct[i] = base + 0.1 + i / 100.0;
    b.indirect[i] = base + 0.2 + i / 100.0;
    // The index picks one letter of the literal and appends it, so company 2 starts with "Company
    // 2 type E". The loop bound must match the five letters.
    b.description[i] = "Company " + std::to_string(company) + " type " + "ELMOS"[i];
  }
  return b;
}

class Names : public EstimateTest {};

// --- Select mode and the locator ----------------------------------------

struct SelectCase {
  // Becomes the end of the test's name through the lambda below, so it has to be unique and made
  // of letters, digits or underscores.
  const char* name;
  const char* wanted;
  const char* selected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails;
// without it the struct would be dumped as raw bytes.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class NamesSelect : public EstimateTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(NamesSelect, OpensOnTheFirstNumberAtOrAfterTheOneWanted) {
  addName("00100");
  addName("00200");
  selectName(GetParam().wanted, {key::Enter});
  EXPECT_EQ(barName(lastOf(Shown::NamesList)), GetParam().selected);
  EXPECT_EQ(k->REQUEST, request::Done);
  EXPECT_EQ(k->BNM.NAMNO.trimmed(), GetParam().selected);  // the chosen name stays in the buffer
  EXPECT_EQ(k->BNM.NAMDSC.trimmed(), std::string("Estimate ") + GetParam().selected);
}

// With 00100 and 00200 stored, 00150 moves on to 00200. Nothing lies at or after 99999, so the bar
// falls back to the last name, and a blank sorts before both and gives the first.
INSTANTIATE_TEST_SUITE_P(Wanted, NamesSelect,
                         ::testing::Values(SelectCase{"Existing", "00100", "00100"},
                                           SelectCase{"BetweenTwo", "00150", "00200"},
                                           SelectCase{"BeyondTheLast", "99999", "00200"},
                                           SelectCase{"Blank", "", "00100"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Names, EscInSelectModeChoosesNothing) {
  addName("00100");
  selectName("00100", {key::Esc});
  // Enter ends with Done; a request still at Select is how the caller learns that no name was
  // taken.
  EXPECT_EQ(k->REQUEST, request::Select);
}

// There is no name field here, so GoogleTest numbers these cases and PrintTo shows the typed text.
struct LocatorCase {
  const char* typed;
  const char* selected;
};
void PrintTo(const LocatorCase& c, std::ostream* os) { *os << c.typed; }

class NamesLocator : public EstimateTest, public ::testing::WithParamInterface<LocatorCase> {};

// Numbers compare as text: "25" lies after "2000" and before "3".
TEST_P(NamesLocator, SelectsTheFirstNumberAtOrAfterTheText) {
  // These are added in the order in which they sort as text. "20" is a prefix of "2000" and sorts
  // after "2", so it selects "2000"; "4" sorts after them all and leaves the bar on the last,
  // "30".
  for (const char* n : {"1000", "2", "2000", "3", "30"}) addName(n);
  type(GetParam().typed);
  names({key::CtrlEsc});
  const Moment& m = lastOf(Shown::NamesList);
  EXPECT_EQ(barName(m), GetParam().selected);
  EXPECT_EQ(m.trimmed(2, 3, 5), GetParam().typed);  // the locator shows what was typed
}

INSTANTIATE_TEST_SUITE_P(Typed, NamesLocator,
                         ::testing::Values(LocatorCase{"2", "2"}, LocatorCase{"25", "3"}, LocatorCase{"20", "2000"},
                                           LocatorCase{"4", "30"}));

// --- A new name ----------------------------------------------------------

TEST_F(Names, ANewNameTakesTheBurdensOfTheCompanyChosen) {
  // One name must exist already: on an empty file the form would open by itself and the Ins below
  // would not be needed.
  addName("00100");
  addCompany("01", "First Company", burdensOf(1));
  addCompany("02", "Second Company", burdensOf(2));
  k->COD.clear();  // the choice starts from the first company
  // Ins; the company choice: Down to the second company, Enter; the form.
  press({key::Ins, key::Down, key::Enter});
  type("00200");
  press({key::Enter});
  type("Harbour wall");
  press({key::CtrlEnter});
  names({key::CtrlEsc});

  // While the form waited for the number it showed the company's burdens.
  const Moment& form = *all(Shown::NamesForm).front();
  // The names form's first moment is its wait for the number, before any typing, so what it shows
  // comes from the company alone. For company 2 the first direct rate is 0.02 + 0.1 = 0.12 and the
  // last indirect rate 0.02 + 0.2 + 0.04 = 0.26.
  EXPECT_EQ(form.text(10, 13, 30), fitText(burdensOf(2).description[0], 30));
  EXPECT_EQ(form.text(10, 48, 6), "0.1200");
  EXPECT_EQ(form.text(14, 59, 6), "0.2600");
  EXPECT_EQ(form.text(15, 59, 6), "0.0300");
  EXPECT_EQ(form.text(16, 59, 6), "0.0400");
  EXPECT_EQ(form.words(3, 19, 30), "Record will be Added");

  const auto stored = storedNames();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].number, "00200");
  EXPECT_EQ(stored[1].name, "Harbour wall");
  // CtrlEnter completed the form from the name entry, so no comment was ever typed.
  EXPECT_EQ(stored[1].comment, "");
  EXPECT_EQ(stored[1].burdens, burdensOf(2));
}

TEST_F(Names, EditedBurdensAreStoredAndTheCompanyKeepsItsOwn) {
  addCompany("01", "First Company", burdensOf(1));
  press({key::Enter});  // an empty file: the form at once, the company chosen
  type("00300");
  press({key::Enter});
  type("Road");
  // Enter on the name leads to the first type's description, and the next Enter to its direct
  // rate. The new description is shorter than "Company 1 type E", and the comparison below fails
  // if any of the old text is left behind it.
  press({key::Enter, key::CtrlHome});
  type("Own equipment");
  press({key::Enter, key::CtrlHome});
  type(".25");
  press({key::CtrlEnter});
  names({key::CtrlEsc});

  const auto stored = storedNames();
  ASSERT_EQ(stored.size(), 1u);
  Burdens expected = burdensOf(1);
  expected.description[0] = "Own equipment";
  expected.direct[0] = 0.25;
  EXPECT_EQ(stored[0].burdens, expected);
  // Reads the company's record back from its file. Only one company is stored, so the next record
  // is the one the burdens were copied from.
  k->COD.set(k->COD.CODKY);
  k->COD.next();
  EXPECT_EQ(k->COD.CESC.trimmed(), burdensOf(1).description[0]);
  EXPECT_EQ(k->COD.CDERDN.number(), burdensOf(1).direct[0]);
}

TEST_F(Names, ARateThePatternCannotShowIsRefusedWhereItIsTyped) {
  addCompany("01", "First Company", burdensOf(1));
  press({key::Enter});  // an empty file: the form at once, the company chosen
  type("00300");
  press({key::Enter});
  type("Road");
  press({key::Enter, key::Enter, key::CtrlHome});
  type("12");  // the direct rate of E: 12 does not fit 0.0000, the cursor stays
  // The Enter after 12 is used up by the refusal, so the cursor is still on the same rate and .5
  // replaces the 12 there.
  press({key::Enter, key::CtrlHome});
  type(".5");
  press({key::CtrlEnter});
  names({key::CtrlEsc});

  EXPECT_EQ(beeps(), 1);
  const auto stored = storedNames();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].burdens.direct[0], 0.5);
}

TEST_F(Names, LeavingTheCompanyChoiceCancelsTheAddition) {
  addName("00100");
  addCompany("01", "First Company", burdensOf(1));
  for (KeyCode leave : {key::Esc, key::CtrlEsc}) {
    // Each way of leaving is judged on its own moments; otherwise the company list seen in the
    // first round would satisfy the check in the second.
    moments.clear();
    names({key::Ins, leave, key::CtrlEsc});
    EXPECT_TRUE(all(Shown::NamesForm).empty()) << "the form waited for a key";
    EXPECT_FALSE(all(Shown::CompanyList).empty());
    EXPECT_EQ(last().shown, Shown::NamesList);  // back on the list
  }
  EXPECT_EQ(storedNameNumbers(), std::vector<std::string>{"00100"});
}

// --- The unique number -----------------------------------------------------

TEST_F(Names, ANumberThatExistsIsRefusedUntilChanged) {
  addName("00100");
  addCompany("01", "First Company", burdensOf(1));
  press({key::Ins, key::Enter});
  type("00100");
  press({key::Enter});  // refused
  press({key::CtrlHome});
  type("00101");
  press({key::Enter});
  type("Second");
  press({key::CtrlEnter});
  names({key::CtrlEsc});

  const size_t i = firstMomentShowing("DUPLICATES NOT ALLOWED");
  const Moment& refused = moments[i];
  EXPECT_EQ(refused.shown, Shown::NamesForm);
  EXPECT_EQ(refused.cursor().first, 5);  // still on the number
  // Moments carry a running count of beeps, so the refusal is compared with the moment just before
  // it.
  EXPECT_EQ(refused.beeps, moments[i - 1].beeps + 1);
  EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00100", "00101"}));
}

TEST_F(Names, ChangingANameKeepsItsNumberWithoutComplaint) {
  addName("00100", "Old name");
  addName("00200");
  // The first Enter opens the form on the name under the bar, the second passes the unchanged
  // number. The check for duplicates must not count the record being changed, or this would beep.
  press({key::Enter, key::Enter, key::CtrlHome});
  type("New name");
  press({key::CtrlEnter});
  names({key::CtrlEsc});
  EXPECT_EQ(beeps(), 0);
  const auto stored = storedNames();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].number, "00100");
  EXPECT_EQ(stored[0].name, "New name");
}

// --- Deleting and renumbering ---------------------------------------------

class NamesWithItems : public EstimateTest {
 protected:
  NamesWithItems() {
    for (const char* n : {"00099", "00100", "00101"}) addName(n);
    addLines("0010", 1);  // "0010 " sorts just before "00100"
    addLines("00099", 2);
    addLines("00100", 3);
    addLines("00101", 2);
    // Taken once all lines are in, then stripped of 00100's. The line of "0010 " stays in it, so a
    // deletion that starts too early in the key order or matches only a prefix is noticed.
    others = storedLines();
    std::erase_if(others, [](const Line& l) { return l.estno == "00100"; });
  }
  std::vector<Line> others;
};

TEST_F(NamesWithItems, DeletingANameDeletesItsItemsAndNothingElse) {
  names({key::Down, key::Del, key::Enter, key::CtrlEsc});
  EXPECT_EQ(lastOf(Shown::NamesForm).words(3, 19, 30), "Press Enter to DELETE");
  EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00099", "00101"}));
  EXPECT_EQ(storedLines(), others);
}

// What the files beside the five keep for an estimate goes with it; the
// same of its neighbour stays.
TEST_F(NamesWithItems, DeletingANameTakesWhatTheOtherFilesKeepForIt) {
  for (const char* no : {"00100", "00101"}) {
    k->OWN.clear();
    k->OWN.ESTNO = no;
    k->OWN.ITEM = "001";
    k->OWN.CODE = "203.0201";
    k->OWN.SEQ = 1;
    k->OWN.add();
    k->PRD.clear();
    k->PRD.ESTNO = no;
    k->PRD.ITEM = "001";
    k->PRD.CREW = "PIPE5";
    k->PRD.add();
    k->QUO.clear();
    k->QUO.ESTNO = no;
    k->QUO.ITEM = "001";
    k->QUO.ORDER = 2;
    k->QUO.VENDOR = "PAVING SUB";
    k->QUO.add();
  }
  // Two records name 00100, one as the alternate of 00099 and one as the base of 00101. Both have
  // to go, although neither other estimate is deleted.
  k->ALT.clear();
  k->ALT.BASE = "00099";
  k->ALT.ESTNO = "00100";
  k->ALT.NUMBER = 1;
  k->ALT.add();
  k->ALT.clear();
  k->ALT.BASE = "00100";
  k->ALT.ESTNO = "00101";
  k->ALT.NUMBER = 1;
  k->ALT.add();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  names({key::Down, key::Del, key::Enter, key::CtrlEsc});
  reopen();
  for (DataFile* f : std::vector<DataFile*>{&k->OWN, &k->PRD, &k->QUO}) {
    SCOPED_TRACE(f->fileName());
    EXPECT_EQ(f->records(), 1u);
    // Handles the three files alike through their base class: the first key, the one record left,
    // and its first five bytes. This relies on the estimate number standing at the start of each
    // record.
    f->set(*f->keys().front());
    f->next();
    EXPECT_EQ(std::string(f->record(), f->record() + 5), "00101");
  }
  EXPECT_EQ(k->ALT.records(), 0u);  // 00100 was an alternate and a base
}

struct ConfirmCase {
  const char* name;
  std::vector<KeyCode> keys;
  bool deleted;
};
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class NamesConfirm : public NamesWithItems, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(NamesConfirm, OnlyEnterOrCtrlEnterDeletes) {
  // The lines as they were, for the cases that must change nothing; the fixture's `others` serves
  // those that delete.
  const auto lines = storedLines();
  press({key::Down, key::Del});
  for (KeyCode c : GetParam().keys) press({c});
  names({key::CtrlEsc});
  if (GetParam().deleted) {
    EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00099", "00101"}));
    EXPECT_EQ(storedLines(), others);
  } else {
    EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00099", "00100", "00101"}));
    EXPECT_EQ(storedLines(), lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, NamesConfirm,
                         ::testing::Values(ConfirmCase{"Enter", {key::Enter}, true},
                                           ConfirmCase{"CtrlEnter", {key::CtrlEnter}, true},
                                           ConfirmCase{"Esc", {key::Esc}, false},
                                           ConfirmCase{"LetterBeepsThenEsc", {'x', key::Esc}, false},
                                           ConfirmCase{"CtrlEsc", {key::CtrlEsc}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(NamesWithItems, ALetterOnTheConfirmationBeepsAndWaits) {
  names({key::Down, key::Del, 'x', key::Esc, key::CtrlEsc});
  const auto forms = all(Shown::NamesForm);
  // One moment is the confirmation's first wait, the other its wait after the refused letter.
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[1]->beeps, forms[0]->beeps + 1);
}

TEST_F(NamesWithItems, ANameWhoseItemsCannotBeDeletedStays) {
  const auto lines = storedLines();
  test::TestFileSystem fs;
  // Only the item file goes through the failing file system, so the name's own file could still be
  // written. The name stays because the failed deletion of its items stops the rest. Writes fail
  // only after the reopening, and work again before the files are read back.
  k->EST.close();
  k->EST.useFileSystem(fs);
  k->EST.open();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  fs.failWrites(true);
  names({key::Down, key::Del, key::Enter, key::Enter, key::CtrlEsc});  // the second Enter goes on from the stop box
  fs.failWrites(false);
  EXPECT_TRUE(std::any_of(moments.begin(), moments.end(), [](const Moment& m) {
    return m.screen.text(13, 17, 48).find("'DISK ERROR'") != std::string::npos;
  })) << "no stop box";
  EXPECT_EQ(barName(last()), "00100");  // still listed
  EXPECT_EQ(storedNameNumbers(), (std::vector<std::string>{"00099", "00100", "00101"}));
  EXPECT_EQ(storedLines(), lines);
}

TEST_F(NamesWithItems, RenumberingANameLeavesItsItemsUnderTheOldNumber) {
  const auto lines = storedLines();
  press({key::Down, key::Enter, key::CtrlHome});
  type("00102");
  press({key::CtrlEnter});
  names({key::CtrlEsc});
  const auto stored = storedNames();
  ASSERT_EQ(stored.size(), 3u);
  // 00102 sorts after 00101, so the renamed record moves from second place to third.
  EXPECT_EQ(stored[2].number, "00102");
  EXPECT_EQ(stored[2].name, "Estimate 00100");
  EXPECT_EQ(storedLines(), lines);  // still under 00100, which no name carries now
}

// --- The empty file ----------------------------------------------------------

TEST_F(Names, AnEmptyFileOpensTheAddFormAndEscClosesTheList) {
  addCompany("01", "First Company", burdensOf(1));
  names({key::Enter, key::Esc});  // the company chosen; Esc on the number
  EXPECT_EQ(all(Shown::NamesForm).size(), 1u);
  // The list never waited for a key: with no name to show, leaving the form closes it too, and no
  // CtrlEsc is needed.
  EXPECT_TRUE(all(Shown::NamesList).empty());
  EXPECT_EQ(keys().left(), 0u);
  EXPECT_TRUE(storedNames().empty());
}

TEST_F(Names, AnEmptyFileTakesItsFirstName) {
  addCompany("01", "First Company", burdensOf(1));
  press({key::Enter});
  type("00001");
  press({key::Enter});
  type("First");
  press({key::CtrlEnter});
  // Now that a name exists the list does come up after the form, and needs a key of its own to
  // close.
  names({key::CtrlEsc});
  EXPECT_EQ(barName(lastOf(Shown::NamesList)), "00001");
  EXPECT_EQ(storedNameNumbers(), std::vector<std::string>{"00001"});
}

}  // namespace
}  // namespace kostra
