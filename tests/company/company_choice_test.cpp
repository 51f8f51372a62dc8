// The company choice window: it starts the company list in select mode from
// the company in the buffer, and hands back the chosen company, or the key
// that left it.

#include "company_fixture.h"

namespace kostra {
namespace {

using testing::Company;
using testing::CompanyTest;
using testing::Moment;

class CompanyChoice : public CompanyTest {
 protected:
  CompanyChoice() {
    k->REQUEST = request::Add;  // as the estimate names form has it, about to add a name
    k->SELCONO = "09";
  }
  void threeCompanies() {
    addCompany({"01", "ACME"});
    addCompany({"02", "BETA"});
    addCompany({"03", "GAMMA"});
  }
  // The number under the list's selector bar.
  static std::string barNumber(const Moment& m) {
    for (int r = 6; r <= 20; ++r)
      if (m.attrAt(r, 3) == attr(LightGrey, Black)) return m.text(r, 4, 2);
    return "";
  }
};

TEST_F(CompanyChoice, AChosenCompanyIsLeftInTheBufferAndInSELCONO) {
  threeCompanies();
  k->COD.CONOBR = "02";
  keys().push({key::Down, key::Enter});
  const ScreenBuffer before = tp.screen;
  SHOWCO1(*k);

  ASSERT_FALSE(moments.empty());
  EXPECT_TRUE(testing::isCompanyList(moments[0]));
  EXPECT_EQ(barNumber(moments[0]), "02");  // the list starts from the buffer's company
  EXPECT_EQ(k->REQUEST, request::Done);
  EXPECT_EQ(k->COD.CONOBR.trimmed(), "03");
  EXPECT_EQ(k->COD.CONAM.trimmed(), "GAMMA");
  EXPECT_EQ(k->SELCONO.trimmed(), "03");
  EXPECT_TRUE(k->ui.windows().empty());
  EXPECT_EQ(tp.screen.rowBytes(4), before.rowBytes(4));  // the screen is given back
}

TEST_F(CompanyChoice, AMissingNumberStartsFromTheNextOne) {
  addCompany({"01", "ACME"});
  addCompany({"05", "DELTA"});
  k->COD.CONOBR = "03";
  keys().push(key::Enter);
  SHOWCO1(*k);
  EXPECT_EQ(barNumber(moments[0]), "05");
  EXPECT_EQ(k->SELCONO.trimmed(), "05");
  EXPECT_EQ(k->REQUEST, request::Done);
}

TEST_F(CompanyChoice, LeftWithEscOrCtrlEscRequestIsUnchangedAndTheCallerSeesTheKey) {
  for (KeyCode leave : {key::Esc, key::CtrlEsc}) {
    SCOPED_TRACE(keyName(leave));
    threeCompanies();
    k->COD.CONOBR = "02";
    // A caller that opens the choice before its first step, as the names form does.
    StringVar entered(5);
    Window caller(k->ui, WindowSpec{5, 30}.colour(Yellow, Blue), {invisible(), entry(2, 2, entered)});
    keys().push(leave);
    SHOWCO1(*k);

    EXPECT_EQ(k->REQUEST, request::Add);
    EXPECT_EQ(k->ui.lastKey, leave);
    ASSERT_EQ(k->ui.windows().size(), 1u);  // only the caller's
    k->ui.standardAlerts();
    caller.step();  // reaches its first point with the key that closed the choice
    EXPECT_EQ(caller.completedField(), 1);
    EXPECT_EQ(caller.lastKey(), leave);
    EXPECT_EQ(keys().left(), 0u);
  }
}

TEST_F(CompanyChoice, AnEmptyFileOpensTheAddFormAndTheAddedCompanyCanBeChosen) {
  keys().type("07");
  keys().push(key::Enter);
  keys().type("NEW COMPANY");
  keys().push({key::CtrlEnter, key::Enter});  // written; then Enter on the list chooses it
  SHOWCO1(*k);

  ASSERT_FALSE(moments.empty());
  EXPECT_TRUE(testing::isCompanyForm(moments[0]));  // before any key, the add form
  EXPECT_EQ(moments[0].text(3, 23, 30), centredMessage(UpdateForm::Added));
  const Moment& list = lastOf(testing::isCompanyList);
  EXPECT_EQ(barNumber(list), "07");
  EXPECT_EQ(k->REQUEST, request::Done);
  EXPECT_EQ(k->SELCONO.trimmed(), "07");
  EXPECT_EQ(k->COD.CONAM.trimmed(), "NEW COMPANY");
  EXPECT_EQ(storedCompanies(), (std::vector<Company>{{"07", "NEW COMPANY"}}));
}

TEST_F(CompanyChoice, AnEmptyFileAndTheAddFormLeftWithEscClosesEverything) {
  keys().push(key::Esc);
  SHOWCO1(*k);
  EXPECT_EQ(k->REQUEST, request::Add);
  EXPECT_EQ(k->ui.lastKey, key::Esc);
  EXPECT_TRUE(k->ui.windows().empty());
  EXPECT_TRUE(storedCompanies().empty());
}

}  // namespace
}  // namespace kostra
