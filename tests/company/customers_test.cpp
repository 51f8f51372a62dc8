// Adding, changing, deleting and choosing customers through their list and
// form, and what the customer file holds afterwards.

#include "company_fixture.h"

namespace kostra {
namespace {

using testing::Customer;
using testing::CompanyTest;
using testing::Moment;

constexpr int PageRows = 18;

class Customers : public CompanyTest {
 protected:
  // Customers as the file holds them: every field blank-padded.
  static std::vector<Customer> padded(const std::vector<Customer>& cs) {
    std::vector<Customer> out;
    for (const Customer& c : cs)
      out.push_back({fitText(c.number, 10), fitText(c.name, 40), fitText(c.address, 40), fitText(c.city, 40)});
    return out;
  }
  // The numbers on the list rows of a moment ("" for a blank row).
  static std::vector<std::string> numbers(const Moment& m) {
    std::vector<std::string> out;
    for (int r = 4; r < 4 + PageRows; ++r) out.push_back(m.trimmed(r, 3, 10));
    return out;
  }
  // The number under the selector bar (shown reversed).
  static std::string barNumber(const Moment& m) {
    for (int r = 4; r < 4 + PageRows; ++r)
      if (m.attrAt(r, 3) == attr(LightGrey, Black)) return m.trimmed(r, 3, 10);
    return "";
  }
  // Customers C110, C120, ... C350.
  void addTwentyFive() {
    k->CUS.setBulk(true);
    for (int n = 110; n <= 350; n += 10) addCustomer({"C" + std::to_string(n), "Customer " + std::to_string(n)});
    k->CUS.setBulk(false);
    k->CUS.flush();
  }
  void typeAndEnter(const char* text) {
    keys().type(text);
    keys().push(key::Enter);
  }
};

TEST_F(Customers, NumberUpperCasedNameAndAddressLinesLeftJustified) {
  // An empty file: reaching the list opens the form to add the first customer.
  for (const char* text : {"  c100", "   Smith Builders", "  1 Oak Lane", " Springfield IL"}) typeAndEnter(text);
  keys().push(key::CtrlEsc);
  CUSTABL(*k);
  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(storedCustomers(), padded({{"C100", "Smith Builders", "1 Oak Lane", "Springfield IL"}}));
}

TEST_F(Customers, SavedWithABlankNameAndBlankAddressLines) {
  keys().type("C200");
  keys().push({key::CtrlEnter, key::CtrlEsc});
  CUSTABL(*k);
  EXPECT_EQ(storedCustomers(), padded({{"C200", ""}}));
}

TEST_F(Customers, ABlankNumberIsRefused) {
  keys().push({key::Enter, key::CtrlEnter});
  keys().type("C1");
  keys().push({key::CtrlEnter, key::CtrlEsc});
  CUSTABL(*k);

  EXPECT_EQ(beeps(), 2);
  const std::vector<Moment> form = when(testing::isCustomerForm);
  ASSERT_EQ(form.size(), 5u);  // Enter, Ctrl+Enter, "C", "1", Ctrl+Enter
  for (const Moment& m : form) EXPECT_EQ(m.cursorRow, 5);  // the cursor never left the number
  EXPECT_EQ(form[2].cursorCol, 13);
  EXPECT_EQ(storedCustomers(), padded({{"C1", ""}}));
}

TEST_F(Customers, ADuplicateNumberIsRefusedUntilItIsUnique) {
  addCustomer({"C100", "Smith Builders"});
  keys().push(key::Ins);
  typeAndEnter("c100");
  keys().push(key::CtrlHome);
  typeAndEnter("C101");
  keys().type("Jones");
  keys().push({key::CtrlEnter, key::CtrlEsc});
  CUSTABL(*k);

  EXPECT_EQ(beeps(), 1);
  const std::vector<Moment> form = when(testing::isCustomerForm);
  ASSERT_GE(form.size(), 6u);
  const Moment& refused = form[5];  // after "c100" and Enter
  EXPECT_EQ(refused.text(3, 14, 30), centredMessage("DUPLICATES NOT ALLOWED "));
  EXPECT_EQ(refused.cursorRow, 5);
  EXPECT_EQ(refused.trimmed(5, 13, 10), "C100");
  EXPECT_EQ(storedCustomers(), padded({{"C100", "Smith Builders"}, {"C101", "Jones"}}));
}

TEST_F(Customers, ChangedKeepingItsNumberAndDeleted) {
  addCustomer({"C100", "Smith Builders"});
  addCustomer({"C200", "Jones"});
  // The customer being changed keeps its own number without complaint.
  keys().push({key::Enter, key::Enter, key::CtrlHome});
  keys().type("Smith & Daughters");
  keys().push({key::CtrlEnter, key::Down, key::Del, key::Enter, key::CtrlEsc});
  CUSTABL(*k);

  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(numbers(lastOf(testing::isCustomerList))[0], "C100");
  EXPECT_EQ(numbers(lastOf(testing::isCustomerList))[1], "");
  EXPECT_EQ(storedCustomers(), padded({{"C100", "Smith & Daughters"}}));
}

TEST_F(Customers, TheLocatorFindsTheFirstNumberAtOrAfterIt) {
  addTwentyFive();
  keys().type("c2");
  keys().push(key::Enter);  // ends the locator and changes that customer
  keys().push({key::CtrlEsc, key::CtrlEsc});
  CUSTABL(*k);
  const std::vector<Moment> list = when(testing::isCustomerList);
  ASSERT_EQ(list.size(), 4u);  // opened, "c", "2", back from the form
  EXPECT_EQ(list[2].trimmed(2, 8, 10), "c2");
  EXPECT_EQ(barNumber(list[2]), "C200");
  EXPECT_EQ(lastOf(testing::isCustomerForm).trimmed(5, 13, 10), "C200");
}

struct SelectCase {
  const char* name;
  const char* wanted;  // put into the buffer by the caller, who read the file by it
  std::vector<KeyCode> keys;
  const char* firstRow;
  const char* bar;
  int request;
  const char* chosen;  // the customer in the buffer afterwards
  friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
};

class CustomerSelect : public Customers, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(CustomerSelect, OpensOnTheWantedNumber) {
  const SelectCase& c = GetParam();
  addTwentyFive();
  k->CUS.clear();
  k->CUS.CUSTNO = c.wanted;
  k->CUS.get(k->CUS.CUSNDX);
  k->REQUEST = request::Select;
  push(c.keys);
  CUSTABL(*k);

  ASSERT_FALSE(moments.empty());
  EXPECT_EQ(numbers(moments[0])[0], c.firstRow);
  EXPECT_EQ(barNumber(moments[0]), c.bar);
  EXPECT_EQ(k->REQUEST, c.request);
  if (c.chosen) {
    EXPECT_EQ(k->CUS.CUSTNO.trimmed(), c.chosen);
    EXPECT_EQ(k->CUS.CUSTNAM.trimmed(), "Customer " + std::string(c.chosen).substr(1));
  }
  EXPECT_EQ(keys().left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CustomerSelect,
    ::testing::Values(SelectCase{"Existing", "C150", {key::Enter}, "C150", "C150", 0, "C150"},
                      SelectCase{"Missing", "C155", {key::Enter}, "C160", "C160", 0, "C160"},
                      // Near the end: the last page, with the wanted one selected.
                      SelectCase{"MissingNearTheEnd", "C305", {key::Enter}, "C180", "C310", 0, "C310"},
                      SelectCase{"BeyondTheLast", "D", {key::Enter}, "C180", "C350", 0, "C350"},
                      SelectCase{"AnotherRowChosen", "C155", {key::Down, key::Enter}, "C160", "C160", 0, "C170"},
                      SelectCase{"EscChoosesNothing", "C155", {key::Esc}, "C160", "C160", 4, nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kostra
