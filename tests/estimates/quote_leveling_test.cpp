// The leveling arithmetic of quotes, both bases, as a table of cases.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "estimates/quotes.h"
#include "format/print_pattern.h"

namespace kostra {
namespace {

TEST(QuoteLeveling, BothBasesAsTheBoardShowsThem) {
  struct Case {
    const char* basis;
    double price, plug, itemQuantity, lineQuantity;
    const char* leveled;  // as the board shows it, ######0.0000; none: it cannot be leveled
    const char* amount;   // ##########0.00
  };
  for (const Case& c : {
           // The paving example: 900 SY, one SY of the line a unit of the item.
           Case{"U", 18.00, 0, 900, 1, "18.0000", "16200.00"},
           Case{"U", 16.75, 0.90, 900, 1, "17.6500", "15885.00"},
           Case{"L", 15500, 600, 900, 1, "17.8889", "16100.00"},
           // The line's quantity per unit of the item counts in both.
           Case{"U", 2.50, 0.25, 100, 2, "2.7500", "550.00"},
           Case{"L", 1000, 0, 100, 2, "5.0000", "1000.00"},
           // A plug may take off what a quote holds beyond the scope.
           Case{"U", 10, -1.5, 10, 1, "8.5000", "85.00"},
           Case{"L", 1000, -100, 10, 1, "90.0000", "900.00"},
           // A lump sum over no quantity, or one below 0, has no unit price:
           // not 0, which would make it the lowest.
           Case{"L", 1000, 50, 0, 1, nullptr, "1050.00"},
           Case{"L", 1000, 50, 10, 0, nullptr, "1050.00"},
           Case{"L", 1000, 50, 10, -2, nullptr, "1050.00"},
           Case{"L", 1000, 50, -10, 2, nullptr, "1050.00"},
           Case{"L", 1000, 50, -10, -2, "52.5000", "1050.00"},
           Case{"U", 7, 0, 0, 1, "7.0000", "0.00"},
       }) {
    const std::string what = std::string(c.basis) + " " + std::to_string(c.price) + " + " + std::to_string(c.plug);
    const double leveled = leveledUnitPrice(c.basis, c.price, c.plug, c.itemQuantity, c.lineQuantity);
    if (!c.leveled) {
      EXPECT_TRUE(std::isnan(leveled)) << what << ": " << leveled;
    } else {
      EXPECT_TRUE(std::isfinite(leveled)) << what;
      const std::string shown = formatNumber(leveled, LeveledPattern);
      EXPECT_EQ(shown.substr(shown.find_first_not_of(' ')), c.leveled) << what;
    }
    const std::string amount = formatNumber(leveledAmount(c.basis, c.price, c.plug, c.itemQuantity, c.lineQuantity),
                                            QuoteAmountPattern);
    EXPECT_EQ(amount.substr(amount.find_first_not_of(' ')), c.amount) << what;
  }
}

TEST(QuoteLeveling, ReceivedTimes) {
  for (const char* good : {"2027-01-03 14:05", "2026-12-31 23:59", "2027-02-01 00:00"}) EXPECT_TRUE(isReceivedTime(good)) << good;
  for (const char* bad : {"", "2027-01-03", "2027-13-03 14:05", "2027-01-03 24:00", "2027-01-03T14:05",
                          "2027-01-03 14:5 ", "yesterday noon  "})
    EXPECT_FALSE(isReceivedTime(bad)) << bad;
}

}  // namespace
}  // namespace kostra
