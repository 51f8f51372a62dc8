#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/value.h"
#include "platform/colours.h"
#include "screen/help.h"

// A window declared as data: its size, place, colours and frame, then its
// elements in declared order (texts, fill areas, separators and display
// fields are drawn in that order, the input fields over them). A declaration
// reads like the table that describes the screen, row by row:
//
//   WindowSpec{11, 36}.colour(Yellow, Magenta).frame(Frame::Double)
//   { text(2, 13, "MASTER ITEMS").colour(LightCyan, Magenta),
//     display(3, 4, k.MSGLINE).colour(LightGreen, Magenta),
//     separator(4, Frame::Double),
//     text(5, 4, "NUMBER:"),
//     invisible(),                                                // field 1
//     entry(5, 13, k.BDM.MASTER).required().upper().leftJustify(), // field 2
//     option(6, 13, k.BDM.MTYPE, choicesAcross(6, 17, 2, {"B", "E", "L", "M", "O", "S"})),
//     entry(9, 13, k.BDM.MQTY, "#####0.0000").insert(), ... }
//
// Rows and columns count from 1 inside the window. Only input fields (entry,
// option, menu, selector bar, confirmation, invisible point) are numbered,
// 1 to n in declared order. Every element that binds a Value keeps a
// reference: the Value must outlive the window (record buffer fields and
// shared values live in the run object; locals in the procedure).

namespace kostra {

enum class Frame { None, Single, Double };

// The place and paint of a window. 0 rows means the whole 25 x 80 screen.
struct WindowSpec {
  int rows = 0, cols = 0;
  std::optional<int> fixedRow, fixedCol;  // top-left corner on the screen
  Attr fillColour = DefaultAttr;
  Frame frameStyle = Frame::None;
  std::optional<Attr> frameColour;  // the fill colour when not given
  // The keys F1 explains. When not given: a list's for a window with a
  // selector bar, a form's for one with a confirmation, a menu's for one
  // with a menu field, else a prompt's.
  std::optional<HelpTopic> helpTopic;

  WindowSpec(int rows_, int cols_) : rows(rows_), cols(cols_) {}
  WindowSpec& at(int row, int col) { fixedRow = row; fixedCol = col; return *this; }
  WindowSpec& colour(Colour fg, Colour bg, bool blink = false) { fillColour = attr(fg, bg, blink); return *this; }
  WindowSpec& colour(Attr a) { fillColour = a; return *this; }
  WindowSpec& frame(Frame f) { frameStyle = f; return *this; }
  WindowSpec& frame(Frame f, Colour fg, Colour bg) { frameStyle = f; frameColour = attr(fg, bg); return *this; }
  WindowSpec& help(HelpTopic t) { helpTopic = t; return *this; }
};

// How a display field or entry shows its value: a text width, or a numeric
// print pattern ("#####0.0000", "-####,###,##0.00") whose length is the width.
struct Picture {
  int width = 0;
  std::string pattern;  // empty for text
  bool blankWhenZero = false;
  bool numeric() const { return !pattern.empty(); }
};

// One choice of an option or menu field: its text at a window position.
struct Choice {
  int row = 0, col = 0;
  std::string text;
};

// Choices laid out along one row, `step` columns apart: the letters of a
// cost-type option field.
std::vector<Choice> choicesAcross(int row, int firstCol, int step, std::vector<std::string> texts);

// A backward target naming "the field just before this one".
inline constexpr int PreviousField = -1;

enum class ElementKind {
  Text, FillArea, Separator, Display,                       // drawn only
  Entry, Option, Menu, Selector, Confirmation, Invisible    // input fields
};

// One element of a window. Made by the functions below and refined with the
// chained setters; only the setters that make sense for the kind are used.
struct Element {
  ElementKind kind = ElementKind::Text;
  int row = 0, col = 0;     // 0 for fields without a place (invisible points, menus)
  int rows = 1, cols = 0;   // fill areas, selector bars (list rows x bar width), vertical lines
  std::string str;          // a text's bytes
  std::optional<char> clearChar;  // text positions holding it leave the screen under them
  std::optional<Attr> attrib;     // when unset: the colours already there (separators: the frame colour)
  std::optional<Attr> activeAttr;     // entries: colour while the cursor is in them
  std::optional<Attr> highlightAttr;  // option and menu fields: the highlighted choice (reverse when unset)
  Value* value = nullptr;
  Picture picture;
  std::vector<Choice> choices;
  int* currentRow = nullptr;  // selector bar: the list's current row number
  // Selector bar: runs as each key comes, before the bar acts on it; it may
  // draw the list rows again and move the current row (another user's writes).
  std::function<void(KeyCode)> beforeKey;
  // Selector bar: told the row the bar stands on each time it comes to one.
  std::function<void(int)> onBarRow;
  Frame lineStyle = Frame::Single;
  std::vector<std::pair<int, uint8_t>> junctions;  // separators: column and glyph
  bool isRequired = false, isUpper = false, isLeftJustified = false, startsInInsert = false;
  bool takesPerCent = false;  // numeric entries: a rate, also typed as "5%"
  bool selectsValue = false;  // text entries: the value selected on arrival, as numbers are
  std::optional<int> backTarget;  // field number, or PreviousField
  int shownWidth = 0;             // entries: screen width when narrower than the picture
  int repeatDown = 1, rowStep = 1, repeatAcross = 1, colStep = 1;

  bool isInput() const { return kind >= ElementKind::Entry; }

  Element& colour(Colour fg, Colour bg, bool blink = false) { attrib = attr(fg, bg, blink); return *this; }
  Element& colour(Attr a) { attrib = a; return *this; }
  // Entries: the colour while the cursor is in the field.
  Element& active(Colour fg, Colour bg) { activeAttr = attr(fg, bg); return *this; }
  // Option and menu fields: the colour of the highlighted choice.
  Element& highlight(Colour fg, Colour bg) { highlightAttr = attr(fg, bg); return *this; }
  // Texts: positions holding `c` are transparent (frame sides over a fill).
  Element& transparent(char c) { clearChar = c; return *this; }
  // Entry properties.
  Element& required() { isRequired = true; return *this; }
  Element& upper() { isUpper = true; return *this; }
  Element& leftJustify() { isLeftJustified = true; return *this; }
  Element& insert() { startsInInsert = true; return *this; }
  // Text entries: the value shown is selected on arrival; what is typed first replaces it.
  Element& selectOnArrival() { selectsValue = true; return *this; }
  // Numeric entries: a rate or mark-up, which a trailing "%" gives in per cent.
  Element& perCent() { takesPerCent = true; return *this; }
  // Where Esc and Up lead: a field number, or PreviousField.
  Element& back(int field) { backTarget = field; return *this; }
  // Display fields and entries: print zero as blanks.
  Element& blankWhenZero() { picture.blankWhenZero = true; return *this; }
  // Entries: show `w` columns of a longer value, scrolling sideways.
  Element& shown(int w) { shownWidth = w; return *this; }
  // Texts and display fields: `count` copies down, `step` rows apart (and across).
  Element& repeat(int count, int step = 1) { repeatDown = count; rowStep = step; return *this; }
  Element& across(int count, int step) { repeatAcross = count; colStep = step; return *this; }
  // Separators: where a vertical line meets them.
  Element& junctionDown(int c);  // the line goes on below
  Element& junctionUp(int c);    // the line ends here
  Element& crossing(int c);      // the line crosses
};

// Drawn elements.
Element text(int row, int col, std::string_view s);
Element fillArea(int row, int col, int rows, int cols, Attr a);
Element fillArea(int row, int col, int rows, int cols, Colour fg, Colour bg);
// A horizontal line across the whole window, joined to the frame.
Element separator(int row, Frame style);
// A vertical line of `rows` rows.
Element vline(int row, int col, int rows, Frame style = Frame::Single);
// Shows a value; the width is the value's size for texts (a number needs a width or pattern).
Element display(int row, int col, Value& v);
Element display(int row, int col, Value& v, int width);
Element display(int row, int col, Value& v, const char* pattern);

// Input fields.
Element entry(int row, int col, Value& v);
Element entry(int row, int col, Value& v, int width);
Element entry(int row, int col, Value& v, const char* pattern);
// Shows the value at (row, col) in `width` columns (its size when 0); its
// colour is the value's, the choices keep the colours painted under them.
Element option(int row, int col, Value& v, std::vector<Choice> choices, int width = 0);
Element menu(Value& v, std::vector<Choice> choices);
// The bar over `rows` list rows from (row, col), `width` columns wide; it
// reads and sets the list's current row number. Its backward target is the
// field before it.
Element selector(int& currentRow, int row, int col, int rows, int width);
Element confirmation(int row = 0, int col = 0);
// An invisible point; a place (row, col, width) makes it count as the field
// last active when it is reached, for the placement of the next window.
Element invisible(int row = 0, int col = 0, int width = 0);

}  // namespace kostra
