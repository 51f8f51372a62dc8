/*
 * Turns numbers into fixed-width text laid out by a pattern, and rounds values to what that text
 * shows. A value first becomes a string of decimal digits, is rounded there, and is then set into
 * the pattern's digit positions from the right. Rounding a value and printing it go through the
 * same digits, so a rounded value and its printed form agree. A value that does not fit or is not
 * finite prints as stars of the pattern's width, which keeps columns in line.
 */
#include "format/print_pattern.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kostra {

namespace {

// The value rounded as a decimal string: integer digits (no leading zeros,
// possibly empty) and exactly `decimals` fraction digits. False when the
// value is not finite.
struct Decimal {
  bool negative = false;
  std::string intDigits;
  std::string fracDigits;
  bool isZero() const {
    return intDigits.find_first_not_of('0') == std::string::npos &&
           fracDigits.find_first_not_of('0') == std::string::npos;
  }
};

// Rounds on decimal digits and not on the binary value, so that a typed half goes up: 2.675 is
// held slightly below itself, but its 14 digits read 2.6750000000000, and two decimals give 2.68.
bool toDecimal(double value, int decimals, Decimal& out) {
  if (!std::isfinite(value)) return false;
  out.negative = std::signbit(value);
  // 14 significant digits: d.ddddddddddddde±x
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.13e", std::fabs(value));
  std::string mant;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mant.push_back(*p);
  int exp = std::atoi(std::strchr(buf, 'e') + 1);
  // digits = mant, with the decimal point after position exp + 1.
  int pointPos = exp + 1;  // number of integer digits (may be <= 0)
  std::string digits = mant;
  // A value below 1 gets leading zeros until one integer digit stands before the point: 0.05 has
  // the digits 5000... with pointPos -1, so two zeros go in front and pointPos becomes 1.
  if (pointPos <= 0) {
    digits = std::string(static_cast<size_t>(-pointPos + 1), '0') + digits;
    pointPos = 1;
  }
  // Makes sure the digit that decides the rounding exists. In large values the places past the
  // fourteenth digit are filled with 0 here.
  if (static_cast<int>(digits.size()) < pointPos + decimals + 1)
    digits.append(static_cast<size_t>(pointPos + decimals + 1 - static_cast<int>(digits.size())), '0');
  // Round half away from zero at pointPos + decimals.
  int keep = pointPos + decimals;
  bool roundUp = digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (roundUp) {
    // The carry runs left over the nines. When it passes the first digit a 1 goes in front and the
    // point moves along: 9.999 to two decimals is 999, then 000, then 1000 with two integer
    // digits, 10.00.
    int i = keep - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++pointPos;
    } else {
      ++digits[static_cast<size_t>(i)];
    }
  }
  std::string intPart = digits.substr(0, static_cast<size_t>(pointPos));
  // A zero integer part becomes empty, which leaves it to the pattern whether a 0 is printed
  // there.
  size_t nz = intPart.find_first_not_of('0');
  out.intDigits = nz == std::string::npos ? "" : intPart.substr(nz);
  out.fracDigits = digits.substr(static_cast<size_t>(pointPos));
  // A small negative value that rounds to nothing loses its sign, so -0.004 to two decimals gives
  // 0.00 and not -0.00.
  if (out.isZero()) out.negative = false;
  return true;
}

}  // namespace

int patternDecimals(std::string_view pattern) {
  size_t dot = pattern.find('.');
  if (dot == std::string_view::npos) return 0;
  int n = 0;
  for (size_t i = dot + 1; i < pattern.size(); ++i)
    if (pattern[i] == '#' || pattern[i] == '0') ++n;
  return n;
}

// The result is as wide as the pattern. For example -1234.5 in "-###,##0.00" gives "  -1,234.50":
// the digits fill from the right, the comma prints because a digit stands left of it, and the
// minus moves up to the first digit. The sign prints only when the pattern begins with '-'.
std::string formatNumber(double value, std::string_view pattern, bool blankWhenZero) {
  const std::string stars(pattern.size(), '*');
  const std::string blanks(pattern.size(), ' ');
  int decimals = patternDecimals(pattern);
  Decimal d;
  if (!toDecimal(value, decimals, d)) return stars;
  if (blankWhenZero && d.isZero()) return blanks;

  size_t dot = pattern.find('.');
  size_t intEnd = dot == std::string_view::npos ? pattern.size() : dot;
  bool hasMinus = !pattern.empty() && pattern[0] == '-';

  // Integer digit positions, from the right.
  std::vector<size_t> intPositions;
  for (size_t i = intEnd; i-- > 0;)
    if (pattern[i] == '#' || pattern[i] == '0') intPositions.push_back(i);
  // The place of the '-' is no digit position, so "-##0.00" holds three integer digits and 1234
  // gives stars.
  if (d.intDigits.size() > intPositions.size()) return stars;

  std::string out = blanks;
  std::vector<bool> printed(pattern.size(), false);
  for (size_t k = 0; k < intPositions.size(); ++k) {
    size_t pos = intPositions[k];
    if (k < d.intDigits.size()) {
      out[pos] = d.intDigits[d.intDigits.size() - 1 - k];
      printed[pos] = true;
    } else if (pattern[pos] == '0') {
      out[pos] = '0';
      printed[pos] = true;
    }
  }
  // Commas between printed digits; the leftmost printed integer position.
  size_t firstPrinted = intEnd;
  for (size_t i = 0; i < intEnd; ++i) {
    if (printed[i] && firstPrinted == intEnd) firstPrinted = i;
    if (pattern[i] == ',') {
      bool left = i > 0 && printed[i - 1];
      if (left) { out[i] = ','; printed[i] = true; }
    }
  }
  if (dot != std::string_view::npos) {
    out[dot] = '.';
    size_t k = 0;
    // d was made with the decimals counted in this same pattern, so fracDigits has a digit for
    // each position.
    for (size_t i = dot + 1; i < pattern.size(); ++i)
      if (pattern[i] == '#' || pattern[i] == '0') out[i] = d.fracDigits[k++];
    if (firstPrinted == intEnd) firstPrinted = dot;
  }
  if (hasMinus && d.negative) {
    size_t at = firstPrinted > 0 ? firstPrinted - 1 : 0;
    out[at] = '-';
  }
  return out;
}

namespace {

// The pattern with its first position given to the sign; empty when it has
// none to spare. A single integer digit ("0.0000") makes room for the sign
// where the integer part is 0.
std::string signedPattern(std::string_view pattern) {
  // The sign costs a digit position: "##0.00" becomes "-#0.00", and "0.0000" becomes "-.0000",
  // which prints -0.25 as "-.2500" and gives stars from -1 down.
  if (pattern.empty() || pattern[0] == '-') return std::string(pattern);
  if (pattern[0] == '#') return "-" + std::string(pattern.substr(1));
  if (pattern.starts_with("0.")) return "-" + std::string(pattern.substr(1));
  return {};
}

}  // namespace

std::string formatSigned(double value, std::string_view pattern, bool blankWhenZero) {
  // A negative value that rounds to zero needs no sign and so keeps the full pattern; a NaN also
  // goes this way and comes out as stars.
  if (!(value < 0) || roundDecimal(value, patternDecimals(pattern)) == 0.0)
    return formatNumber(value, pattern, blankWhenZero);
  const std::string withSign = signedPattern(pattern);
  if (withSign.empty()) return std::string(pattern.size(), '*');
  return formatNumber(value, withSign, blankWhenZero);
}

// Goes through text and back, so the result is the double nearest to the printed decimal. A value
// that is not finite comes back unchanged.
double roundDecimal(double value, int decimals) {
  Decimal d;
  if (!toDecimal(value, decimals, d)) return value;
  std::string s = (d.negative ? "-" : "") + (d.intDigits.empty() ? std::string("0") : d.intDigits);
  if (decimals > 0) s += "." + d.fracDigits;
  return std::strtod(s.c_str(), nullptr);
}

double printedValue(double value, std::string_view pattern) {
  return roundDecimal(value, patternDecimals(pattern));
}

std::string formatDate(const DateTime& t) {
  char buf[16];
  // The month is padded with a blank, the day and year with 0, and the year keeps its last two
  // digits: 7 March 2005 is " 3/07/05".
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", t.month % 100, t.day % 100, t.year % 100);
  return buf;
}

}  // namespace kostra
