// The quote form of the board: what it fills in for the line, and what it
// refuses (an order the line is not, a vendor the line has a quote of
// already, a received time that is none), with the beep and a message.

#include <functional>
#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "estimates/quote_board.h"

namespace kostra {
namespace {

using testing::EstimateTest;

class QuoteForm : public EstimateTest {
 protected:
  QuoteForm() {
    addName("00100", "COUNTY ROAD 12");
    addLine({"00100", "0103", 1, "", "B", "PAVING", "SY", 900, 25});
    addLine({"00100", "0103", 2, "", "S", "PAVING SUB", "SY", 1, 18});
    k->SELESTNO = "00100";
    line.item = "0103";
    line.order = 2;
    line.type = "S";
  }

  // The form for a new quote, on the keys already pushed.
  void addQuote() {
    k->QUO.clear();
    k->QUO.clearCurrent();
    k->REQUEST = request::Add;
    UPDQUOTE(*k, line);
  }

  int storedQuotes() { return static_cast<int>(k->QUO.records()); }

  QuotedLine line;
};

TEST_F(QuoteForm, AQuoteTakesTheLinesEstimateItemAndType) {
  // The order entry is first: Enter over it keeps the line's order.
  press({key::Enter});
  type("b asphalt");
  press({key::Enter, key::Enter});
  type("16.75");
  press({key::Enter});
  type("0.9");
  press({key::CtrlEnter});
  addQuote();
  ASSERT_EQ(storedQuotes(), 1);
  QuoteFile& q = k->QUO;
  q.clearLow();
  q.set(q.QUOKY);
  q.next();
  EXPECT_EQ(q.ESTNO.trimmed(), "00100");
  EXPECT_EQ(q.ITEM.trimmed(), "0103");
  EXPECT_EQ(q.ORDER.get(), 2);
  EXPECT_EQ(q.TYPE.trimmed(), "S");
  EXPECT_EQ(q.VENDOR.trimmed(), "b asphalt");
  EXPECT_EQ(q.BASIS.trimmed(), "U");
  EXPECT_DOUBLE_EQ(q.PRICE, 16.75);
  EXPECT_DOUBLE_EQ(q.PLUG, 0.9);
  EXPECT_EQ(q.RECEIVED.trimmed().size(), 16u) << "now, as the clock has it: " << q.RECEIVED.trimmed();
  EXPECT_EQ(q.CARRIED.trimmed(), "");
}

TEST_F(QuoteForm, RefusesWhatTheLineCannotTake) {
  struct Case {
    const char* what;
    std::function<void()> keys;
    const char* message;
  };
  const std::vector<Case> cases{
      {"an order of another line",
       [&] {
         type("5");
         press({key::Enter});
       },
       "ORDER 2 OR 0 (ALL)"},
      {"a vendor the line has already, in another case",
       [&] {
         press({key::Enter});
         type("A PAVING");
         press({key::Enter});
       },
       "DUPLICATES NOT ALLOWED"},
      {"a quote of every line of the type by a vendor that quotes this one",
       [&] {
         type("0");
         press({key::Enter});
         type("A PAVING");
         press({key::Enter});
       },
       "QUOTES ONE OF THESE ALREADY"},
      {"a received time that is none",
       [&] {
         press({key::Enter});
         type("NEW SUB");
         press({key::Enter, key::Enter});
         type("1");
         press({key::Enter, key::Enter, key::Enter, key::Enter, key::CtrlEnd});
         type("yesterday");
         press({key::Enter});
       },
       "YYYY-MM-DD HH:MM, PLEASE"},
  };
  // One quote of the line there already.
  press({key::Enter});
  type("a paving");
  press({key::Enter, key::Enter});
  type("18");
  press({key::CtrlEnter});
  addQuote();
  ASSERT_EQ(storedQuotes(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    moments.clear();
    const int beepsBefore = beeps();
    c.keys();
    press({key::CtrlEsc});
    addQuote();
    EXPECT_EQ(storedQuotes(), 1);
    bool shown = false;
    for (const testing::Moment& m : moments) shown = shown || m.message.find(c.message) != std::string::npos;
    EXPECT_TRUE(shown) << c.message;
    EXPECT_GT(beeps(), beepsBefore);
  }
}

// A carried quote whose price, plug or basis changes is no longer what its
// lines hold: the same write takes its mark off. A note changed keeps it.
TEST_F(QuoteForm, ChangingWhatACarriedQuoteAsksTakesItsMarkOff) {
  struct Case {
    const char* what;
    std::function<void()> keys;
    bool keepsMark;
  };
  const std::vector<Case> cases{
      {"the price", [&] { press({key::Enter, key::Enter, key::Enter}), type("17"), press({key::CtrlEnter}); }, false},
      {"the plug",
       [&] { press({key::Enter, key::Enter, key::Enter, key::Enter}), type("1"), press({key::CtrlEnter}); }, false},
      {"the note",
       [&] {
         press({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter});
         type("CALLED BACK");
         press({key::CtrlEnter});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuoteFile& q = k->QUO;
    q.clear();
    q.ESTNO = "00100", q.ITEM = "0103", q.ORDER = 2, q.TYPE = "S", q.VENDOR = "A PAVING", q.BASIS = "U";
    q.PRICE = 18, q.RECEIVED = "2027-01-03 14:05", q.CARRIED = "Y";
    q.add();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    const uint32_t recno = q.pointer();
    c.keys();
    k->REQUEST = request::Change;
    UPDQUOTE(*k, line);
    q.get(recno);
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    EXPECT_EQ(q.CARRIED.trimmed(), c.keepsMark ? "Y" : "");
    if (c.keepsMark) EXPECT_EQ(q.NOTE.trimmed(), "CALLED BACK");
    else EXPECT_NE(static_cast<double>(q.PRICE) + q.PLUG, 18.0);
    q.remove();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }
}

}  // namespace
}  // namespace kostra
