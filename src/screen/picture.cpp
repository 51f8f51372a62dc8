/*
 * Settles how a bound value looks on the screen and turns typed text back into a number.
 * pictureFor fixes pattern and width, showThrough and numberEditText format through them, and
 * readTypedNumber goes the other way, giving a value or the message that refuses it.
 * refusedCharacter judges single keystrokes by the same kinds, so a text of accepted characters
 * can still fail as a whole, as "1-2" does.
 */
#include "screen/picture.h"

#include <cmath>

#include "format/print_pattern.h"

namespace kostra {

Picture pictureFor(const Value& v, int width, const char* pattern) {
  Picture p;
  if (pattern != nullptr && *pattern != '\0') {
    p.pattern = pattern;
    // A given pattern sets the width by its own length; `width` is then not looked at.
    p.width = static_cast<int>(p.pattern.size());
    return p;
  }
  if (v.kind() == ValueKind::String) {
    p.width = width > 0 ? width : v.size();
    return p;
  }
  // Six columns are just enough for -32768, the longest SHORT.
  p.width = width > 0 ? width : (v.kind() == ValueKind::Short ? 6 : 12);
  p.pattern = std::string(static_cast<size_t>(p.width - 1), '#') + "0";
  return p;
}

// A screen never shows a negative value as its magnitude.
std::string showThrough(const Value& v, const Picture& p) {
  if (!p.numeric()) return fitText(v.text(), p.width);
  return fitText(formatSigned(v.number(), p.pattern, p.blankWhenZero), p.width);
}

std::string numberEditText(double v, const Picture& p) {
  std::string digits;
  std::string shown = formatNumber(std::fabs(v), p.pattern);
  if (shown.find('*') != std::string::npos) {
    digits = numberText(std::fabs(v));
  } else {
    for (char c : shown)
      if (c != ' ' && c != ',') digits.push_back(c);
    // Zeros go only behind a decimal point: "12.50" becomes "12.5" and "3.00" becomes "3", but
    // "100" keeps its zeros.
    if (digits.find('.') != std::string::npos) {
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      if (!digits.empty() && digits.back() == '.') digits.pop_back();
    }
    if (digits.empty()) digits = "0";
  }
  std::string text;
  // The rounded digits are tested, not v: -0.001 at two decimals leaves "0" and so an empty text,
  // not "-0".
  if (readNumber(digits) != 0.0) text = (v < 0 ? "-" : "") + digits;
  return fitText(text, p.width);
}

namespace {

const char* kindMessage(NumberKind kind) {
  switch (kind) {
    case NumberKind::Whole: return number_message::Whole;
    case NumberKind::Rate: return number_message::Rate;
    case NumberKind::Decimal: break;
  }
  return number_message::Decimal;
}

// Whether t is an optional sign, then digits with at most one decimal point.
bool plainNumber(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is needed: "5." and ".5" pass, "-" and "." do not.
  return digits;
}

}  // namespace

NumberKind numberKindOf(const Element& entry) {
  if (entry.value != nullptr && entry.value->kind() == ValueKind::Short) return NumberKind::Whole;
  return entry.takesPerCent ? NumberKind::Rate : NumberKind::Decimal;
}

const char* refusedCharacter(uint8_t c, NumberKind kind) {
  if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == ' ') return nullptr;
  if (c == '%' && kind == NumberKind::Rate) return nullptr;
  if (c == ',') return number_message::Comma;
  return kindMessage(kind);
}

TypedNumber readTypedNumber(std::string_view text, NumberKind kind) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {0.0};
  std::string_view t = trimRight(text.substr(first));
  if (t.find(',') != std::string_view::npos) return {std::nullopt, number_message::Comma};
  double scale = 1;
  if (kind == NumberKind::Rate && t.back() == '%') {
    // Blanks before the sign go too, so "5 %" reads as 0.05. A lone "%" leaves an empty text,
    // which plainNumber refuses.
    t = trimRight(t.substr(0, t.size() - 1));
    scale = 0.01;
  }
  if (!plainNumber(t)) return {std::nullopt, kindMessage(kind)};
  const double v = readNumber(t) * scale;
  if (!std::isfinite(v)) return {std::nullopt, kindMessage(kind)};
  if (kind == NumberKind::Whole) {
    // The test is on the value, so "7.0" passes as a whole number.
    if (v != std::trunc(v)) return {std::nullopt, number_message::Whole};
    if (v < -32768 || v > 32767) return {std::nullopt, number_message::WholeRange};
  }
  return {v};
}

}  // namespace kostra
