/*
 * Plays scripted keys into entry fields of a small window and checks the screen, the cursor, the
 * beeps and the variable behind the field. A script without a completing key makes step() throw
 * KeyScriptExhausted while the entry waits, which leaves the half-edited text open to inspection.
 * A script that completes the entry lets step() return with the value stored. Ctrl+Enter is a
 * third way out: step() returns with nothing stored, takeAll() reads the fields, and goToCurrent()
 * with runThrough() prepares a run that the next step() carries out. Variables get their values
 * before the Window is built, because the window shows them as soon as it exists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "screen/message_line.h"
#include "screen/window.h"
#include "screen_fixture.h"

namespace kostra {
namespace {

using testing::Keys;

// One entry at screen row 2, column 2.
struct EntryTest : ::testing::Test, testing::ScreenTest {
  // With the window at row 1, column 1 of the screen, a position inside it equals the screen
  // position, so entry(2, 2, ...) can be read back with at(2, 2, ...).
  WindowSpec spec() { return WindowSpec{3, 30}.at(1, 1); }
  // Counts from 0 at the first cell of the field, in screen cells. In a field that scrolls
  // sideways this is not the position in the text: after 10 characters shown from the eighth on,
  // it gives 3.
  int cursor() const { return tp.screen.cursorCol() - 2; }
};

// Keys typed into a text entry; the script runs out while the entry waits,
// so the screen shows the edited text and the cursor.
struct EditCase {
  const char* what;
  const char* initial;
  // Sets the length of the variable and also the number of cells compared, so the expected text
  // has to be padded with blanks to exactly this width.
  int width;
  bool insert;
  Keys keys;
  const char* shown;
  // Zero-based, as cursor() returns it.
  int cursor;
  int beeps = 0;
};

class EditTable : public EntryTest, public ::testing::WithParamInterface<EditCase> {};

// None of the scripts holds a completing key, so each case ends in the exception, with the edit
// still open. A case that completed the entry would fail here and belongs in CompleteTable.
TEST_P(EditTable, ShowsTextAndCursor) {
  const EditCase& c = GetParam();
  StringVar v{c.width};
  v = c.initial;
  // The mode is kept in ui, not in the field, so it has to be set before step() starts editing.
  ui.setInsertMode(c.insert);
  Window w(ui, spec(), {entry(2, 2, v)});
  press(c.keys);
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(at(2, 2, c.width), c.shown) << c.what;
  EXPECT_EQ(cursor(), c.cursor) << c.what;
  EXPECT_EQ(beeps(), c.beeps) << c.what;
  // Editing works on a text of its own; the variable still holds the initial value even when the
  // screen shows something else.
  EXPECT_EQ(v, c.initial) << c.what << ": nothing is stored before completion";
}

// The tab cases follow the stops of a field 20 wide: Tab goes 0, 8, 16, then 19 as the last
// position, and one more beeps. Shift+Tab from 19 goes to 16, then 8. Ctrl+Right in "ONE TWO
// THREE" goes 0, 4, 8, 13 and then stays at 13 without a beep. Typing "XY" on the last of three
// positions puts Y over X, giving "ABY".
INSTANTIATE_TEST_SUITE_P(
    Keys, EditTable,
    ::testing::Values(
        EditCase{"overwrite replaces", "HELLO", 8, false, {"AB"}, "ABLLO   ", 2},
        EditCase{"insert moves the rest right", "HELLO", 8, true, {"AB"}, "ABHELLO ", 2},
        EditCase{"insert refused when the last position is used", "ABCDEFGH", 8, true, {"X"}, "ABCDEFGH", 0, 1},
        EditCase{"typing at the last position stays there", "ABC", 3, false, {key::End, "XY"}, "ABY", 2},
        EditCase{"End goes after the last non-blank", "HELLO", 8, false, {key::End}, "HELLO   ", 5},
        EditCase{"End in a full field stops on its last position", "ABCDEFGH", 8, false, {key::End}, "ABCDEFGH", 7},
        EditCase{"Home goes to the start", "HELLO", 8, false, {key::End, key::Home}, "HELLO   ", 0},
        EditCase{"Left at the start beeps", "HELLO", 8, false, {key::Left}, "HELLO   ", 0, 1},
        EditCase{"Right and Left move one position", "HELLO", 8, false, {key::Right, key::Right, key::Right, key::Left},
                 "HELLO   ", 2},
        EditCase{"Right at the end beeps", "AB", 2, false, {key::Right, key::Right}, "AB", 1, 1},
        EditCase{"Backspace at the start beeps", "HELLO", 8, false, {key::Backspace}, "HELLO   ", 0, 1},
        EditCase{"Backspace in insert mode closes up", "HELLO", 8, true, {key::Right, key::Right, key::Backspace},
                 "HLLO    ", 1},
        EditCase{"Backspace in overwrite mode leaves a blank", "HELLO", 8, false,
                 {key::Right, key::Right, key::Backspace}, "H LLO   ", 1},
        EditCase{"Del closes up at the cursor", "HELLO", 8, false, {key::Right, key::Del}, "HLLO    ", 1},
        EditCase{"Ins toggles to insert mode", "HELLO", 8, false, {key::Ins, "X"}, "XHELLO  ", 1},
        EditCase{"Ctrl+Home blanks the field", "HELLO", 8, false, {key::End, key::CtrlHome}, "        ", 0},
        EditCase{"Ctrl+End blanks from the cursor", "HELLO", 8, false, {key::Right, key::Right, key::CtrlEnd},
                 "HE      ", 2},
        EditCase{"Tab goes to multiples of 8", "", 20, false, {key::Tab, key::Tab}, "                    ", 16},
        EditCase{"Tab stops at the end of the field, then beeps", "", 20, false,
                 {key::Tab, key::Tab, key::Tab, key::Tab}, "                    ", 19, 1},
        EditCase{"Shift+Tab goes back to multiples of 8", "", 20, false, {key::End, key::Tab, key::Tab, key::Tab,
                 key::ShiftTab, key::ShiftTab}, "                    ", 8},
        EditCase{"Shift+Tab below 8 goes to the start, then beeps", "HELLO", 8, false,
                 {key::End, key::ShiftTab, key::ShiftTab}, "HELLO   ", 0, 1},
        EditCase{"Ctrl+Right goes to the next word", "ONE TWO THREE", 20, false, {key::CtrlRight, key::CtrlRight},
                 "ONE TWO THREE       ", 8},
        EditCase{"Ctrl+Right on the last word goes after it", "ONE TWO THREE", 20, false,
                 {key::CtrlRight, key::CtrlRight, key::CtrlRight, key::CtrlRight}, "ONE TWO THREE       ", 13},
        EditCase{"Ctrl+Left goes to the previous word", "ONE TWO THREE", 20, false,
                 {key::End, key::CtrlLeft, key::CtrlLeft}, "ONE TWO THREE       ", 4},
        EditCase{"Esc in a changed field restores it, the cursor stays", "HELLO", 8, false, {"XY", key::Esc},
                 "HELLO   ", 2},
        EditCase{"keys the editor does not take beep", "HELLO", 8, false, {key::PgUp, key::CtrlPgDn, key::CtrlQ},
                 "HELLO   ", 0, 3},
        EditCase{"characters 128 to 255 type", "", 4, false, {"\x84\xE1"}, "\x84\xE1  ", 2}));

// Keys ending with a completing key: the value stored and how it shows.
struct CompleteCase {
  const char* what;
  // A function instead of a finished Element, because the test calls it twice: once to learn the
  // picture, once for the variable that suits it.
  std::function<Element(Value&)> field;
  std::function<void(Value&)> preset;
  Keys keys;
  // Compared with text(), which pads a string variable to its 5 characters, hence "ab   "; a
  // number comes without padding.
  std::string stored;  // the variable's text afterwards
  // Its length decides how many screen cells are compared, so a number is written out with the
  // leading blanks of its picture.
  std::string shown;
  int beeps = 0;
};

class CompleteTable : public EntryTest, public ::testing::WithParamInterface<CompleteCase> {};

// Picks the variable from the picture: text goes to the string, a numeric picture to the real
// number, and the pattern "##0" to the short integer. A new case for a short integer has to use
// exactly that pattern, or it runs on the real number instead.
TEST_P(CompleteTable, StoresAndShowsThroughThePicture) {
  const CompleteCase& c = GetParam();
  StringVar s{5};
  RealVar r;
  ShortVar n;
  // Serves only to read the picture; the entry under test is built again below on the chosen
  // variable.
  Element probe = c.field(s);
  Value* v = probe.picture.numeric() ? static_cast<Value*>(&r) : &s;
  if (probe.picture.numeric() && probe.picture.pattern == "##0") v = &n;
  // Comes before the window is built, so that the entry starts from the preset value.
  c.preset(*v);
  Window w(ui, spec(), {c.field(*v)});
  press(c.keys);
  w.step();
  // Fields are numbered from 1.
  EXPECT_EQ(w.completedField(), 1) << c.what;
  EXPECT_EQ(v->text(), c.stored) << c.what;
  EXPECT_EQ(at(2, 2, static_cast<int>(c.shown.size())), c.shown) << c.what;
  EXPECT_EQ(beeps(), c.beeps) << c.what;
  // The cursor is hidden again once step() has returned.
  EXPECT_FALSE(screen().cursorVisible()) << c.what;
}

auto text5 = [](Value& v) { return entry(2, 2, v); };
// The lambda keeps only the pointer, so the argument must outlive the test table; string literals
// do.
auto set = [](const char* t) { return [t](Value& v) { v.setText(t); }; };
// Four decimals show how display and value differ: 1.23456 appears as 1.2346 while the variable
// keeps all its digits. The insert property is what makes "3" typed after Home turn 12.5 into
// 312.5.
auto qty = [](Value& v) { return entry(2, 2, v, "#####0.0000").insert(); };

// A refused key and a refused Enter each count one beep. In "1A2" the A beeps but stays, and Enter
// beeps and does not complete; Left and Backspace then take out the A, and the second Enter stores
// 12. A number arrives selected, so "40" over 1 gives 40, while End or Backspace first keeps the
// old digits: 12.5 becomes 12.53 or 12.7.
INSTANTIATE_TEST_SUITE_P(
    Keys, CompleteTable,
    ::testing::Values(
        CompleteCase{"Enter stores the text", text5, set(""), {"ab", key::Enter}, "ab   ", "ab   "},
        CompleteCase{"Down completes like Enter", text5, set(""), {"ab", key::Down}, "ab   ", "ab   "},
        CompleteCase{"left-justify removes leading blanks",
                     [](Value& v) { return entry(2, 2, v).leftJustify(); }, set("  ab"), {key::Enter}, "ab   ",
                     "ab   "},
        CompleteCase{"upper case converts the initial text and what is typed",
                     [](Value& v) { return entry(2, 2, v).upper().leftJustify(); }, set(" ab"),
                     {key::End, "c", key::Enter}, "ABC  ", "ABC  "},
        CompleteCase{"a digit typed first replaces the whole number", qty, set("1"), {"40", key::Enter}, "40",
                     "    40.0000"},
        CompleteCase{"a point typed first replaces it too", qty, set("25.5"), {".5", key::Enter}, "0.5",
                     "     0.5000"},
        CompleteCase{"a sign typed first replaces it too", qty, set("25.5"), {"-3", key::Enter}, "-3",
                     "    -3.0000"},
        CompleteCase{"a letter replaces the selection, and the text is refused until it is a number", qty,
                     set("25.5"), {"x7", key::Enter, key::Backspace, key::Backspace, "7", key::Enter}, "7",
                     "     7.0000", 2},
        CompleteCase{"Enter alone keeps the number", qty, set("12.5"), {key::Enter}, "12.5", "    12.5000"},
        CompleteCase{"a blank over the selected number is refused and keeps it", qty, set("12.5"),
                     {" ", key::Enter}, "12.5", "    12.5000", 1},
        CompleteCase{"an editing key ends the selection: End, then digits append", qty, set("12.5"),
                     {key::End, "3", key::Enter}, "12.53", "    12.5300"},
        CompleteCase{"Backspace edits the number as it stands", qty, set("12.5"),
                     {key::Backspace, "7", key::Enter}, "12.7", "    12.7000"},
        CompleteCase{"Home then digits insert in front", qty, set("12.5"), {key::Home, "3", key::Enter}, "312.5",
                     "   312.5000"},
        CompleteCase{"more decimals than the picture are kept as typed", qty, set("0"), {"1.23456", key::Enter},
                     "1.23456", "     1.2346"},
        CompleteCase{"a value passed over unchanged keeps its decimals", qty, set("1.23456"), {key::Enter},
                     "1.23456", "     1.2346"},
        CompleteCase{"a zero number starts as an empty field", qty, set("0"), {"7.25", key::Enter}, "7.25",
                     "     7.2500"},
        CompleteCase{"a letter beeps and stays in the text: never read in part", qty, set("0"),
                     {"1A2", key::Enter, key::Left, key::Backspace, key::Enter}, "12", "    12.0000", 2},
        CompleteCase{"minus sets the sign wherever the cursor is, and the sign is shown", qty, set("12.5"),
                     {key::End, "-", key::Enter}, "-12.5", "   -12.5000"},
        CompleteCase{"plus takes the sign away", qty, set("-4"), {key::End, "+", key::Enter}, "4", "     4.0000"},
        CompleteCase{"Ctrl+Home and new digits replace a number", qty, set("99.5"),
                     {key::CtrlHome, "8", key::Enter}, "8", "     8.0000"},
        CompleteCase{"a short integer", [](Value& v) { return entry(2, 2, v, "##0").insert(); }, set("0"),
                     {"12", key::Enter}, "12", " 12"},
        CompleteCase{"a required text is refused while blank",
                     [](Value& v) { return entry(2, 2, v).required(); }, set(""), {key::Enter, "x", key::Enter},
                     "x    ", "x    ", 1},
        CompleteCase{"a required number is refused while zero", [](Value& v) { return entry(2, 2, v, "##0").required(); },
                     set("0"), {key::Enter, "5", key::Enter}, "5", "  5", 1}));

// A character the PC set lacks is refused where it is typed, with a word on
// the message row that goes with the next key; the rest of what was typed
// stays, in order.
TEST_F(EntryTest, ACharacterWithoutAPcFormIsRefusedWithAMessage) {
  StringVar v{10};
  Window w(ui, spec(), {entry(2, 2, v)});
  press({"C", key::NotInCharacterSet});
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  // Searched for within the row, so the check does not depend on the column where the message
  // starts.
  EXPECT_NE(row(MessageRow).find("CHARACTER NOT IN THE PC CHARACTER SET: NOT TYPED"), std::string::npos)
      << row(MessageRow);
  EXPECT_EQ(beeps(), 1);
  // The refused character takes up no position: the cell after C is still blank.
  EXPECT_EQ(at(2, 2, 3), "C  ");
  // The first window stored nothing, so this one starts from a blank variable again. Here D
  // follows the refused key directly, which shows that typing goes on without any key to dismiss
  // the message.
  Window again(ui, spec(), {entry(2, 2, v)});
  press({"C", key::NotInCharacterSet, "D", key::Enter});
  again.step();
  EXPECT_EQ(v, "CD");
  EXPECT_EQ(row(MessageRow).find("CHARACTER"), std::string::npos) << "gone with the next key";
}

// The insert property acts when the cursor enters the field, not when the window is built, and it
// switches the mode of ui as a whole. The second field has no such property and still inserts: Y
// before "CD" gives "YCD ".
TEST_F(EntryTest, InsertModePropertyStartsInInsertAndTheModeCarriesOn) {
  StringVar a{4}, b{4};
  a = "AB";
  b = "CD";
  Window w(ui, spec(), {entry(2, 2, a).insert(), entry(2, 10, b)});
  EXPECT_FALSE(ui.insertMode());
  press({"X", key::Enter});
  w.step();
  EXPECT_EQ(a, "XAB");
  EXPECT_TRUE(ui.insertMode());
  press({"Y"});
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(at(2, 10, 4), "YCD ");
  EXPECT_EQ(screen().cursorShape(), CursorShape::Insert);
  // The step that ran out of keys can be called again; it goes on in the same field, where Ins
  // switches the mode back.
  press({key::Ins});
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(screen().cursorShape(), CursorShape::Overwrite);
}

// A text entry that selects its value on arrival: typing replaces it, in
// either mode, and an editing key edits it from its end, as in a number field
// ("120", three Backspaces and "121" is 121, never 12120).
TEST_F(EntryTest, ASelectedTextIsReplacedByTypingAndEditedFromItsEnd) {
  struct Case {
    const char* what;
    bool insert;
    Keys keys;
    const char* stored;
  };
  // Each case starts from "120". Three Backspaces empty the field before "121" is typed, End
  // leaves 120 in place so that 9 makes 1209, and after Esc the restored text is selected once
  // more, so 8 replaces all of it.
  for (const Case& c : {Case{"typed over, overwrite", false, {"121", key::Enter}, "121  "},
                        Case{"typed over, insert", true, {"121", key::Enter}, "121  "},
                        Case{"three Backspaces first", true,
                             {key::Backspace, key::Backspace, key::Backspace, "121", key::Enter}, "121  "},
                        Case{"End, then typed on", true, {key::End, "9", key::Enter}, "1209 "},
                        Case{"Esc gives it back selected", false, {"7", key::Esc, "8", key::Enter}, "8    "}}) {
    StringVar v{5};
    v = "120";
    // Set for every case, since the mode lives in ui and would otherwise carry over from the case
    // before.
    ui.setInsertMode(c.insert);
    Window w(ui, spec(), {entry(2, 2, v).selectOnArrival()});
    press(c.keys);
    w.step();
    EXPECT_EQ(v, c.stored) << c.what;
    // The count runs on through the whole test, so a beep in one case also fails the cases after
    // it.
    EXPECT_EQ(beeps(), 0) << c.what;
  }
}

// The variable holds 12 characters but the field shows 4. End puts the cursor after J, at position
// 10, so the text scrolls until position 7 is the first cell: "HIJ" and a blank, with the cursor
// in cell 3. Five cells are read to see that nothing spills past the field.
TEST_F(EntryTest, ALongValueScrollsSidewaysInANarrowField) {
  StringVar v{12};
  v = "ABCDEFGHIJ";
  Window w(ui, spec(), {entry(2, 2, v).shown(4)});
  EXPECT_EQ(at(2, 2, 5), "ABCD ");
  press({key::End});
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(at(2, 2, 5), "HIJ  ");
  EXPECT_EQ(cursor(), 3);
  press({key::Home});
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(at(2, 2, 5), "ABCD ");
}

// The window, the resting entry and the active entry have different colours, so each check can
// match only the state it is meant for.
TEST_F(EntryTest, ShowsItsActiveColourOnlyWhileTheCursorIsInIt) {
  StringVar v{3};
  Window w(ui, WindowSpec{3, 30}.at(1, 1).colour(Yellow, Magenta),
           {entry(2, 2, v).colour(White, Magenta).active(Black, LightGrey)});
  EXPECT_EQ(screen().attrAt(2, 2), attr(White, Magenta));
  // No key was pressed: step() places the cursor, finds the script empty and throws, leaving the
  // entry active.
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(screen().attrAt(2, 2), attr(Black, LightGrey));
  EXPECT_TRUE(screen().cursorVisible());
  press({key::Enter});
  w.step();
  EXPECT_EQ(screen().attrAt(2, 2), attr(White, Magenta));
}

// Ctrl+Enter as an alert ends step() in the middle of an entry. The typed text reaches the
// variable only through takeAll(), which goes over all the fields, including those the cursor
// never visited; these must keep their values.
TEST_F(EntryTest, TakingFieldsStoresWhatWasTypedBeforeAnAlertAndKeepsTheRest) {
  StringVar name{6};
  RealVar amount, huge;
  name = "OLD";
  amount = 1234.5;
  huge = 123456789.0;  // too long for its picture: shown as asterisks
  Window w(ui, spec(),
           {entry(2, 2, name).upper(), entry(2, 10, amount, "##,##0.00"), entry(2, 20, huge, "##0.00")});
  EXPECT_EQ(at(2, 10, 9), " 1,234.50");
  EXPECT_EQ(at(2, 20, 6), "******");
  ui.standardAlerts();
  press({key::CtrlHome, "new", key::CtrlEnter});
  w.step();
  EXPECT_EQ(name, "OLD");
  w.takeAll();
  EXPECT_EQ(name, "NEW");
  EXPECT_DOUBLE_EQ(amount.number(), 1234.5);
  EXPECT_DOUBLE_EQ(huge.number(), 123456789.0) << "asterisks on the screen are not read back";

  // The entry is edited as 1234.5, without the comma and the trailing zero of the picture, so 6
  // typed at its end makes 1234.56 and not 1234.506.
  press({key::End, "6", key::CtrlEnter});
  w.goTo(2);
  w.step();
  w.takeAll();
  EXPECT_DOUBLE_EQ(amount.number(), 1234.56) << "a number typed before the alert";
  EXPECT_EQ(at(2, 10, 9), " 1,234.56");
}

// A text that is no number, cut short by Ctrl+Enter (twice): never stored,
// never read in part; the run through the fields stops on it with the
// message, until it is corrected.
TEST_F(EntryTest, ATextThatIsNoNumberIsRefusedAlsoWhenCtrlEnterTakesTheFields) {
  RealVar amount;
  StringVar message{30};
  amount = 25.5;
  Window w(ui, spec(), {entry(2, 2, amount, "#####0.0000"), entry(2, 20, message)});
  w.setMessageLine(message);
  // The order matters: the alert ends step(), takeAll() tries to store the fields, and only then
  // is the run set up from the current field. The run itself takes place in the next step().
  auto ctrlEnter = [&] {
    ui.standardAlerts();
    w.step();
    // A failed ASSERT leaves only this lambda, not the test around it.
    ASSERT_EQ(w.lastKey(), key::CtrlEnter);
    w.takeAll();
    w.goToCurrent();
    w.runThrough();
  };
  press({"1..5", key::CtrlEnter});
  ctrlEnter();
  EXPECT_EQ(amount.number(), 25.5);
  press({key::CtrlEnter});  // refused as the run reaches it; then Ctrl+Enter again, unchanged
  ctrlEnter();
  EXPECT_EQ(amount.number(), 25.5);
  // Neither typing "1..5" nor takeAll() beeps; the one beep comes from the run reaching the field
  // in the second call.
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(trimRight(message.text()), "   NOT A NUMBER, E.G. -12.5");
  // The refused text is still there to edit: three Backspaces cut "1..5" to "1", and 2 makes it
  // 12.
  press({key::Backspace, key::Backspace, key::Backspace, "2", key::Enter});
  ui.standardAlerts();
  w.step();  // refused again as the run reaches it, then corrected
  EXPECT_EQ(beeps(), 2);
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(amount.number(), 12);
}

// One reading of a typed number, whichever way the entry is left: Enter, or
// Ctrl+Enter (F10) taking the fields and running through them. A text that is
// not wholly one number of the field's kind is never stored, nor read in part.
struct TypedCase {
  const char* typed;
  NumberKind kind;
  std::optional<double> stored;  // none: refused, with the message
  // Read only for a refused case, so it must be set whenever stored is empty.
  const char* message = nullptr;
  friend void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.typed; }
};

class TypedNumberTable : public EntryTest, public ::testing::WithParamInterface<TypedCase> {};

// Runs each text twice with fresh variables, once per way of leaving the entry, and expects the
// same value or the same refusal from both.
TEST_P(TypedNumberTable, IsReadAlikeByEnterAndByCtrlEnter) {
  const TypedCase& c = GetParam();
  for (const bool byCtrlEnter : {false, true}) {
    SCOPED_TRACE(byCtrlEnter ? "Ctrl+Enter" : "Enter");
    RealVar real;
    ShortVar whole;
    StringVar message{30};
    real = 25.5;
    whole = 3;
    // The cast gives both branches the common type Value&; the two variable types differ.
    Value& v = c.kind == NumberKind::Whole ? static_cast<Value&>(whole) : real;
    // What a refused text must leave untouched: 3 for a whole number, 25.5 otherwise.
    const double before = v.number();
    Element e = c.kind == NumberKind::Whole ? entry(2, 2, whole, "####0")
                : c.kind == NumberKind::Rate ? entry(2, 2, real, "-0.0000").perCent()
                                             : entry(2, 2, real, "######0.0000");
    Window w(ui, spec(), {e, invisible()});
    w.setMessageLine(message);
    ui.standardAlerts();
    press({c.typed, byCtrlEnter ? key::CtrlEnter : key::Enter});
    if (byCtrlEnter) {
      w.step();
      ASSERT_EQ(w.lastKey(), key::CtrlEnter);
      // The result tells whether the fields could be stored; a refused text makes it false.
      EXPECT_EQ(w.takeAll(), c.stored.has_value());
      w.goToCurrent();
      w.runThrough();
    }
    if (c.stored) {
      // After Ctrl+Enter no key is left in the script, so here the run has to complete the entry
      // by itself; in the other pass the queued Enter does.
      w.step();
      EXPECT_EQ(w.completedField(), 1);
      EXPECT_DOUBLE_EQ(v.number(), *c.stored);
    } else {
      EXPECT_THROW(w.step(), KeyScriptExhausted) << "the cursor stays in the entry";
      EXPECT_EQ(v.number(), before);
      EXPECT_EQ(message.text(), centredMessage(c.message));
      // Adding a blank and dropping it again leaves just the typed text as a std::string. Twelve
      // cells cover the widest picture used, and trimming removes what a shorter text leaves
      // blank.
      EXPECT_EQ(trimRight(at(2, 2, 12)), std::string(" ").append(c.typed).substr(1)) << "shown as typed";
    }
  }
}

// The cases sit at the borders of each kind: 32767 is the largest short integer, so 40000 gets the
// range message and 7.5 the whole number one. "5%" is refused as a decimal but is 0.05 as a rate,
// the same as ".05". A comma gets its own message for decimals and rates alike, so "1,5%" reports
// the comma and not the rate.
INSTANTIATE_TEST_SUITE_P(
    Typed, TypedNumberTable,
    ::testing::Values(TypedCase{"7.5", NumberKind::Whole, std::nullopt, number_message::Whole},
                      TypedCase{"7", NumberKind::Whole, 7.0},
                      TypedCase{"40000", NumberKind::Whole, std::nullopt, number_message::WholeRange},
                      TypedCase{"32767", NumberKind::Whole, 32767.0},
                      TypedCase{"2,15", NumberKind::Decimal, std::nullopt, number_message::Comma},
                      TypedCase{"2.15", NumberKind::Decimal, 2.15},
                      TypedCase{"1O", NumberKind::Decimal, std::nullopt, number_message::Decimal},
                      TypedCase{"1e308", NumberKind::Decimal, std::nullopt, number_message::Decimal},
                      TypedCase{"5%", NumberKind::Decimal, std::nullopt, number_message::Decimal},
                      TypedCase{"5%", NumberKind::Rate, 0.05}, TypedCase{"12%", NumberKind::Rate, 0.12},
                      TypedCase{".05", NumberKind::Rate, 0.05},
                      TypedCase{"5%%", NumberKind::Rate, std::nullopt, number_message::Rate},
                      TypedCase{"1,5%", NumberKind::Rate, std::nullopt, number_message::Comma}));

// The key itself says why it cannot be part of the number, at once.
TEST_F(EntryTest, ACharacterNoNumberHoldsBeepsAndSaysWhyAsItIsTyped) {
  RealVar amount;
  StringVar message{30};
  Window w(ui, spec(), {entry(2, 2, amount, "######0.0000")});
  w.setMessageLine(message);
  // No completing key follows, so the beep and the message can come only from typing the comma.
  press({"2,"});
  EXPECT_THROW(w.step(), KeyScriptExhausted);
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(message.text(), centredMessage(number_message::Comma));
  // The comma stays in the text although it was refused as part of a number, and the text stands
  // at the left of the field while it is being edited.
  EXPECT_EQ(at(2, 2, 3), "2, ");
}

}  // namespace
}  // namespace kostra
