/*
 * Runs numbers and dates through the pattern formatters and compares the whole printed text, so
 * leading blanks and total width count as much as the digits. A table of cases drives
 * formatNumber, one test per row. formatSigned is then held to literal results for negatives and
 * to formatNumber itself for other values. printedValue is compared as a number, formatDate as
 * text.
 */
#include "format/print_pattern.h"

#include <cmath>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

namespace kostra {
namespace {

struct PatternCase {
  double value;
  const char* pattern;
  bool blankWhenZero;
  // As wide as the pattern in every row: "##0.00" has six characters, so 2.675 prints as two
  // blanks and 2.68, and an overflow as six asterisks.
  const char* printed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in PatternCase's namespace;
// without it a failing row is described by its raw bytes.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.value << " in " << c.pattern; }

class PrintPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PrintPatternTest, PrintsAsThePatternSays) {
  const auto& c = GetParam();
  EXPECT_EQ(formatNumber(c.value, c.pattern, c.blankWhenZero), c.printed)
      << c.value << " in " << c.pattern;
}

const double inf = std::numeric_limits<double>::infinity();

// The double nearest 2.675 lies just below it, so rounding its exact value would give 2.67; the
// row expects 2.68. Fit is judged after rounding: 9.99995 becomes 10.0000, seven characters for
// six columns, hence asterisks. A pattern without a leading minus drops the sign, so -5 prints as
// 5.00.
INSTANTIATE_TEST_SUITE_P(
    Patterns, PrintPatternTest,
    ::testing::Values(
        // The examples of the report mechanism.
        PatternCase{1234.567, "##########0.00", false, "       1234.57"},
        PatternCase{-5, "##########0.00", false, "          5.00"},
        PatternCase{-1234.5, "-####,###,##0.00", false, "       -1,234.50"},
        // Rounding half away from zero on 14 significant digits.
        PatternCase{2.675, "##0.00", false, "  2.68"},
        PatternCase{-2.675, "-##0.00", false, "  -2.68"},
        PatternCase{0.005, "0.00", false, "0.01"},
        PatternCase{9.99995, "0.0000", false, "******"},
        PatternCase{99.995, "##0.00", false, "100.00"},
        // Zero, blank when zero, and a negative value that rounds to zero.
        PatternCase{0, "##########0.00", true, "              "},
        PatternCase{0, "##########0.00", false, "          0.00"},
        PatternCase{-0.001, "-##0.00", false, "   0.00"},
        PatternCase{0.5, "##0", false, "  1"},
        PatternCase{7, "##0", false, "  7"},
        // Commas only between printed digits.
        PatternCase{1250000, "###,###,##0.00", false, "  1,250,000.00"},
        PatternCase{2500000, "####,###,##0.00", false, "   2,500,000.00"},
        PatternCase{12, "###,###,##0.00", false, "         12.00"},
        // Rates.
        PatternCase{0.15, "0.0000", false, "0.1500"},
        PatternCase{10, "0.0000", false, "******"},
        PatternCase{-0.05, "0.0000", false, "0.0500"},
        // Overflow and values that cannot be shown.
        PatternCase{123456789012.0, "##########0.00", false, "**************"},
        PatternCase{1000, "##0", false, "***"},
        PatternCase{std::nan(""), "#####0.0000", false, "***********"},
        PatternCase{inf, "#####0.0000", false, "***********"},
        PatternCase{-inf, "-####,###,##0.00", false, "****************"},
        PatternCase{1e300, "##0.00", false, "******"}));

// Rates, per cents and burdens: a negative value keeps its sign in the same
// columns; every other value prints exactly as formatNumber prints it.
TEST(FormatSigned, ANegativeValueTakesThePatternsFirstPositionForItsSign) {
  struct Case {
    double value;
    const char* pattern;
    const char* printed;
  };
  // With no blank column free, the sign replaces the leading zero: -0.05 gives -.0500. -1 needs
  // its digit and has no column left for the sign, so it overflows, as does -100 in "##0.00".
  for (const Case& c : {Case{-0.05, "0.0000", "-.0500"}, Case{-0.9999, "0.0000", "-.9999"},
                        Case{-1, "0.0000", "******"}, Case{-5, "##0.00", " -5.00"}, Case{-99.99, "##0.00", "-99.99"},
                        Case{-100, "##0.00", "******"}, Case{-20.5, "###########0.00", "         -20.50"},
                        Case{-0.004, "##0.00", "  0.00"}, Case{-12.5, "-##0.00", " -12.50"}})
    EXPECT_EQ(formatSigned(c.value, c.pattern), c.printed) << c.value << " in " << c.pattern;
  const double nan = std::nan("");
  for (const char* pattern : {"0.0000", "##0.00", "###########0.00", "##########0.00", "-#####0.00"})
    for (double v : {0.0, -0.0, 0.00004, 0.05, 0.15, 1.0, 5.0, 9.9999, 10.0, 99.995, 150.0, 1e20, nan, inf, -inf})
      EXPECT_EQ(formatSigned(v, pattern), formatNumber(v, pattern)) << v << " in " << pattern;
  EXPECT_EQ(formatSigned(0, "##0.00", true), "      ");
}

TEST(PrintedValue, HoldsTheRoundedFigure) {
  EXPECT_DOUBLE_EQ(printedValue(11.00004, "######0.0000"), 11.0);
  EXPECT_DOUBLE_EQ(printedValue(3.3049, "###########0.00"), 3.30);
  // The sign survives here although the pattern has no place for it.
  EXPECT_DOUBLE_EQ(printedValue(-2.675, "##0.00"), -2.68);
}

TEST(FormatDate, BlanksALeadingZeroOfTheMonth) {
  // The day keeps its leading zero, so the text stays eight characters wide.
  EXPECT_EQ(formatDate({2026, 3, 7}), " 3/07/26");
  EXPECT_EQ(formatDate({2026, 12, 20}), "12/20/26");
  EXPECT_EQ(formatDate({2000, 1, 1}), " 1/01/00");
}

}  // namespace
}  // namespace kostra
