#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/value.h"
#include "reports/figure.h"

// Bands: the fixed blocks of lines a report prints, declared as data so that a
// report reads like its layout table. A line is a list of items, each placed at
// its columns (counted from 1); the gaps between items are blanks, and a line
// ends where its last item ends, its trailing blanks included.
//
//   const Band detail{
//       Line{field(1, 5, k.BNM.NAMNO), field(8, 42, k.BNM.NAMDSC)},
//       Line{text(22, "ALL:"), number(28, 33, k.BNM.NAMABRDN, "0.0000")},
//       blank(),
//   };
//
// Items bind to values by reference and read them each time the band prints.

namespace kostra {

// Control characters of the printer, printed as text items of their own line.
inline constexpr std::string_view SI = "\x0F";   // condensed print on
inline constexpr std::string_view DC2 = "\x12";  // condensed print off

// What an item may read at the moment its band prints.
struct PrintContext {
  std::string date;  // today's date as the report holds it (mm/dd/yy)
};

class Item {
 public:
  using Render = std::function<std::string(const PrintContext&)>;
  // An item of `width` columns from `column`; what render returns is cut or
  // blank-padded to the width.
  Item(int column, int width, Render render);

  int column() const { return column_; }
  int width() const { return width_; }
  std::string render(const PrintContext& context) const;

 private:
  int column_;
  int width_;
  Render render_;
};

class Line {
 public:
  // A line without items is a blank line.
  Line() = default;
  Line(std::initializer_list<Item> items) : items_(items) {}
  // A line put together item by item (one item a row of a table).
  explicit Line(std::vector<Item> items) : items_(std::move(items)) {}

  // `count` blank lines declared at once (layout::blank).
  static Line blanks(int count);

  bool isBlank() const { return items_.empty(); }
  // The line's bytes: every item at its columns, blanks between them.
  std::string render(const PrintContext& context) const;

 private:
  friend class Band;
  std::vector<Item> items_;
  int repeat_ = 1;  // a run of blank lines declared at once
};

class Band {
 public:
  Band() = default;
  Band(std::initializer_list<Line> lines);
  explicit Band(const std::vector<Line>& lines);

  int lines() const { return static_cast<int>(lines_.size()); }
  const std::vector<Line>& content() const { return lines_; }
  // Each line's text as it prints now.
  std::vector<std::string> render(const PrintContext& context) const;
  // The band as the printer gets it: the first line where the head stands,
  // LF CR before each further line, a lone LF for a blank line, CR LF CR at
  // the end (the head then stands at column 1 of the next line).
  std::string bytes(const PrintContext& context) const;

 private:
  std::vector<Line> lines_;
};

// The items of a layout table. Columns are those of the table, from and to
// both included; a width that does not match its pattern or value throws
// std::invalid_argument when the band is declared.
namespace layout {

// Constant text from a column.
Item text(int column, std::string_view constant);
// A text field, left-aligned, cut or padded to the columns.
Item field(int from, int to, const Value& value);
// A text field as wide as the value itself ("SELTYPE at 60").
Item field(int column, const Value& value);
// A number printed with a print pattern as wide as the columns.
Item number(int from, int to, const Value& value, std::string_view pattern, bool blankWhenZero = false);
// A rate, per cent or burden printed with a pattern that has no sign: a
// negative value shows its sign in the same columns (formatSigned).
Item signedNumber(int from, int to, const Value& value, std::string_view pattern);
// A figure printed with its own pattern.
Item figure(int from, int to, const Figure& figure);
// `count` times the character from a column: the "N =" lines.
Item rule(int column, int count, char c = '=');
// Today's date as the report holds it, mm/dd/yy (eight columns).
Item today(int from, int to);
// Text computed when the band prints, cut or padded to the columns.
Item computed(int from, int to, std::function<std::string()> text);

// One or more blank lines.
Line blank(int count = 1);

// Values live outside the band; a temporary would be gone when it prints.
Item field(int, int, const Value&&) = delete;
Item field(int, const Value&&) = delete;
Item number(int, int, const Value&&, std::string_view, bool = false) = delete;
Item signedNumber(int, int, const Value&&, std::string_view) = delete;
Item figure(int, int, const Figure&&) = delete;

}  // namespace layout

}  // namespace kostra
