// A list in select mode: opened on the caller's key value, Enter chooses a
// row for the caller, Esc leaves REQUEST at 4; and rows whose record is gone
// by the time the user acts on them.

#include "master/master_fixture.h"

namespace kostra {
namespace {

using testing::MasterTest;
using testing::Moment;

struct SelectCase {
  const char* name;
  std::string wanted;           // the caller's value of BDM:MASTER
  std::string first, selected;  // the list as it opens
  friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
};

class Selecting : public MasterTest, public ::testing::WithParamInterface<SelectCase> {
 protected:
  // What a caller does: the wanted number into the buffer, the file read by it.
  void openOn(const std::string& wanted) {
    k->BDM.clear();
    k->BDM.MASTER = wanted;
    k->BDM.get(k->BDM.MASKY);
    k->REQUEST = request::Select;
    SHOWMAST(*k);
  }
};

TEST_P(Selecting, OpensOnTheWantedValueAndEnterChoosesTheRow) {
  addNumbered(40);
  keys().push(key::Enter);
  openOn(GetParam().wanted);
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(firstNumber(moments[0]), GetParam().first);
  EXPECT_EQ(barNumber(moments[0]), GetParam().selected);
  EXPECT_EQ(k->REQUEST, request::Done);
  EXPECT_EQ(k->BDM.MASTER.trimmed(), GetParam().selected);
  EXPECT_EQ(k->BDM.MDESCR.trimmed(), "Item " + std::to_string(std::stoi(GetParam().selected)));
  EXPECT_TRUE(k->ui.windows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Values, Selecting,
    ::testing::Values(SelectCase{"Existing", "020", "020", "020"},
                      SelectCase{"MissingOpensOnTheNext", "0205", "021", "021"},
                      SelectCase{"AmongTheLast16", "038", "025", "038"},
                      SelectCase{"BeyondTheLastKeyOpensOnTheLastPage", "999", "025", "040"},
                      SelectCase{"Blank", "", "001", "001"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Selecting, EscLeavesRequestAtFour) {
  addNumbered(3);
  keys().push({key::Down, key::Esc});
  openOn("002");
  EXPECT_EQ(k->REQUEST, request::Select);
  EXPECT_TRUE(k->ui.windows().empty());
}

TEST_F(Selecting, MaintenanceReturnsTheRequestItWasOpenedWith) {
  addNumbered(3);
  // A change through the form sets REQUEST to 0; the list restores it.
  browse({key::Enter, key::CtrlEnter, key::Esc}, 7);
  EXPECT_EQ(k->REQUEST, 7);
}

TEST_F(Selecting, EnterOnARowWhoseRecordIsGoneStillChooses) {
  addNumbered(3);
  actions[1] = [this] {  // the bar stands on 002 when its record goes
    k->BDM.MASTER = "002";
    k->BDM.get(k->BDM.MASKY);
    k->BDM.remove();
  };
  keys().push({key::Down, key::Enter});
  openOn("001");
  EXPECT_EQ(k->REQUEST, request::Done);
  EXPECT_TRUE(k->ui.windows().empty());
}

TEST_F(Selecting, AChangeOfARowWhoseRecordIsGoneRebuildsThePage) {
  addNumbered(5);
  actions[2] = [this] {
    k->BDM.MASTER = "003";
    k->BDM.get(k->BDM.MASKY);
    k->BDM.remove();
  };
  browse({key::Down, key::Down, key::Enter, key::CtrlEsc});
  ASSERT_EQ(moments.size(), 4u);
  // No form opened; the page was rebuilt where the row stood.
  ASSERT_TRUE(moments[3].isList());
  EXPECT_EQ(numbers(moments[3])[2], "004");
  EXPECT_EQ(barNumber(moments[3]), "004");
  EXPECT_EQ(storedNumbers(), (std::vector<std::string>{"001", "002", "004", "005"}));
}

}  // namespace
}  // namespace kostra
