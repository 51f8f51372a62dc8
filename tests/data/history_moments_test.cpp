// How a moment is read from what is typed: a real date and time or nothing,
// never a neighbouring moment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "data/history_moments.h"

namespace kostra {
namespace {

TEST(ParseTime, TakesOnlyRealMomentsAndReadsEachAsTyped) {
  const struct {
    const char* typed;
    const char* read;  // as timeText writes the moment; nullptr when refused
  } cases[] = {
      {"2027-01-04 00:44:59", "2027-01-04 00:44:59"},
      {"2027-01-04T00:44:10", "2027-01-04 00:44:10"},
      {"2027-01-04 00:44", "2027-01-04 00:44:59"},
      {"2027-02-28", "2027-02-28 23:59:59"},
      {"2028-02-29", "2028-02-29 23:59:59"},
      {"2000-02-29 12:00", "2000-02-29 12:00:59"},
      {"2027-12-31 23:59:59", "2027-12-31 23:59:59"},
      {"2027-02-29", nullptr},
      {"2100-02-29", nullptr},
      {"2027-02-30", nullptr},
      {"2027-04-31 10:00", nullptr},
      {"2027-01-32", nullptr},
      {"2027-13-01", nullptr},
      {"2027-00-10", nullptr},
      {"2027-01-00", nullptr},
      {"2027-01-04 00:44:60", nullptr},
      {"2027-01-04 24:00:00", nullptr},
      {"2027-01-04 00:60", nullptr},
      {"2027-01-04 00:44:10.5", nullptr},
      {"2027-01-04 00:44:1x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<int64_t> t = parseTime(c.typed);
    if (!c.read) {
      EXPECT_FALSE(t) << c.typed << " read as " << timeText(*t);
      continue;
    }
    ASSERT_TRUE(t) << c.typed;
    EXPECT_EQ(timeText(*t), c.read) << c.typed;
  }
}

// Local time where the clocks go forward: the hour skipped is no time, the
// hours either side of it are.
TEST(ParseTime, AClockTimeSkippedForSummerTimeIsNoMoment) {
  const char* const was = std::getenv("TZ");
  const std::string kept = was ? was : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_FALSE(parseTime("2027-03-28 02:30"));
  ASSERT_TRUE(parseTime("2027-03-28 01:59:59"));
  ASSERT_TRUE(parseTime("2027-03-28 03:00:00"));
  EXPECT_EQ(*parseTime("2027-03-28 03:00:00") - *parseTime("2027-03-28 01:59:59"), 1000000);
  EXPECT_EQ(timeText(*parseTime("2027-10-31 02:30:00")).substr(11), "02:30:00");  // the hour that comes twice
  if (was) setenv("TZ", kept.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace kostra
