#pragma once
#include <string>
#include <string_view>

#include "data/value.h"
#include "format/print_pattern.h"

namespace kostra {

// A figure a report computes and prints: it holds the value as printed, so a
// later step that reads it gets the rounded value, not the full one.
//
//   Figure extension("##########0.00", BlankWhenZero);
//   extension = qty * amount;   // held rounded to two decimals
//   total += extension;         // adds the printed value
class Figure : public RealValue {
 public:
  enum Zero { PrintZero, BlankWhenZero };
  // A rate, per cent or burden: printed with its sign when negative (formatSigned).
  enum Sign { AsPattern, Signed };

  explicit Figure(std::string_view pattern, Zero zero = PrintZero, Sign sign = AsPattern)
      : pattern_(pattern), blankWhenZero_(zero == BlankWhenZero), signed_(sign == Signed) {}
  Figure(std::string_view pattern, Sign sign) : Figure(pattern, PrintZero, sign) {}
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure& o) { setNumber(o.value_); return *this; }
  Figure& operator=(double v) { setNumber(v); return *this; }
  Figure& operator+=(double v) { setNumber(value_ + v); return *this; }

  double number() const override { return value_; }
  void setNumber(double v) override { value_ = printedValue(v, pattern_); }

  const std::string& pattern() const { return pattern_; }
  bool blankWhenZero() const { return blankWhenZero_; }
  // The figure as its band prints it.
  std::string printed() const {
    return signed_ ? formatSigned(value_, pattern_, blankWhenZero_) : formatNumber(value_, pattern_, blankWhenZero_);
  }

 private:
  std::string pattern_;
  bool blankWhenZero_;
  bool signed_;
  double value_ = 0.0;
};

}  // namespace kostra
