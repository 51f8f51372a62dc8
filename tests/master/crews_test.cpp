// The crews from the master list: F8 opens them (not while the master list
// chooses for a form), a crew's members are master items of type L, E or O
// chosen in the master list, and a crew is deleted with its members.

#include <string>
#include <vector>

#include "master/crews.h"
#include "master_fixture.h"

namespace kostra {
namespace {

using testing::MasterTest;
using testing::Moment;

class CrewScreens : public MasterTest {
 protected:
  CrewScreens() {
    add({"CONC", "M", "CONCRETE", "CY", 1, 100});
    add({"EXC", "E", "EXCAVATOR", "HR", 1, 95});
    add({"LAB", "L", "LABOURER", "MH", 1, 42});
    add({"TRUCK", "O", "WATER TRUCK", "HR", 1, 60});
    addCrew("PIPE5", "PIPE CREW", {{"EXC", 1}, {"LAB", 5}});
    addCrew("PAVE", "PAVING", {{"LAB", 3}});
  }
  void addCrew(const std::string& code, const std::string& descr,
               const std::vector<std::pair<std::string, double>>& members) {
    testing::addCrew(*k, code, descr, members);
  }
  // Every member as "CREW MASTER COUNT", as a new run reads them.
  std::vector<std::string> storedMembers() {
    restart();
    openFiles();
    std::vector<std::string> out;
    testing::readAll(*k, k->CRM, k->CRM.CRMKY, [&] {
      out.push_back(k->CRM.CREW.trimmed() + " " + k->CRM.MASTER.trimmed() + " " +
                    std::to_string(static_cast<int>(k->CRM.COUNT)));
    });
    return out;
  }
  std::vector<std::string> storedCrews() {
    std::vector<std::string> out;
    testing::readAll(*k, k->CRW, k->CRW.CRWKY, [&] { out.push_back(k->CRW.CODE.trimmed()); });
    return out;
  }
  const Moment* shown(const std::string& words) const {
    for (auto it = moments.rbegin(); it != moments.rend(); ++it)
      for (int r = 1; r <= 25; ++r)
        if (it->screen.text(r, 1, 80).find(words) != std::string::npos) return &*it;
    return nullptr;
  }
};

TEST_F(CrewScreens, F8InTheMasterListShowsTheCrewsAndTheirMembers) {
  // Crews in code order; F8 on PIPE5 (the second) shows its members.
  browse({key::F8, key::Down, key::F8, key::Esc, key::Esc, key::Esc, key::Esc});
  const Moment* crews = shown("CODE    DESCRIPTION");
  ASSERT_TRUE(crews);
  EXPECT_EQ(crews->text(6, 4, 18), "PAVE    PAVING    ");
  EXPECT_EQ(crews->text(7, 4, 18), "PIPE5   PIPE CREW ");
  const Moment* members = shown("MASTER       COUNT");
  ASSERT_TRUE(members);
  EXPECT_EQ(members->text(2, 9, 5), "PIPE5");
  EXPECT_EQ(members->text(7, 4, 18), "EXC          1.00 ");
  EXPECT_EQ(members->text(8, 4, 18), "LAB          5.00 ");
}

TEST_F(CrewScreens, TheMasterListChoosingForAFormHasNoCrews) {
  k->BDM.clear();
  k->BDM.MASTER = "LAB";
  k->BDM.get(k->BDM.MASKY);
  browse({key::F8, key::Esc, key::Esc}, request::Select);
  EXPECT_FALSE(shown("CODE    DESCRIPTION"));
}

// Members: a material is refused with its reason; a master the crew has
// already is a duplicate; an O item with a count is added.
TEST_F(CrewScreens, MembersAreLabourEquipmentOrOtherOnceEach) {
  k->CRW.clear();
  k->CRW.CODE = "PAVE";
  k->CRW.get(k->CRW.CRWKY);
  keys().push({key::Ins, key::Enter});  // CONC, the first master
  keys().push({key::Up, key::Down, key::Down, key::Enter});  // LAB: there already
  keys().push({key::Up, key::Down, key::Down, key::Down, key::Enter});  // TRUCK
  keys().type("2");
  keys().push({key::Enter, key::Esc, key::Esc});
  SHOWCREWMEM(*k);
  const Moment* refused = shown("ONLY L, E AND O ITEMS");
  EXPECT_TRUE(refused);
  EXPECT_TRUE(shown("DUPLICATES NOT ALLOWED"));
  EXPECT_EQ(storedMembers(), (std::vector<std::string>{"PAVE LAB 3", "PAVE TRUCK 2", "PIPE5 EXC 1", "PIPE5 LAB 5"}));
}

// Del on a crew, confirmed: the crew and its members go; the other crew
// keeps its own. Esc on the confirmation keeps both.
TEST_F(CrewScreens, ACrewIsDeletedWithItsMembers) {
  keys().push({key::Down, key::Del, key::Esc, key::Esc});
  SHOWCREWS(*k);
  EXPECT_EQ(storedMembers().size(), 3u);
  keys().push({key::Down, key::Del, key::Enter, key::Esc});
  SHOWCREWS(*k);
  EXPECT_EQ(storedMembers(), (std::vector<std::string>{"PAVE LAB 3"}));
  EXPECT_EQ(storedCrews(), (std::vector<std::string>{"PAVE"}));
}

TEST_F(CrewScreens, ACrewKeepsItsCode) {
  keys().push({key::Down, key::Enter, key::CtrlHome});
  keys().type("PIPE6");
  keys().push({key::Enter, key::CtrlEsc, key::Esc});
  SHOWCREWS(*k);
  EXPECT_TRUE(shown("A CREW KEEPS ITS CODE"));
  restart();
  openFiles();
  EXPECT_EQ(storedCrews(), (std::vector<std::string>{"PAVE", "PIPE5"}));
}

}  // namespace
}  // namespace kostra
