// The five windows as a user sees them: every row of each window against its
// screen table, and the colours the tables name.

#include "company_fixture.h"
#include "window_rows.h"

namespace kostra {
namespace {

using testing::CompanyTest;
using testing::Moment;
namespace rows = testing::rows;
using rows::Bar;

// Each test seeds its file, queues the whole key sequence and then calls the program once, so the
// checks run on moments recorded while it waited for keys. Characters and colours are checked
// separately: expectRows compares whole rows of text, and attrAt samples single cells, mostly at
// the edges of a coloured area, where a wrong width would show.
class Windows : public CompanyTest {
 protected:
  // An ASSERT in here leaves only this helper, not the test that called it, so the colour checks
  // after a call still run when the height is wrong.
  static void expectRows(const Moment& m, const std::vector<std::string>& expected) {
    // The height has to match first: the loop runs to m.rows and would index past the end of a
    // shorter expected list.
    ASSERT_EQ(m.rows, static_cast<int>(expected.size()));
    for (int r = 1; r <= m.rows; ++r) EXPECT_EQ(m.row(r), expected[static_cast<size_t>(r - 1)]) << "row " << r;
  }
  // The full company record the form test shows.
  void addFullCompany() {
    // The record is written straight through the file's own buffer, so clear() comes first to keep
    // values of an earlier record out of it.
    CompanyFile& f = k->COD;
    f.clear();
    f.CONOBR = "01";
    f.CONAM = "ACME BUILDERS";
    f.COADR1 = "12 MAIN ST";
    f.COADR2 = "SPRINGFIELD";
    f.PHONE = "555-0100";
    f.CESC = "EQUIPMENT OVERHEAD";
    f.CLSC = "PAYROLL TAXES";
    f.CMSC = "SALES TAX";
    f.COSC = "OTHER";
    f.CSSC = "BONDS";
    // Within the direct column, as within the indirect one, no two rates are equal, so a rate
    // drawn in the wrong row fails the test. The zero checks that an empty rate is drawn as 0.0000
    // and not left blank.
    f.CDERDN = 0.1, f.CDLRDN = 0.25, f.CDMRDN = 0.065, f.CDORDN = 0, f.CDSRDN = 0.02;
    f.EBURDN = 0.05, f.LBURDN = 0.1, f.MBURDN = 0.12, f.OBURDN = 0.03, f.SBURDN = 0.04;
    // 9.9999 is the largest rate that one integer digit and four decimals can show.
    f.ALBURDN = 0.15, f.BBURDN = 9.9999;
    f.TERMS = "Prices good for 30 days";
    f.QBOTTOM = "Thank you for the opportunity";
    f.add();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }
};

TEST_F(Windows, CompanyList) {
  addCompany({"01", "ACME BUILDERS"});
  addCompany({"02", "BETA PAVING"});
  keys().push({key::CtrlEsc});
  SHOWCO(*k);

  // One moment is recorded for each wait for a key, and the only key here is the one that leaves
  // the list.
  ASSERT_EQ(moments.size(), 1u);
  const Moment& m = moments[0];
  ASSERT_TRUE(testing::isCompanyList(m));
  // Two companies are enough to see both row colours: the bar lies on row 6, which leaves row 7 as
  // an ordinary row.
  std::vector<std::string> expected = {
      rows::top(50),
      rows::framed(50, {{19, "COMPANY CHOICES"}}),
      rows::doubleSeparator(50),
      rows::framed(50, {{4, "NO                  NAMES"}}),
      rows::singleSeparator(50),
      rows::framed(50, {{4, "01"}, {8, "ACME BUILDERS"}}),
      rows::framed(50, {{4, "02"}, {8, "BETA PAVING"}}),
  };
  while (expected.size() < 20) expected.push_back(rows::framed(50));
  // Padding to 20 rows puts the bottom frame on row 21 and leaves rows 6 to 20, fifteen in all,
  // for companies.
  expected.push_back(rows::bottom(50));
  expectRows(m, expected);

  EXPECT_EQ(m.attrAt(1, 1), attr(Black, Green));   // the frame
  EXPECT_EQ(m.attrAt(3, 20), attr(Black, Green));  // its separators
  EXPECT_EQ(m.attrAt(2, 19), attr(Yellow, Green));
  EXPECT_EQ(m.attrAt(4, 4), attr(LightCyan, Green));
  // The heading's colour runs on over blanks to column 40, which a comparison of text cannot tell
  // from the window's own blanks.
  EXPECT_EQ(m.attrAt(4, 40), attr(LightCyan, Green));
  EXPECT_EQ(m.attrAt(4, 41), attr(Yellow, Green));
  EXPECT_EQ(m.attrAt(7, 3), attr(Black, LightGrey));   // a list row
  EXPECT_EQ(m.attrAt(20, 48), attr(Black, LightGrey));
  EXPECT_EQ(m.attrAt(7, 49), attr(Yellow, Green));
  EXPECT_EQ(m.attrAt(6, 3), attr(LightGrey, Black));   // the bar, 46 wide
  EXPECT_EQ(m.attrAt(6, 48), attr(LightGrey, Black));
  EXPECT_FALSE(m.cursorShown);  // no locator
}

TEST_F(Windows, CompanyForm) {
  addFullCompany();
  // The first Enter opens the form on the number and the second moves to the name; one Ctrl+Esc
  // then leaves the form and the other the list. The form therefore waits twice, giving form[0] in
  // the number and form[1] in the name.
  keys().push({key::Enter, key::Enter, key::CtrlEsc, key::CtrlEsc});  // the row, then the number
  SHOWCO(*k);

  const std::vector<Moment> form = when(testing::isCompanyForm);
  ASSERT_EQ(form.size(), 2u);
  const Moment& m = form[0];
  // The junction bytes at column 59 tie the vertical line to the separators: a tee where it starts
  // in row 9, a cross in row 11 and a tee where it ends in row 19. Bar stands in braces because a
  // string cannot be made from a bare char.
  expectRows(m, {
      rows::top(71),
      rows::framed(71, {{27, "Company Data & Burdens"}}),
      rows::framed(71, {{4, "No."}, {8, "01"}, {23, centredMessage(UpdateForm::Changed)}}),
      rows::singleSeparator(71),
      rows::framed(71, {{9, "Name   :"}, {18, "ACME BUILDERS"}}),
      rows::framed(71, {{9, "Address:"}, {18, "12 MAIN ST"}}),
      rows::framed(71, {{9, "Address:"}, {18, "SPRINGFIELD"}}),
      rows::framed(71, {{9, "Phone  :"}, {18, "555-0100"}}),
      rows::singleSeparator(71, {{59, "\xC2"}}),
      rows::framed(71, {{4, "BURDENS   DESCRIPTIONS OF DIRECTS              DIRECT"}, {59, {Bar}}, {61, "INDIRECT"}}),
      rows::singleSeparator(71, {{59, "\xC5"}}),
      rows::framed(71, {{4, "E Types"}, {14, "EQUIPMENT OVERHEAD"}, {51, "0.1000"}, {59, {Bar}}, {63, "0.0500"}}),
      rows::framed(71, {{4, "L Types"}, {14, "PAYROLL TAXES"}, {51, "0.2500"}, {59, {Bar}}, {63, "0.1000"}}),
      rows::framed(71, {{4, "M Types"}, {14, "SALES TAX"}, {51, "0.0650"}, {59, {Bar}}, {63, "0.1200"}}),
      rows::framed(71, {{4, "O Types"}, {14, "OTHER"}, {51, "0.0000"}, {59, {Bar}}, {63, "0.0300"}}),
      rows::framed(71, {{4, "S Types"}, {14, "BONDS"}, {51, "0.0200"}, {59, {Bar}}, {63, "0.0400"}}),
      rows::framed(71, {{4, "All Direct Costs"}, {59, {Bar}}, {63, "0.1500"}}),
      rows::framed(71, {{4, "Bid Amounts"}, {59, {Bar}}, {63, "9.9999"}}),
      rows::singleSeparator(71, {{59, "\xC1"}}),
      rows::framed(71, {{29, "PRICE QUOTE DESCRIPTIONS"}}),
      rows::framed(71, {{3, "Top:"}, {12, "Prices good for 30 days"}}),
      rows::framed(71, {{3, "Bottom:"}, {12, "Thank you for the opportunity"}}),
      rows::bottom(71),
  });
  EXPECT_EQ(m.attrAt(1, 1), attr(Yellow, Blue));
  EXPECT_EQ(m.attrAt(3, 8), attr(Black, LightGrey));  // the cursor is in the number
  EXPECT_TRUE(m.cursorShown);
  EXPECT_EQ(m.cursorRow, 3);
  EXPECT_EQ(m.cursorCol, 8);
  // One cell from each kind of field, none of them the number, which has the cursor's colours at
  // this moment.
  for (auto [row, col] : std::vector<std::pair<int, int>>{{5, 18}, {12, 14}, {12, 51}, {12, 63}, {18, 63}, {22, 12}})
    EXPECT_EQ(m.attrAt(row, col), attr(Yellow, Blue)) << row << "," << col;

  EXPECT_EQ(m.attrAt(3, 23), attr(Yellow, Blue));  // the message line

  // Once the cursor has moved on, the number is white on blue.
  const Moment& next = form[1];
  EXPECT_EQ(next.attrAt(3, 8), attr(White, Blue));
  // The same cell was yellow on blue in form[0]; the highlight has moved here with the cursor.
  EXPECT_EQ(next.attrAt(5, 18), attr(Black, LightGrey));
}

TEST_F(Windows, CustomerList) {
  addCustomer({"C100", "Smith Builders"});
  addCustomer({"C200", "Jones & Sons"});
  keys().type("C2");
  keys().push({key::CtrlEsc});
  CUSTABL(*k);

  // The waits before "C", before "2" and before Ctrl+Esc: moments[0] has the locator still empty,
  // moments[2] has both characters in it.
  ASSERT_EQ(moments.size(), 3u);
  const Moment& m = moments[0];
  ASSERT_TRUE(testing::isCustomerList(m));
  std::vector<std::string> expected = {
      rows::top(55),
      rows::framed(55, {{3, "LOC:"}, {25, "CUSTOMERS"}}),
      rows::doubleSeparator(55),
      rows::framed(55, {{3, "C100"}, {14, "Smith Builders"}}),
      rows::framed(55, {{3, "C200"}, {14, "Jones & Sons"}}),
  };
  while (expected.size() < 21) expected.push_back(rows::framed(55));
  // Customers fill rows 4 to 21, eighteen in all, so the bottom frame is row 22.
  expected.push_back(rows::bottom(55));
  expectRows(m, expected);

  EXPECT_EQ(m.attrAt(1, 1), attr(Black, Green));
  EXPECT_EQ(m.attrAt(2, 3), attr(Yellow, Green));
  EXPECT_EQ(m.attrAt(2, 8), attr(White, Green));  // the locator
  // The locator is ten wide, columns 8 to 17, the length of a customer number. It is blank at this
  // moment, so only its colour gives its extent.
  EXPECT_EQ(m.attrAt(2, 17), attr(White, Green));
  EXPECT_EQ(m.attrAt(2, 23), attr(Yellow, Green));
  EXPECT_EQ(m.attrAt(2, 36), attr(Yellow, Green));
  EXPECT_EQ(m.attrAt(2, 37), attr(LightBlue, Green));
  EXPECT_EQ(m.attrAt(5, 3), attr(Black, LightGrey));
  EXPECT_EQ(m.attrAt(21, 53), attr(Black, LightGrey));
  EXPECT_EQ(m.attrAt(5, 54), attr(LightBlue, Green));
  EXPECT_EQ(m.attrAt(4, 3), attr(LightGrey, Black));  // the bar, 51 wide
  EXPECT_EQ(m.attrAt(4, 53), attr(LightGrey, Black));

  // Typed into the locator: shown at column 8, the cursor after it, the bar
  // on the first number at or after it.
  const Moment& typed = moments[2];
  EXPECT_EQ(typed.text(2, 8, 10), "C2        ");
  EXPECT_TRUE(typed.cursorShown);
  EXPECT_EQ(typed.cursorRow, 2);
  // Two characters typed from column 8 leave the cursor at column 10.
  EXPECT_EQ(typed.cursorCol, 10);
  // C100 sorts before "C2", so the bar has gone from row 4 to C200 in row 5.
  EXPECT_EQ(typed.attrAt(5, 3), attr(LightGrey, Black));
}

TEST_F(Windows, CustomerForm) {
  addCustomer({"C100", "Smith Builders", "1 Oak Lane", "Springfield IL"});
  keys().push({key::Enter, key::Enter, key::CtrlEsc, key::CtrlEsc});  // the row, then the number
  CUSTABL(*k);

  const std::vector<Moment> form = when(testing::isCustomerForm);
  ASSERT_EQ(form.size(), 2u);
  const Moment& m = form[0];
  expectRows(m, {
      rows::top(55),
      rows::framed(55, {{21, "CUSTOMER RECORD"}}),
      rows::framed(55, {{14, centredMessage(UpdateForm::Changed)}}),
      rows::doubleSeparator(55),
      rows::framed(55, {{4, "Number"}, {13, "C100"}}),
      rows::framed(55, {{4, "Name"}, {13, "Smith Builders"}}),
      rows::framed(55, {{4, "Address"}, {13, "1 Oak Lane"}}),
      rows::framed(55, {{4, "City-St"}, {13, "Springfield IL"}}),
      rows::bottom(55),
  });
  EXPECT_EQ(m.attrAt(1, 1), attr(Black, Brown));
  EXPECT_EQ(m.attrAt(5, 4), attr(LightGrey, Brown));
  // The title's colour covers columns 20 to 37, a little wider than its text, which starts at
  // column 21.
  EXPECT_EQ(m.attrAt(2, 20), attr(Cyan, Brown));
  EXPECT_EQ(m.attrAt(2, 37), attr(Cyan, Brown));
  EXPECT_EQ(m.attrAt(2, 38), attr(LightGrey, Brown));
  EXPECT_EQ(m.attrAt(5, 13), attr(Black, LightGrey));  // the cursor is in the number
  EXPECT_EQ(m.attrAt(6, 13), attr(Blue, Brown));
  // The last cell of the city: forty characters from column 13 end at column 52.
  EXPECT_EQ(m.attrAt(8, 52), attr(Blue, Brown));

  EXPECT_EQ(m.attrAt(3, 14), attr(Cyan, Brown));  // the message line
  // With the cursor gone on to the name, the number takes the same colours as the other fields.
  EXPECT_EQ(form[1].attrAt(5, 13), attr(Blue, Brown));
}

TEST_F(Windows, CompanyChoiceBesideTheList) {
  addCompany({"01", "ACME BUILDERS"});
  addCompany({"02", "BETA PAVING"});
  // The caller's field on the right of the screen: the small window opens
  // beside it, the list further left, so both can be seen.
  k->ui.lastActive = {3, 50, 5};
  // The number is set in the buffer before the call, and the small window shows it in its fifth
  // row before anything is chosen.
  k->COD.CONOBR = "02";
  keys().push({key::Esc, key::Esc});
  SHOWCO1(*k);

  ASSERT_FALSE(moments.empty());
  const Moment& m = moments[0];
  ASSERT_EQ(m.stack.size(), 2u);
  // Both windows are open in this one moment. The choice window, opened first, is at index 0,
  // while the moment itself answers for the list on top of it, as the last check relies on.
  const Moment choice = m.in(0);
  EXPECT_EQ(choice.top, 4);
  // Twenty-six columns from column 55 end at column 80.
  EXPECT_EQ(choice.left, 55);
  ASSERT_TRUE(choice.is(7, 26));
  expectRows(choice, {
      rows::top(26),
      rows::framed(26, {{5, "COMPANY NAME TO USE"}}),
      rows::framed(26),
      rows::framed(26),
      rows::framed(26, {{11, "No."}, {15, "02"}}),
      rows::framed(26),
      rows::bottom(26),
  });
  EXPECT_EQ(choice.attrAt(1, 1), attr(White, Blue));
  EXPECT_EQ(choice.attrAt(2, 5), attr(LightCyan, Blue));
  EXPECT_EQ(choice.attrAt(5, 11), attr(LightCyan, Blue));
  EXPECT_EQ(choice.attrAt(5, 15), attr(Yellow, Blue));
  EXPECT_TRUE(testing::isCompanyList(m));
}

}  // namespace
}  // namespace kostra
