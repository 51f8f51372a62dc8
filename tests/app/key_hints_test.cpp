// Row 26 on every kind of window: the hint is the one of the window's keys
// table, and every key it names is taken there, not beeped.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "screen/help.h"
#include "support/app_fixture.h"
#include "support/records.h"

namespace kostra {
namespace {

using testing::AppFixture;

struct Route {
  const char* window;
  std::vector<KeyCode> keys;  // from the start of the program
  HelpTopic topic;
  friend void PrintTo(const Route& r, std::ostream* os) { *os << r.window; }
};

// Typed on the title screen: the main menu, then a choice of it.
std::vector<KeyCode> from(std::vector<KeyCode> more) {
  std::vector<KeyCode> keys{key::Enter};
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}
const std::vector<KeyCode> Names{'2', key::Enter};
const std::vector<KeyCode> Items{'1', key::Enter, key::Enter};

std::vector<KeyCode> then(std::vector<KeyCode> at, std::vector<KeyCode> more) {
  at.insert(at.end(), more.begin(), more.end());
  return from(at);
}

class KeyHints : public AppFixture, public ::testing::WithParamInterface<Route> {
 protected:
  // Every key is pressed on the same files: a run that wrote (a delete, a
  // reprice) leaves nothing for the next one, so each starts from these.
  void freshFiles() {
    k.reset();
    for (const auto& entry : std::filesystem::directory_iterator(folder())) std::filesystem::remove_all(entry.path());
    restart();
    openFiles();
    testing::addMaster(*k, {"M1", "L", "Labour", "HR", 1, 10});
    testing::addName(*k, {"00100", "DRIVEWAY", "", {}});
    testing::addEstimateLine(*k, {"00100", "1", 1, "", "B", "DRIVEWAY", "M", 700, 0});
    testing::addEstimateLine(*k, {"00100", "1", 2, "M1", "L", "EXCAVATION", "HR", 0.03, 12});
    testing::addName(*k, {"00101", "SHED", "", {}});
    k->ALT.clear();
    k->ALT.BASE = "00100";
    k->ALT.ESTNO = "00101";
    k->ALT.NUMBER = 1;
    k->ALT.KIND = "A";
    k->ALT.TITLE = "A SHED";
    testing::added(*k, k->ALT);
    k->QUO.clear();
    k->QUO.ESTNO = "00100";
    k->QUO.ITEM = "1";
    k->QUO.ORDER = 2;
    k->QUO.TYPE = "L";
    k->QUO.VENDOR = "DIRT SUB";
    k->QUO.BASIS = "U";
    k->QUO.PRICE = 11;
    testing::added(*k, k->QUO);
    k->CRW.clear();
    k->CRW.CODE = "DIG";
    k->CRW.DESCR = "DIGGERS";
    testing::added(*k, k->CRW);
    k->CRM.clear();
    k->CRM.CREW = "DIG";
    k->CRM.MASTER = "M1";
    k->CRM.COUNT = 2;
    testing::added(*k, k->CRM);
  }

  // The program from its start: the route, then `last`. What row 26 said when
  // `last` was read, and how many beeps came before it and after it.
  struct Run {
    std::string hint;
    int beepsBefore = -1, beepsAfter = 0;
  };
  Run walk(const std::vector<KeyCode>& route, KeyCode last) {
    Run run;
    size_t reads = 0;
    keys().beforeRead = [&] {
      if (reads++ != route.size()) return;
      run.hint = screen().hint();
      run.beepsBefore = beeps();
    };
    for (KeyCode key : route) keys().push(key);
    keys().push(last);
    try {
      MAINMENU(*k);
    } catch (const KeyScriptExhausted&) {
    }
    run.beepsAfter = beeps();
    keys().beforeRead = nullptr;
    while (keys().left() > 0) keys().read();  // a program that ended before the script did
    return run;
  }
};

TEST_P(KeyHints, EveryKeyTheHintNamesIsTaken) {
  const Route& r = GetParam();
  const HelpText& help = helpFor(r.topic);
  for (const Hint& h : help.hinted()) {
    freshFiles();
    const Run run = walk(r.keys, h.code);
    ASSERT_EQ(run.hint, help.hint()) << r.window << ": not the window of this hint\n" << screenText();
    EXPECT_EQ(run.beepsAfter, run.beepsBefore) << r.window << ": " << h.key << " beeped\n" << screenText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, KeyHints,
    ::testing::Values(Route{"title", {}, HelpTopic::Title},
                      Route{"main menu", from({}), HelpTopic::MainMenu},
                      Route{"estimate names", from(Names), HelpTopic::EstimateNames},
                      Route{"a name's form", then(Names, {key::Enter}), HelpTopic::Form},
                      Route{"delete confirmation", then(Names, {key::Del}), HelpTopic::DeleteConfirmation},
                      Route{"copy", then(Names, {key::F5, '0', '0', '1', '2', '1'}), HelpTopic::CopyEstimate},
                      Route{"alternates", then(Names, {key::F4}), HelpTopic::Alternates},
                      Route{"totals", then(Names, {key::F2}), HelpTopic::Totals},
                      Route{"estimate items", from(Items), HelpTopic::ItemList},
                      Route{"quote board", then(Items, {key::Down, key::F3}), HelpTopic::QuoteBoard},
                      Route{"reprice types", then(Items, {key::F6}), HelpTopic::RepriceTypes},
                      Route{"reprice changes", then(Items, {key::F6, key::Enter}), HelpTopic::ChangeList},
                      Route{"balanced bid", then(Items, {key::F7}), HelpTopic::BalancedBid},
                      Route{"win history", then(Items, {key::F7, key::F7}), HelpTopic::WinHistory},
                      Route{"compare with", then(Items, {key::F9}), HelpTopic::Menu},
                      Route{"estimate picker", then(Items, {key::F9, key::Enter}), HelpTopic::EstimatePicker},
                      Route{"production", then(Items, {key::F8, 'D', 'I', 'G', key::Enter, '5', '0', key::Enter, '8'}), HelpTopic::Production},
                      Route{"master file", from({'3', key::Enter}), HelpTopic::MasterList},
                      Route{"crews", from({'3', key::Enter, key::F8}), HelpTopic::CrewList},
                      Route{"reports menu", from({'4', key::Enter}), HelpTopic::Menu}),
    [](const ::testing::TestParamInfo<Route>& route) {
      std::string name;
      for (const char* c = route.param.window; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

}  // namespace
}  // namespace kostra
