// Adding, changing and deleting companies through their list and form, and
// what the company file holds afterwards.

#include "company_fixture.h"

namespace kostra {
namespace {

using testing::Company;
using testing::CompanyTest;
using testing::Moment;

// Each test queues every key first, because SHOWCO returns only when the list is left; the screens
// it showed on the way are then looked up in the fixture's moments.
class Companies : public CompanyTest {
 protected:
  // The numbers and names on the list rows of a moment.
  static std::vector<std::string> listed(const Moment& m) {
    // Rows 6 to 20 are scanned and blank ones skipped, so the result has one entry per company
    // shown. The number keeps its two-column width, while the name is trimmed.
    std::vector<std::string> out;
    for (int r = 6; r <= 20; ++r)
      if (!m.trimmed(r, 3, 46).empty()) out.push_back(m.text(r, 4, 2) + " " + m.trimmed(r, 8, 40));
    return out;
  }
};

TEST_F(Companies, EveryFieldTypedIsStoredWhereTheFormShowsIt) {
  // An empty file: reaching the list opens the form to add the first company.
  keys().type("7");
  keys().push(key::Enter);
  for (const char* text : {"ACME BUILDERS", "12 MAIN ST", "SPRINGFIELD", "555-0100"}) {
    keys().type(text);
    keys().push(key::Enter);
  }
  // Each row is a label and two rates, in the order the form asks for them: ".1" ends up in CDERDN
  // and ".05" in EBURDN. The empty text sends Enter alone, which must leave CDORDN at 0. The
  // blanks before EQUIPMENT are there to be stripped.
  const char* rows[5][3] = {{"  EQUIPMENT", ".1", ".05"}, {"PAYROLL", ".25", ".1"}, {"TAX", ".065", ".12"},
                            {"OTHER", "", ".03"},         {"BONDS", ".02", ".04"}};
  for (auto& row : rows)
    for (const char* text : row) {
      keys().type(text);
      keys().push(key::Enter);
    }
  for (const char* text : {".15", "1.5", "Prices good for 30 days", "Thank you"}) {
    keys().type(text);
    keys().push(key::Enter);
  }
  keys().push(key::CtrlEsc);  // the list
  SHOWCO(*k);
  EXPECT_EQ(beeps(), 0);

  // A new run reads the record back, so the checks below see what reached the file and not what
  // the form left in the buffer.
  reopen();
  CompanyFile& f = k->COD;
  ASSERT_EQ(f.records(), 1u);
  f.set(f.CODKY);
  f.next();
  // A single digit is kept at the left and padded with a blank, not turned into "07" or " 7".
  EXPECT_EQ(f.CONOBR.text(), "7 ");
  EXPECT_EQ(f.CONAM.trimmed(), "ACME BUILDERS");
  EXPECT_EQ(f.COADR1.trimmed(), "12 MAIN ST");
  EXPECT_EQ(f.COADR2.trimmed(), "SPRINGFIELD");
  EXPECT_EQ(f.PHONE.trimmed(), "555-0100");
  EXPECT_EQ(f.CESC.trimmed(), "EQUIPMENT");  // left-justified
  EXPECT_EQ(f.CLSC.trimmed(), "PAYROLL");
  EXPECT_EQ(f.CMSC.trimmed(), "TAX");
  EXPECT_EQ(f.COSC.trimmed(), "OTHER");
  EXPECT_EQ(f.CSSC.trimmed(), "BONDS");
  EXPECT_DOUBLE_EQ(f.CDERDN, 0.1);
  EXPECT_DOUBLE_EQ(f.EBURDN, 0.05);
  EXPECT_DOUBLE_EQ(f.CDLRDN, 0.25);
  EXPECT_DOUBLE_EQ(f.LBURDN, 0.1);
  EXPECT_DOUBLE_EQ(f.CDMRDN, 0.065);
  EXPECT_DOUBLE_EQ(f.MBURDN, 0.12);
  EXPECT_DOUBLE_EQ(f.CDORDN, 0.0);
  EXPECT_DOUBLE_EQ(f.OBURDN, 0.03);
  EXPECT_DOUBLE_EQ(f.CDSRDN, 0.02);
  EXPECT_DOUBLE_EQ(f.SBURDN, 0.04);
  EXPECT_DOUBLE_EQ(f.ALBURDN, 0.15);
  EXPECT_DOUBLE_EQ(f.BBURDN, 1.5);
  EXPECT_EQ(f.TERMS.trimmed(), "Prices good for 30 days");
  EXPECT_EQ(f.QBOTTOM.trimmed(), "Thank you");
}

TEST_F(Companies, TwoCompaniesWithTheSameNumberAreBothStoredAndListed) {
  keys().type("01");
  keys().push(key::Enter);
  keys().type("FIRST");
  // Ctrl+Enter stores the form without visiting the remaining fields, and Ins in the list opens an
  // empty one for the next company.
  keys().push({key::CtrlEnter, key::Ins});
  keys().type("01");
  keys().push(key::Enter);
  keys().type("SECOND");
  keys().push({key::CtrlEnter, key::CtrlEsc});
  SHOWCO(*k);

  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(listed(lastOf(testing::isCompanyList)), (std::vector<std::string>{"01 FIRST", "01 SECOND"}));
  // Company's comparison includes both burdens, so this also requires that the fields passed over
  // were stored as 0.
  EXPECT_EQ(storedCompanies(), (std::vector<Company>{{"01", "FIRST"}, {"01", "SECOND"}}));
}

TEST_F(Companies, ABlankNumberIsRefused) {
  keys().push({key::Enter, key::CtrlEnter});  // Enter, then a run through the fields: both refused
  keys().type("05");
  keys().push({key::CtrlEnter, key::CtrlEsc});
  SHOWCO(*k);

  EXPECT_EQ(beeps(), 2);
  const std::vector<Moment> form = when(testing::isCompanyForm);
  // A moment is taken before each key is read, so form[2] is the form after both refusals and
  // before "0" is typed. The final Ctrl+Esc is read by the list and is not counted.
  ASSERT_EQ(form.size(), 5u);  // Enter, Ctrl+Enter, "0", "5", Ctrl+Enter
  for (const Moment& m : form) EXPECT_EQ(m.cursorRow, 3);  // the cursor never left the number
  EXPECT_EQ(form[2].cursorCol, 8);
  EXPECT_EQ(storedCompanies(), (std::vector<Company>{{"05", ""}}));
}

TEST_F(Companies, ChangedAndDeleted) {
  addCompany({"01", "ACME"});
  addCompany({"02", "BETA"});
  // Down reaches company 02, the first Enter opens its form and the second passes the number to
  // reach the name.
  keys().push({key::Down, key::Enter, key::Enter, key::CtrlHome});  // change the second one's name
  keys().type("BETA PAVING");
  keys().push({key::CtrlEnter, key::Up, key::Del, key::Enter, key::CtrlEsc});  // delete the first
  SHOWCO(*k);

  EXPECT_EQ(listed(lastOf(testing::isCompanyList)), (std::vector<std::string>{"02 BETA PAVING"}));
  EXPECT_EQ(storedCompanies(), (std::vector<Company>{{"02", "BETA PAVING"}}));
}

TEST_F(Companies, SelectModeLeavesTheChosenCompanyInTheBuffer) {
  addCompany({"01", "ACME"});
  addCompany({"03", "GAMMA"});
  addCompany({"05", "DELTA"});
  struct Case {
    const char* wanted;
    std::vector<KeyCode> keys;
    int request;
    const char* chosen;  // in the buffer afterwards
  };
  // With 01, 03 and 05 on file, "02" has no match and the bar lands on the next higher number, 03;
  // "99" lies past the end and lands on the last, 05. Up from 03 picks 01. Esc chooses nothing, so
  // only the request is checked.
  for (const Case& c : {Case{"03", {key::Enter}, 0, "GAMMA"}, Case{"02", {key::Enter}, 0, "GAMMA"},
                        Case{"99", {key::Enter}, 0, "DELTA"}, Case{"03", {key::Up, key::Enter}, 0, "ACME"},
                        Case{"03", {key::Esc}, 4, nullptr}}) {
    SCOPED_TRACE(std::string(c.wanted) + " " + std::to_string(c.keys.size()));
    k->COD.clear();
    k->COD.CONOBR = c.wanted;
    k->COD.get(k->COD.CODKY);
    // Set again for each case, because SHOWCO leaves its answer in the same variable: 0 after a
    // choice, 4 after Esc.
    k->REQUEST = request::Select;
    push(c.keys);
    SHOWCO(*k);
    EXPECT_EQ(k->REQUEST, c.request);
    if (c.chosen) {
      EXPECT_EQ(k->COD.CONAM.trimmed(), c.chosen);
    }
    // A key left unread would be taken by the next case's list and spoil its result.
    EXPECT_EQ(keys().left(), 0u);
  }
}

}  // namespace
}  // namespace kostra
