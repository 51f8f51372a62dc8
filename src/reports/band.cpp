/*
 * Turns declared lines of placed items into report text. The layout functions check column widths
 * while a band is being declared and wrap each value in a closure, so a wrong layout throws at
 * once but the value itself is read only at printing. Line::render then places the fitted items,
 * and Band either returns the lines as strings or joins them with the printer's control
 * characters.
 */
#include "reports/band.h"

#include <stdexcept>
#include <utility>

#include "format/print_pattern.h"

namespace kostra {

namespace {

// Both ends count: columns 8 to 42 are 35 wide.
int widthOf(int from, int to) {
  if (from < 1 || to < from)
    throw std::invalid_argument("band item columns " + std::to_string(from) + "-" + std::to_string(to));
  return to - from + 1;
}

void requireWidth(int from, int to, std::string_view pattern) {
  if (widthOf(from, to) != static_cast<int>(pattern.size()))
    throw std::invalid_argument("pattern " + std::string(pattern) + " does not fill columns " +
                                std::to_string(from) + "-" + std::to_string(to));
}

}  // namespace

Item::Item(int column, int width, Render render) : column_(column), width_(width), render_(std::move(render)) {
  if (column < 1 || width < 0) throw std::invalid_argument("band item at column " + std::to_string(column));
}

std::string Item::render(const PrintContext& context) const { return fitText(render_(context), width_); }

std::string Line::render(const PrintContext& context) const {
  std::string out;
  for (const Item& item : items_) {
    // The constructor of Item refuses columns below 1, so this offset cannot wrap around.
    size_t at = static_cast<size_t>(item.column() - 1);
    std::string text = item.render(context);
    // Only ever grows the line, so items may be declared in any order; where two overlap, the
    // later one overwrites the earlier.
    if (out.size() < at + text.size()) out.resize(at + text.size(), ' ');
    out.replace(at, text.size(), text);
  }
  return out;
}

Line Line::blanks(int count) {
  if (count < 1) throw std::invalid_argument("blank(" + std::to_string(count) + ")");
  Line line;
  line.repeat_ = count;
  return line;
}

Band::Band(std::initializer_list<Line> lines) : Band(std::vector<Line>(lines)) {}

Band::Band(const std::vector<Line>& lines) {
  for (const Line& line : lines)
    for (int i = 0; i < line.repeat_; ++i) {
      // A run is unrolled here, so blank(3) becomes three entries and lines() counts printed
      // lines; the copies go back to a repeat of 1.
      lines_.push_back(line);
      lines_.back().repeat_ = 1;
    }
}

std::vector<std::string> Band::render(const PrintContext& context) const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const Line& line : lines_) out.push_back(line.render(context));
  return out;
}

std::string Band::bytes(const PrintContext& context) const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    // A lone LF does not return the head, so the CR before the next text line, or the one opening
    // the ending, does it: "AB", a blank line and "CD" give AB LF LF CR CD CR LF CR.
    if (i > 0) out += line.isBlank() ? "\n" : "\n\r";
    out += line.render(context);
  }
  out += "\r\n\r";
  return out;
}

namespace layout {

Item text(int column, std::string_view constant) {
  return Item(column, static_cast<int>(constant.size()),
              [s = std::string(constant)](const PrintContext&) { return s; });
}

Item field(int from, int to, const Value& value) {
  return Item(from, widthOf(from, to), [&value](const PrintContext&) { return value.text(); });
}

// A value of size 5 at column 60 takes columns 60 to 64; a size of 0 is refused by widthOf.
Item field(int column, const Value& value) { return field(column, column + value.size() - 1, value); }

Item number(int from, int to, const Value& value, std::string_view pattern, bool blankWhenZero) {
  requireWidth(from, to, pattern);
  // The value is held by reference, but the pattern is copied because a string_view does not own
  // its characters.
  return Item(from, widthOf(from, to), [&value, p = std::string(pattern), blankWhenZero](const PrintContext&) {
    return formatNumber(value.number(), p, blankWhenZero);
  });
}

Item signedNumber(int from, int to, const Value& value, std::string_view pattern) {
  requireWidth(from, to, pattern);
  return Item(from, widthOf(from, to),
              [&value, p = std::string(pattern)](const PrintContext&) { return formatSigned(value.number(), p); });
}

Item figure(int from, int to, const Figure& figure) {
  requireWidth(from, to, figure.pattern());
  return Item(from, widthOf(from, to), [&figure](const PrintContext&) { return figure.printed(); });
}

Item rule(int column, int count, char c) {
  return Item(column, count, [s = std::string(static_cast<size_t>(count), c)](const PrintContext&) { return s; });
}

Item today(int from, int to) {
  // The pattern serves only for its length of eight.
  requireWidth(from, to, "mm/dd/yy");
  return Item(from, widthOf(from, to), [](const PrintContext& context) { return context.date; });
}

Item computed(int from, int to, std::function<std::string()> text) {
  return Item(from, widthOf(from, to), [f = std::move(text)](const PrintContext&) { return f(); });
}

Line blank(int count) { return Line::blanks(count); }

}  // namespace layout

}  // namespace kostra
