// The update form machinery on a small form over the master file: checks
// that refuse, the display refresh, the hooks, and a write the keyed-file
// layer refuses.

#include <gtest/gtest.h>

#include "screen/form.h"
#include "support/app_fixture.h"

namespace kostra {
namespace {

using testing::AppFixture;

class SmallForm : public AppFixture {
 protected:
  SmallForm() {
    openFiles();
    keys().beforeRead = [this] {
      messages.push_back(tp.screen.text(2, 2, 30));
      screens.push_back(screenText());
    };
  }

  void addMaster(const char* number) {
    k->BDM.clear();
    k->BDM.MASTER = number;
    k->BDM.add();
    ASSERT_TRUE(k->errors.ok());
  }

  // Fields: 1 first point, 2 number, 3 description, 4 last point, 5 confirmation.
  void run(FormSpec spec, int request = request::Add) {
    k->REQUEST = request;
    if (request == request::Add) {
      k->BDM.clear();
      k->BDM.clearCurrent();
    }
    UpdateForm f(*k, k->BDM, std::move(spec));
    Window w(k->ui, WindowSpec{6, 34}.at(1, 1),
             {display(2, 2, k->MSGLINE), invisible(), entry(3, 2, k->BDM.MASTER).required().upper(),
              entry(4, 2, k->BDM.MDESCR), invisible(), confirmation()});
    f.run(w);
  }

  uint32_t records() { return k->BDM.records(); }

  std::vector<std::string> messages, screens;
};

TEST_F(SmallForm, AWriteTheFileRefusesShowsTheStopBoxAndClosesTheForm) {
  addMaster("001");
  keys().type("001");
  keys().push({key::Enter, key::Enter});  // no duplicate check: the add fails
  keys().push(key::Enter);                // goes on from the stop box
  run({.lastPoint = 4, .confirmation = 5});
  ASSERT_EQ(screens.size(), 6u);
  EXPECT_NE(screens[5].find("'CREATES DUPLICATE KEY'"), std::string::npos) << screens[5];
  EXPECT_EQ(k->REQUEST, request::Done);
  EXPECT_TRUE(k->ui.windows().empty());
  EXPECT_EQ(records(), 1u);
}

TEST_F(SmallForm, ACheckRefusesWithItsMessage) {
  keys().type("X");
  keys().push(key::Enter);
  keys().type("BAD");
  keys().push(key::Enter);  // refused
  keys().push(key::CtrlHome);
  keys().type("GOOD");
  keys().push(key::Enter);
  run({.lastPoint = 4,
       .confirmation = 5,
       .checks = {{3, [this](UpdateForm& f) {
                     if (k->BDM.MDESCR.trimmed() == "BAD") f.refuse("NO GOOD");
                   }}}});
  EXPECT_EQ(messages[6], "           NO GOOD            ");
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(records(), 1u);
  k->BDM.set(k->BDM.MASKY);
  k->BDM.next();
  EXPECT_EQ(k->BDM.MDESCR.trimmed(), "GOOD");
}

TEST_F(SmallForm, TheRefreshWaitsWhileARunMovesForwardAndTheHooksRunInTurn) {
  std::vector<std::string> events;
  keys().type("X");
  keys().push(key::CtrlEnter);
  run({.lastPoint = 4,
       .confirmation = 5,
       .refresh = [&] { events.push_back("refresh"); },
       .beforeFirstStep =
           [&] {
             events.push_back("first");
             k->BDM.MDESCR = "Default";
           },
       .beforeWrite = [&] { events.push_back("write " + std::to_string(records())); }});
  // Refreshed before the first point, the number, and the run's first step.
  EXPECT_EQ(events, (std::vector<std::string>{"first", "refresh", "refresh", "refresh", "write 0"}));
  EXPECT_NE(screens[0].find("Default"), std::string::npos);  // shown before the first key
  EXPECT_EQ(records(), 1u);
}

TEST_F(SmallForm, AnEscThatEndedTheFirstHookClosesTheFormAtOnce) {
  run({.lastPoint = 4, .confirmation = 5, .beforeFirstStep = [&] { k->ui.lastKey = key::Esc; }});
  EXPECT_TRUE(screens.empty());
  EXPECT_EQ(k->REQUEST, request::Add);
  EXPECT_EQ(records(), 0u);
}

// Found in the window: the last point and the confirmation; the check and
// the unique key by the variable their entry edits.
TEST_F(SmallForm, TheDeclarationGivesTheLastPointTheConfirmationAndTheChecksEntries) {
  addMaster("001");
  std::vector<std::string> checked;
  keys().type("001");
  keys().push(key::Enter);  // refused: a duplicate
  keys().push(key::CtrlHome);
  keys().type("002");
  keys().push({key::Enter, key::Enter});  // the description's check, then the last point writes
  run({.uniqueKey = {.key = &k->BDM.MASKY, .on = &k->BDM.MASTER},
       .checksOn = {{&k->BDM.MDESCR, [&](UpdateForm& f) { checked.push_back(std::to_string(f.completedField())); }}}});
  EXPECT_EQ(checked, std::vector<std::string>{"3"});
  EXPECT_EQ(records(), 2u);
  EXPECT_EQ(k->REQUEST, request::Done);
}

// A number that points at the wrong kind of field, or a variable no entry
// edits, stops the form before it reads a key.
TEST_F(SmallForm, ADeclarationThatDoesNotFitTheWindowIsRefusedWhenTheFormOpens) {
  RealVar elsewhere;
  const FormSpec bad[] = {
      {.lastPoint = 3},                                     // an entry
      {.lastPoint = 4, .confirmation = 4},                  // an invisible point
      {.uniqueKey = {.entry = 1, .key = &k->BDM.MASKY}},    // the first point
      {.checks = {{6, [](UpdateForm&) {}}}},                // past the last field
      {.checksOn = {{&elsewhere, [](UpdateForm&) {}}}},     // no entry edits it
  };
  for (const FormSpec& spec : bad) {
    EXPECT_THROW(run(spec), std::logic_error);
    EXPECT_TRUE(screens.empty());
    EXPECT_EQ(records(), 0u);
  }
}

}  // namespace
}  // namespace kostra
