/*
 * Checks readNumber against a table of texts and the values they must give.
 */
#include "data/value.h"

#include <gtest/gtest.h>

namespace kostra {
namespace {

TEST(ReadNumber, ReadsDecimalTextUpToTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    double value;
  };
  // Text with no leading number gives 0. In "1e" the exponent has no digits, so 1 remains; "0x1F"
  // stops at the x.
  const Case cases[] = {{"007", 7},     {"12A", 12},   {"A12", 0},      {"", 0},        {"   42  ", 42},
                        {"-3.5", -3.5}, {"+2", 2},     {".5", 0.5},     {"1e3", 1000},  {"1e", 1},
                        {"2.5E-1", 0.25}, {"0X1", 0},  {"0x1F", 0},     {"INF", 0},     {"nan", 0},
                        {"-", 0},       {"1,000", 1},  {"12 34", 12}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(readNumber(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace kostra
