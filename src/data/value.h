#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// A value that a screen field or a report band can show and store: a field of
// a record buffer or a shared memory value. STRING(n) values are exactly n
// bytes of the PC character set, blank-padded; REAL an IEEE double; SHORT a
// 16-bit signed integer.

namespace kostra {

enum class ValueKind { String, Real, Short };

class Value {
 public:
  virtual ~Value() = default;
  virtual ValueKind kind() const = 0;
  // STRING(n): n; REAL: 8; SHORT: 2.
  virtual int size() const = 0;
  // A string's n bytes; a number as plain decimal text.
  virtual std::string text() const = 0;
  // Stores text: a string is cut or blank-padded to n; a number reads the text
  // as a number (readNumber).
  virtual void setText(std::string_view t) = 0;
  // A number's value; a string read as a number.
  virtual double number() const = 0;
  // Stores a number: a SHORT takes the value rounded and held in range; a
  // string takes its decimal text.
  virtual void setNumber(double v) = 0;
};

// Reads text as a number the usual way: blanks, an optional sign, digits, a
// decimal point and an exponent; reading stops at the first other character,
// and text without digits reads as 0. Only decimal notation counts: "0X1",
// "INF" and "NAN" read as 0.
inline double readNumber(std::string_view t) {
  auto digit = [&](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  const size_t start = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool anyDigit = false;
  while (digit(i)) ++i, anyDigit = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (digit(i)) ++i, anyDigit = true;
  }
  if (!anyDigit) return 0.0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (digit(j)) {
      while (digit(j)) ++j;
      i = j;
    }
  }
  return std::strtod(std::string(t.substr(start, i - start)).c_str(), nullptr);
}

// Cuts or blank-pads text to n bytes.
inline std::string fitText(std::string_view t, int n) {
  std::string s(t.substr(0, static_cast<size_t>(n)));
  s.resize(static_cast<size_t>(n), ' ');
  return s;
}

// Text without its trailing blanks.
inline std::string_view trimRight(std::string_view t) {
  size_t n = t.size();
  while (n > 0 && t[n - 1] == ' ') --n;
  return t.substr(0, n);
}

inline std::string numberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

inline int16_t toShort(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// Base of every STRING value; gives them the string conversions and comparisons.
class StringValue : public Value {
 public:
  ValueKind kind() const override { return ValueKind::String; }
  double number() const override { return readNumber(text()); }
  void setNumber(double v) override { setText(numberText(v)); }
  operator std::string() const { return text(); }
  // The value without its trailing blanks.
  std::string trimmed() const { return std::string(trimRight(text())); }
  bool isBlank() const { return trimmed().empty(); }
  friend bool operator==(const StringValue& a, const StringValue& b) { return a.text() == b.text(); }
  friend bool operator==(const StringValue& a, std::string_view b) { return a.text() == fitText(b, a.size()); }
};

class RealValue : public Value {
 public:
  ValueKind kind() const override { return ValueKind::Real; }
  int size() const override { return 8; }
  std::string text() const override { return numberText(number()); }
  void setText(std::string_view t) override { setNumber(readNumber(t)); }
  operator double() const { return number(); }
};

class ShortValue : public Value {
 public:
  ValueKind kind() const override { return ValueKind::Short; }
  int size() const override { return 2; }
  std::string text() const override { return std::to_string(get()); }
  void setText(std::string_view t) override { setNumber(readNumber(t)); }
  double number() const override { return get(); }
  virtual int16_t get() const = 0;
  operator int() const { return get(); }
};

// Shared memory values: they live for the whole run and are never stored.
class StringVar : public StringValue {
 public:
  explicit StringVar(int n) : value_(static_cast<size_t>(n), ' ') {}
  StringVar(const StringVar&) = delete;
  StringVar& operator=(const StringVar& o) { setText(o.text()); return *this; }
  StringVar& operator=(const StringValue& o) { setText(o.text()); return *this; }
  StringVar& operator=(std::string_view t) { setText(t); return *this; }
  int size() const override { return static_cast<int>(value_.size()); }
  std::string text() const override { return value_; }
  void setText(std::string_view t) override { value_ = fitText(t, size()); }

 private:
  std::string value_;
};

class RealVar : public RealValue {
 public:
  RealVar() = default;
  RealVar(const RealVar&) = delete;
  RealVar& operator=(const RealVar& o) { value_ = o.value_; return *this; }
  RealVar& operator=(double v) { value_ = v; return *this; }
  double number() const override { return value_; }
  void setNumber(double v) override { value_ = v; }

 private:
  double value_ = 0.0;
};

class ShortVar : public ShortValue {
 public:
  ShortVar() = default;
  ShortVar(const ShortVar&) = delete;
  ShortVar& operator=(const ShortVar& o) { value_ = o.value_; return *this; }
  ShortVar& operator=(int v) { value_ = toShort(v); return *this; }
  int16_t get() const override { return value_; }
  void setNumber(double v) override { value_ = toShort(v); }

 private:
  int16_t value_ = 0;
};

}  // namespace kostra
