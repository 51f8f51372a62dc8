// The cost type table: entries that cannot be told apart, or that name
// another entry's fields, would send a figure to the wrong place without any
// other test noticing at once.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "run/cost_types.h"
#include "support/app_fixture.h"

namespace kostra {
namespace {

using testing::AppFixture;

class Tables : public AppFixture {
 protected:
  Tables() { openFiles(); }
};

// Every field and value the table points at belongs to one type only, and
// none is the bid's or the all-direct-costs burden.
TEST_F(Tables, EachCostTypeHasLettersAndFieldsOfItsOwn) {
  std::set<char> letters{BidLetter};
  std::set<const void*> fields{&(k->COD.*CompanyBidIndirect), &(k->COD.*CompanyAllIndirect),
                               &(k->BNM.*NamesBidIndirect), &(k->BNM.*NamesAllIndirect)};
  SharedValues& shared = *k;
  for (const CostType& t : CostTypes) {
    SCOPED_TRACE(t.letter);
    EXPECT_TRUE(letters.insert(t.letter).second);
    for (const void* f : {static_cast<const void*>(&(k->COD.*t.companyIndirect)),
                          static_cast<const void*>(&(k->COD.*t.companyDirectText)),
                          static_cast<const void*>(&(k->COD.*t.companyDirect)),
                          static_cast<const void*>(&(k->BNM.*t.indirect)),
                          static_cast<const void*>(&(k->BNM.*t.directText)),
                          static_cast<const void*>(&(k->BNM.*t.direct)),
                          static_cast<const void*>(&(shared.*t.total)),
                          static_cast<const void*>(&(shared.*t.applied))})
      EXPECT_TRUE(fields.insert(f).second);
    EXPECT_EQ(std::string(t.costsLabel), std::string(1, t.letter) + " COSTS");
  }
}

// The help texts name the types through a mark; every mark takes the
// letters, and a text without one stays as it is.
TEST(TypeLetters, FillEveryMarkOfAText) {
  const std::string cost = spacedLetters(costTypeLetters()), line = spacedLetters(lineTypeLetters());
  EXPECT_EQ(line, std::string(1, BidLetter) + " " + cost);
  EXPECT_EQ(withLetters("one of {letters}", lineTypeLetters()), "one of " + line);
  EXPECT_EQ(withLetters("{letters} or {letters}.", costTypeLetters()), cost + " or " + cost + ".");
  EXPECT_EQ(withLetters("{letter} {letters", costTypeLetters()), "{letter} {letters");
  EXPECT_EQ(withLetters("", costTypeLetters()), "");
}

}  // namespace
}  // namespace kostra
