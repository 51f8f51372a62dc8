// Burden rates on the company form: one integer digit and four decimals, a
// negative rate with its sign in the digit's place. A rate the pattern cannot
// show is refused where it is typed, and a stored one shows as asterisks,
// never as a different number, and is kept as stored unless typed over.

#include <algorithm>
#include <cmath>
#include <limits>

#include "company/rates.h"
#include "company_fixture.h"

namespace kostra {
namespace {

using testing::CompanyTest;
using testing::Moment;

TEST(RateFits, WhatThePatternShowsAsItIs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    bool fits;
  };
  for (const Case& c : {Case{0, true}, Case{0.15, true}, Case{9.9999, true}, Case{9.99994, true},
                        Case{9.99995, false},  // shows as 10.0000
                        Case{10, false}, Case{-0.00004, true},  // shows as 0.0000
                        Case{-0.05, true}, Case{-0.9999, true}, Case{-0.99994, true},
                        Case{-0.99995, false},  // shows as -1.0000
                        Case{-1, false}, Case{-9.9999, false}, Case{nan, false}, Case{inf, false},
                        Case{-inf, false}})
    EXPECT_EQ(rateFits(c.v), c.fits) << c.v;
}

struct TypedRate {
  const char* name;
  const char* typed;
  bool refused;
  double stored;      // when kept
  const char* shown;  // when refused: the entry, waiting for a better value
  const char* message = RateOutOfRange;
  int beeps = 2;  // at the Enter, and again as Ctrl+Enter runs through it; a character no rate holds beeps too
  friend void PrintTo(const TypedRate& c, std::ostream* os) { *os << c.name; }
};

class RateTyped : public CompanyTest, public ::testing::WithParamInterface<TypedRate> {};

// Typed into the indirect rate on all direct costs of a new company.
TEST_P(RateTyped, IsKeptOrRefused) {
  const TypedRate& c = GetParam();
  keys().type("01");
  push(times(20, key::Enter));  // from the number on to the rate
  keys().type(c.typed);
  keys().push({key::Enter, key::CtrlEnter, key::CtrlEsc});
  SHOWCO(*k);

  const std::vector<Moment> form = when(testing::isCompanyForm);
  ASSERT_GE(form.size(), 2u);
  if (c.refused) {
    const Moment& after = form[form.size() - 2];  // waiting after the rate's Enter
    EXPECT_EQ(beeps(), c.beeps);
    EXPECT_EQ(after.text(3, 23, 30), centredMessage(c.message));
    EXPECT_EQ(after.cursorRow, 17);
    EXPECT_EQ(after.trimmed(17, 63, 6), c.shown);
    EXPECT_TRUE(storedCompanies().empty());
  } else {
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(form.back().cursorRow, 18);  // on to the rate on bid amounts
    const std::vector<testing::Company> stored = storedCompanies();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].alburdn, c.stored);
    EXPECT_EQ(std::signbit(stored[0].alburdn), c.stored < 0) << "no minus zero";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Typed, RateTyped,
    ::testing::Values(TypedRate{"Largest", "9.9999", false, 9.9999, ""}, TypedRate{"Zero", "0", false, 0, ""},
                      TypedRate{"MinusZero", "-0", false, 0, ""},
                      TypedRate{"FifthDecimalRounded", ".12345", false, 0.1235, ""},
                      TypedRate{"RoundedUpToOne", ".99999", false, 1.0, ""},
                      TypedRate{"Ten", "10", true, 0, "10"}, TypedRate{"Large", "99999", true, 0, "99999"},
                      TypedRate{"Discount", "-.05", false, -0.05, ""},
                      TypedRate{"MostNegative", "-.9999", false, -0.9999, ""},
                      TypedRate{"MinusOne", "-1", true, 0, "-1"},
                      TypedRate{"TooNegative", "-9.999", true, 0, "-9.999"},
                      TypedRate{"TwoPoints", "0.10.1", true, 0, "0.10.1", number_message::Rate},
                      TypedRate{"PerCent", "5%", false, 0.05, ""}, TypedRate{"PerCentWithDecimals", "12.5 %", false, 0.125, ""},
                      TypedRate{"DiscountInPerCent", "-5%", false, -0.05, ""},
                      TypedRate{"PerCentOutOfRange", "1000%", true, 0, "10"},
                      TypedRate{"PerCentAlone", "%", true, 0, "%", number_message::Rate},
                      TypedRate{"PerCentInFront", "%5", true, 0, "%5", number_message::Rate},
                      TypedRate{"Comma", "0,05", true, 0, "0,05", number_message::Comma, 3},
                      TypedRate{"Exponent", "5e-2", true, 0, "-5e2", number_message::Rate, 3},
                      TypedRate{"LetterO", "O.05", true, 0, "O.05", number_message::Rate, 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CompanyTest, EveryRateEntryRefusesARateItCannotShow) {
  keys().type("01");
  push(times(5, key::Enter));  // the number, name, addresses and phone
  double next = 0.01;
  auto rate = [&] {
    keys().type("10");
    keys().push({key::Enter, key::CtrlHome});
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", next);
    keys().type(text);
    keys().push(key::Enter);
    next += 0.01;
  };
  for (int row = 0; row < 5; ++row) {
    keys().push(key::Enter);  // the description, left blank
    rate();                   // direct
    rate();                   // indirect
  }
  rate();  // all direct costs
  rate();  // bid amounts
  keys().push({key::CtrlEnter, key::CtrlEsc});
  SHOWCO(*k);
  EXPECT_EQ(beeps(), 12);

  reopen();
  CompanyFile& f = k->COD;
  ASSERT_EQ(f.records(), 1u);
  f.set(f.CODKY);
  f.next();
  const RealField* order[] = {&f.CDERDN, &f.EBURDN, &f.CDLRDN, &f.LBURDN, &f.CDMRDN, &f.MBURDN,
                              &f.CDORDN, &f.OBURDN, &f.CDSRDN, &f.SBURDN, &f.ALBURDN, &f.BBURDN};
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(*order[i], 0.01 * (i + 1)) << order[i]->name();
}

// A company from an older file: rates the pattern cannot show, and a
// discount. Only the quotation text is changed; every rate is written back
// exactly as it was stored, and the discount shows with its sign.
TEST_F(CompanyTest, StoredRatesThePatternCannotShowAreKeptWhenOnlyAnotherFieldChanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  {
    CompanyFile& f = k->COD;
    f.clear();
    f.CONOBR = "01";
    f.CDERDN = nan;
    f.EBURDN = 0.123456;  // more decimals than shown
    f.ALBURDN = 12.5;
    f.BBURDN = -0.25;
    f.add();
  }
  keys().push(key::Enter);      // change the company
  push(times(22, key::Enter));  // over every field to the quotation's top text
  keys().type("NET 30");
  keys().push({key::Enter, key::Enter, key::CtrlEsc});  // on to the last point, then leave the list
  SHOWCO(*k);

  const std::vector<Moment> form = when(testing::isCompanyForm);
  ASSERT_GE(form.size(), 2u);
  const Moment& opened = form[0];
  EXPECT_EQ(opened.text(12, 51, 6), "******");
  EXPECT_EQ(opened.text(12, 63, 6), "0.1235");
  EXPECT_EQ(opened.text(17, 63, 6), "******");
  EXPECT_EQ(opened.text(18, 63, 6), "-.2500");
  EXPECT_EQ(beeps(), 0);

  reopen();
  CompanyFile& f = k->COD;
  ASSERT_EQ(f.records(), 1u);
  f.set(f.CODKY);
  f.next();
  EXPECT_EQ(f.TERMS.trimmed(), "NET 30");
  EXPECT_TRUE(std::isnan(f.CDERDN));
  EXPECT_EQ(f.EBURDN, 0.123456);
  EXPECT_EQ(f.ALBURDN, 12.5);
  EXPECT_EQ(f.BBURDN, -0.25);
}

// Typed over, the same stored rate is a typed rate like any other.
TEST_F(CompanyTest, AStoredRateTypedOverIsCheckedLikeAnyTypedRate) {
  {
    CompanyFile& f = k->COD;
    f.clear();
    f.CONOBR = "01";
    f.ALBURDN = 12.5;
    f.add();
  }
  keys().push(key::Enter);
  push(times(20, key::Enter));  // on to the rate on all direct costs
  keys().type("13");
  keys().push(key::Enter);      // refused
  keys().type(".15");
  keys().push({key::Enter, key::CtrlEnter, key::CtrlEsc});
  SHOWCO(*k);
  EXPECT_EQ(beeps(), 1);
  const std::vector<Moment> form = when(testing::isCompanyForm);
  EXPECT_TRUE(std::any_of(form.begin(), form.end(),
                          [](const Moment& m) { return m.text(3, 23, 30) == centredMessage(RateOutOfRange); }));
  const std::vector<testing::Company> stored = storedCompanies();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_DOUBLE_EQ(stored[0].alburdn, 0.15);
}

TEST_F(CompanyTest, CtrlEnterSavesAStoredRateThePatternCannotShowAsItWas) {
  {
    CompanyFile& f = k->COD;
    f.clear();
    f.CONOBR = "01";
    f.CONAM = "ACME";
    f.ALBURDN = 12.5;
    f.add();
  }
  keys().push({key::Enter, key::CtrlEnter, key::CtrlEsc});  // change, run through and save, leave the list
  SHOWCO(*k);
  EXPECT_EQ(beeps(), 0);
  const std::vector<testing::Company> stored = storedCompanies();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].alburdn, 12.5);
}

}  // namespace
}  // namespace kostra
