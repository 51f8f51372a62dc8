/*
 * Checks how a window moves from field to field: which field a step completes, which key it
 * reports and which field comes next. Keys are queued with press() and read by later calls of
 * step(), which may pass through several fields before one completes. The tests cover going
 * forward, going back through visited fields, jumps, alerted keys that end a step early, and runs
 * that complete fields without reading keys. Window and caller share the last key through the Ui,
 * so several tests set or read it there directly.
 */
#include <gtest/gtest.h>

#include "screen/window.h"
#include "screen_fixture.h"

namespace kostra {
namespace {

using testing::Keys;

struct LoopTest : ::testing::Test, testing::ScreenTest {
  StringVar a{5}, b{5}, c{5};
  WindowSpec spec() { return WindowSpec{8, 20}.at(1, 1); }
  // Steps until a step completes `field`, at most `steps` times.
  static void stepTo(Window& w, int field, int steps = 10) {
    // Looks at the completed field before stepping, so it does nothing when that field is already
    // the completed one. The limit keeps a window that never gets there from looping on.
    for (int i = 0; i < steps && w.completedField() != field; ++i) w.step();
    // A failure here returns from this helper only; the calling test carries on.
    ASSERT_EQ(w.completedField(), field);
  }
};

TEST_F(LoopTest, EnterCompletesEachFieldInTurnAndInvisiblePointsCompleteAtOnce) {
  Window w(ui, spec(), {invisible(), entry(2, 2, a), entry(3, 2, b), invisible()});
  EXPECT_EQ(w.fieldCount(), 4);
  // Set after the window is opened, since opening clears the last key.
  ui.lastKey = key::PgDn;
  w.step();
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(w.lastKey(), key::PgDn) << "an invisible point keeps the last key";
  press({"AB", key::Enter});
  w.step();
  EXPECT_EQ(w.completedField(), 2);
  EXPECT_EQ(w.lastKey(), key::Enter);
  EXPECT_EQ(a, "AB");
  EXPECT_EQ(w.nextSelectedField(), 3);
  press({key::Down});
  w.step();
  // The step before completes field 3 with Down; this one completes the invisible point without a
  // key, so Down is still the last key.
  w.step();
  EXPECT_EQ(w.completedField(), 4);
  EXPECT_EQ(w.lastKey(), key::Down);
  w.step();
  EXPECT_EQ(w.completedField(), 4) << "after the last field the step works on it again";
}

// The last key is shared by all windows of the Ui. Opening one resets it, closing one does not, so
// a caller can still see how an inner window was left.
TEST_F(LoopTest, OpeningAWindowClearsTheLastKeyAndTheLastKeySurvivesItsClosing) {
  ui.lastKey = key::Enter;
  {
    Window w(ui, spec(), {invisible(), entry(2, 2, a)});
    EXPECT_EQ(ui.lastKey, key::None);
    w.step();
    press({key::Esc});
    w.step();
  }
  EXPECT_EQ(ui.lastKey, key::Esc);
  Window outer(ui, spec(), {invisible(), entry(2, 2, b)});
  ui.lastKey = key::Esc;  // as a called procedure leaves it
  outer.step();
  EXPECT_EQ(outer.completedField(), 1);
  EXPECT_EQ(outer.lastKey(), key::Esc);
}

TEST_F(LoopTest, EscFromTheFirstEntryReachesTheInvisibleFirstPoint) {
  Window w(ui, spec(), {invisible(), entry(2, 2, a), entry(3, 2, b)});
  w.step();
  press({key::Esc});
  // The Esc does not complete field 2: the step goes back and ends on point 1, from where the next
  // step goes forward to 2 again.
  w.step();
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(w.lastKey(), key::Esc);
  EXPECT_EQ(w.nextSelectedField(), 2);
}

TEST_F(LoopTest, BackwardGoesThroughVisitedFieldsPassingInvisiblePointsInOneStep) {
  Window w(ui, spec(), {invisible(), entry(2, 2, a), invisible(), entry(3, 2, b), entry(4, 2, c)});
  // Two Enters are enough for three fields, because point 3 completes without a key.
  press({key::Enter, key::Enter});
  stepTo(w, 2);
  stepTo(w, 3);
  stepTo(w, 4);
  // Up in field 5, Up in 4 passes point 3 to field 2, Esc there reaches point 1.
  press({key::Up, key::Up, "X", key::Esc, key::Esc});
  w.step();
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(w.lastKey(), key::Esc);
  EXPECT_EQ(a, "") << "the first Esc restored the typed X";
}

// Going back follows the fields visited, not their numbers: Up in field 4 leads to field 2. The
// same step then goes on there and completes it with Q and Enter.
TEST_F(LoopTest, BackwardSkipsFieldsJumpedOverByGoTo) {
  Window w(ui, spec(), {invisible(), entry(2, 2, a), entry(3, 2, b), entry(4, 2, c)});
  press({key::Enter});
  stepTo(w, 2);
  w.goTo(4);
  press({key::Up, "Q", key::Enter});
  w.step();
  EXPECT_EQ(w.completedField(), 2) << "field 3 was never visited";
  EXPECT_EQ(a, "Q");
}

// Without a target, going back passes invisible points. Here field 4 names point 3 as its target,
// so the step ends on it.
TEST_F(LoopTest, ABackwardTargetLeadsToItsFieldEvenAnInvisiblePoint) {
  Window w(ui, spec(), {invisible(), entry(2, 2, a), invisible(5, 2), entry(3, 2, b).back(3), invisible()});
  press({key::Enter});
  stepTo(w, 2);
  stepTo(w, 3);
  press({key::Esc});
  w.step();
  EXPECT_EQ(w.completedField(), 3);
  EXPECT_EQ(w.lastKey(), key::Esc);
}

// There is nothing before field 1 to go back to, so the step completes the field and reports the
// key.
TEST_F(LoopTest, BackwardOutOfAFirstFieldThatIsAnEntryCompletesIt) {
  Window w(ui, spec(), {entry(2, 2, a), entry(3, 2, b)});
  press({key::Up});
  w.step();
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(w.lastKey(), key::Up);
}

TEST_F(LoopTest, AnAlertedKeyEndsTheStepWithNothingStored) {
  a = "OLD";
  Window w(ui, spec(), {invisible(), entry(2, 2, a), entry(3, 2, b)});
  w.step();
  ui.standardAlerts();
  press({key::CtrlHome, "NEW", key::CtrlEsc});
  w.step();
  EXPECT_EQ(w.completedField(), 2);
  EXPECT_EQ(w.lastKey(), key::CtrlEsc);
  EXPECT_EQ(a, "OLD");
  EXPECT_EQ(at(2, 2, 5), "NEW  ") << "what was typed stays on the screen";
  // The field was not stored, so the next step works on it again.
  EXPECT_EQ(w.nextSelectedField(), 2);
}

TEST_F(LoopTest, CtrlEnterTakesTheScreenAndRunsThroughTheFields) {
  a = "OLD";
  Window w(ui, spec(), {invisible(), entry(2, 2, a), entry(3, 2, b), invisible()});
  w.step();
  ui.standardAlerts();
  press({key::CtrlHome, "NEW", key::CtrlEnter});
  w.step();
  ASSERT_EQ(w.lastKey(), key::CtrlEnter);
  w.takeAll();
  // Puts the next step back on field 2, so the run begins with the field where Ctrl+Enter was
  // pressed.
  w.goToCurrent();
  w.runThrough();
  EXPECT_EQ(a, "NEW");
  for (int f : {2, 3, 4}) {
    w.step();
    EXPECT_EQ(w.completedField(), f);
    EXPECT_EQ(w.lastKey(), key::None);
  }
  EXPECT_FALSE(w.runningThrough());
  // The five are Ctrl+Home, the three letters and Ctrl+Enter, all read before the run began.
  EXPECT_EQ(keys().taken(), 5u) << "the run read no keys";
}

TEST_F(LoopTest, RunThroughStopsAtARefusedRequiredEntry) {
  a = "ONE";
  Window w(ui, spec(),
           {invisible(), entry(2, 2, a).required(), entry(3, 2, b), entry(4, 2, c).required(), invisible()});
  w.runThrough();
  w.step();
  w.step();
  // Points and fields 1 to 3 complete without keys: the first required entry has a value, and
  // field 3 is blank but not required.
  w.step();
  EXPECT_EQ(w.completedField(), 3);
  EXPECT_EQ(w.lastKey(), key::None);
  EXPECT_EQ(beeps(), 0);
  press({"Z", key::Enter});
  w.step();  // field 4 refuses its blank value and waits for keys
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(w.completedField(), 4);
  EXPECT_EQ(w.lastKey(), key::Enter);
  EXPECT_EQ(c, "Z");
  EXPECT_FALSE(w.runningThrough());
}

TEST_F(LoopTest, GoToEndsARunThrough) {
  Window w(ui, spec(), {invisible(), entry(2, 2, a), entry(3, 2, b)});
  w.runThrough();
  w.step();
  w.goTo(2);
  EXPECT_FALSE(w.runningThrough());
  // Field 2 would have completed by itself during a run; the exception shows that it asked for a
  // key.
  EXPECT_THROW(w.step(), KeyScriptExhausted) << "the entry waits for keys again";
}

TEST_F(LoopTest, GoToCurrentAndPreviousFollowTheCompletedField) {
  Window w(ui, spec(), {invisible(), entry(2, 2, a), entry(3, 2, b)});
  press({key::Enter, key::Enter});
  stepTo(w, 2);
  stepTo(w, 3);
  w.goToCurrent();
  EXPECT_EQ(w.nextSelectedField(), 3);
  // Counts as one back from the completed field 3, not from where goToCurrent has just pointed.
  w.goToPrevious();
  EXPECT_EQ(w.nextSelectedField(), 2);
}

TEST_F(LoopTest, TheConfirmationFieldWaitsForOneKey) {
  Window w(ui, spec(), {invisible(), entry(2, 2, a), invisible(), confirmation()});
  w.goTo(4);
  press({'x'});
  w.step();
  EXPECT_EQ(w.completedField(), 4);
  EXPECT_EQ(w.lastKey(), 'x');
  press({key::Enter});
  // The confirmation is the last field, so another step works on it again and takes the new key.
  w.step();
  EXPECT_EQ(w.lastKey(), key::Enter);
  // Reached by a jump, nothing before it was visited: Esc reaches field 1.
  press({key::Esc});
  w.step();
  EXPECT_EQ(w.completedField(), 1);
  EXPECT_EQ(w.lastKey(), key::Esc);
}

TEST_F(LoopTest, AlertsHoldAtMostSixteenKeys) {
  // Sixteen keys from a on end at p, so the z below is a new key for a full list and not one
  // already held.
  for (KeyCode k = 'a'; k < 'a' + Ui::MaxAlerts; ++k) EXPECT_TRUE(ui.alert(k));
  EXPECT_FALSE(ui.alert('z'));
  EXPECT_FALSE(ui.alerted('z'));
  // Succeeds although the list is full, because a key already held needs no further place.
  EXPECT_TRUE(ui.alert('a')) << "a key already alerted stays alerted";
  ui.clearAlerts();
  EXPECT_FALSE(ui.alerted('a'));
}

}  // namespace
}  // namespace kostra
