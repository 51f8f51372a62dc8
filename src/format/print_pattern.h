#pragma once
#include <string>
#include <string_view>

#include "platform/platform.h"

// Print patterns, shared by the reports and the screens' numeric fields:
//   #  a digit printed only when significant (a blank otherwise)
//   0  a digit always printed
//   ,  a comma printed only between printed digits (a blank otherwise)
//   .  the decimal point
//   -  (leading) a minus sign just left of the first printed digit when the
//      value is negative; a pattern without it prints the magnitude.
// A value is taken to 14 significant digits, rounded half away from zero to
// the pattern's decimals and placed right-aligned. An integer part too long
// for the pattern, NaN and infinities fill the field with asterisks.

namespace kostra {

std::string formatNumber(double value, std::string_view pattern, bool blankWhenZero = false);

// A figure that may be negative (a rate, a per cent, a burden) printed through
// a pattern without a sign: exactly as formatNumber prints any value that is
// not negative once rounded; a negative one gives the pattern's first
// position to its sign, in the same columns ("##0.00" prints -5 as " -5.00",
// "0.0000" prints -0.05 as "-.0500"), or fills the field with asterisks when
// the pattern has no such position to spare.
std::string formatSigned(double value, std::string_view pattern, bool blankWhenZero = false);

// The value a report holds for a figure: as the pattern prints it, rounded to
// its decimals (the value itself when it does not fit or is not finite).
double printedValue(double value, std::string_view pattern);

// Number of decimals of a pattern.
int patternDecimals(std::string_view pattern);

// Rounds half away from zero to `decimals` places, on the value's 14
// significant digits.
double roundDecimal(double value, int decimals);

// mm/dd/yy with a blank for a leading zero of the month: " 3/07/26".
std::string formatDate(const DateTime& d);

}  // namespace kostra
