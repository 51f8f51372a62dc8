/*
 * Builds the records that declare a window's contents; nothing is drawn and no key is read here. A
 * shared helper sets kind and place and leaves the rest at defaults, and a second one adds the
 * variable and its picture for fields that show a value. Each record is returned by value, so
 * chained setters can refine it before it goes into the window's element list.
 */
#include "screen/window_layout.h"

#include "screen/box_chars.h"
#include "screen/picture.h"

namespace kostra {

// Columns advance by a fixed step whatever the text lengths: row 6, first column 17, step 2 gives
// 17, 19, 21 and so on. A text as long as the step touches its neighbour.
std::vector<Choice> choicesAcross(int row, int firstCol, int step, std::vector<std::string> texts) {
  std::vector<Choice> out;
  int col = firstCol;
  for (auto& t : texts) {
    out.push_back(Choice{row, col, std::move(t)});
    col += step;
  }
  return out;
}

// The glyph is chosen from lineStyle at the moment of the call, so changing the style afterwards
// leaves earlier junctions as they were.
Element& Element::junctionDown(int c) { junctions.emplace_back(c, box::teeDown(lineStyle)); return *this; }
Element& Element::junctionUp(int c) { junctions.emplace_back(c, box::teeUp(lineStyle)); return *this; }
Element& Element::crossing(int c) { junctions.emplace_back(c, box::cross(lineStyle)); return *this; }

namespace {
Element make(ElementKind kind, int row, int col) {
  Element e;
  e.kind = kind;
  e.row = row;
  e.col = col;
  return e;
}

Element bound(ElementKind kind, int row, int col, Value& v, int width, const char* pattern) {
  Element e = make(kind, row, col);
  e.value = &v;
  e.picture = pictureFor(v, width, pattern);
  // Taken from the resolved picture, not from the width argument, which is 0 when a pattern or the
  // value itself decides.
  e.cols = e.picture.width;
  return e;
}
}  // namespace

Element text(int row, int col, std::string_view s) {
  Element e = make(ElementKind::Text, row, col);
  e.str = std::string(s);
  return e;
}

Element fillArea(int row, int col, int rows, int cols, Attr a) {
  Element e = make(ElementKind::FillArea, row, col);
  e.rows = rows;
  e.cols = cols;
  e.attrib = a;
  return e;
}

Element fillArea(int row, int col, int rows, int cols, Colour fg, Colour bg) {
  return fillArea(row, col, rows, cols, attr(fg, bg));
}

Element separator(int row, Frame style) {
  Element e = make(ElementKind::Separator, row, 1);
  e.lineStyle = style;
  return e;
}

Element vline(int row, int col, int rows, Frame style) {
  // A one-character text repeated downwards, so the text setters such as colour apply to it.
  Element e = text(row, col, std::string(1, static_cast<char>(box::lines(style).vertical)));
  e.repeatDown = rows;
  return e;
}

Element display(int row, int col, Value& v) { return bound(ElementKind::Display, row, col, v, 0, nullptr); }
Element display(int row, int col, Value& v, int width) { return bound(ElementKind::Display, row, col, v, width, nullptr); }
Element display(int row, int col, Value& v, const char* pattern) {
  return bound(ElementKind::Display, row, col, v, 0, pattern);
}

Element entry(int row, int col, Value& v) { return bound(ElementKind::Entry, row, col, v, 0, nullptr); }
Element entry(int row, int col, Value& v, int width) { return bound(ElementKind::Entry, row, col, v, width, nullptr); }
Element entry(int row, int col, Value& v, const char* pattern) {
  return bound(ElementKind::Entry, row, col, v, 0, pattern);
}

Element option(int row, int col, Value& v, std::vector<Choice> choices, int width) {
  Element e = bound(ElementKind::Option, row, col, v, width, nullptr);
  // Replaces the picture set by bound with an empty pattern, so numeric() is false for an option
  // field. Width 0 falls back to the value's size.
  e.picture = Picture{width > 0 ? width : v.size(), {}, false};
  e.cols = e.picture.width;
  e.choices = std::move(choices);
  return e;
}

Element menu(Value& v, std::vector<Choice> choices) {
  Element e = make(ElementKind::Menu, 0, 0);
  e.value = &v;
  e.choices = std::move(choices);
  return e;
}

Element selector(int& currentRow, int row, int col, int rows, int width) {
  Element e = make(ElementKind::Selector, row, col);
  e.currentRow = &currentRow;
  e.rows = rows;
  e.cols = width;
  // Set here as the default; a later back() call overrides it.
  e.backTarget = PreviousField;
  return e;
}

Element confirmation(int row, int col) { return make(ElementKind::Confirmation, row, col); }

Element invisible(int row, int col, int width) {
  Element e = make(ElementKind::Invisible, row, col);
  e.cols = width;
  return e;
}

}  // namespace kostra
