#pragma once
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/screen_buffer.h"
#include "screen/picture.h"
#include "screen/ui.h"
#include "screen/window_layout.h"

// A window and its keyboard loop. Constructing a Window opens it: it saves
// the screen area under it, is placed (fixed position, or beside the field
// last active), painted (fill colour, frame, the texts, fill areas,
// separators and display fields in declared order, then every input field
// with the current value of its variable, in the colours painted under it
// unless it has its own) and the last key becomes none. Destroying it closes it: the area under it and the cursor are put
// back. So a procedure's window lives exactly as long as the procedure:
//
//   void TITLE(Kostra& k) {
//     Window w(k.ui, WindowSpec{23, 78}.at(2, 2).colour(Yellow, Blue).frame(Frame::Double),
//              { text(8, 35, "Version 1.9"), ...,
//                invisible(22, 54), entry(22, 54, k.titleKey).leftJustify(), invisible(22, 55) });
//     w.hideCursor();
//     for (;;) {
//       k.ui.standardAlerts();
//       w.step();
//       if (w.lastKey() == key::CtrlEsc) return;
//       if (w.lastKey() == key::CtrlEnter) { w.takeAll(); w.goToCurrent(); w.runThrough(); continue; }
//       if (w.completedField() == 1 && w.lastKey() == key::Esc) return;
//       if (w.completedField() == 3) { k.REQUEST = 0; return; }
//     }
//   }
//
// Positions given to the operations below are window rows and columns.

namespace kostra {

struct FieldPosition {
  int row = 0, col = 0;  // window position (0 for a field without a place)
  int rows = 1;          // a selector bar: its list rows
  int width = 0;
};

class Window {
 public:
  Window(Ui& ui, const WindowSpec& spec, std::vector<Element> elements);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // --- The keyboard loop -------------------------------------------------

  // Runs the field editor from the selected field until one input field is
  // completed (or an alerted key is pressed). An invisible point completes
  // at once with the last key unchanged. Moving backward (Esc, Up) continues
  // in the same step at the field's backward target, else at the nearest
  // previous field the cursor visited (invisible points are passed over),
  // else at field 1; reaching an invisible point that way completes it with
  // the backward key as the last key. A backward move out of field 1 itself
  // completes field 1. An alerted key completes the current field with that
  // key as the last key, storing nothing; the next step starts at the same
  // field. After a completed field the next step starts at the next field;
  // after the last field, at the last field again.
  void step();

  // The number of the field the last step completed (0 before any step).
  int completedField() const { return completed_; }
  // The key that ended the last step (key::None when it ran without one).
  KeyCode lastKey() const { return ui_.lastKey; }
  // The number (1 to n) of the choice taken in the last menu or option
  // field completed with a choice; 0 when none.
  int choiceNumber() const { return choiceNumber_; }
  // The field at which the next step starts.
  int nextSelectedField() const { return next_; }
  int fieldCount() const { return static_cast<int>(fields_.size()); }
  // The keys F1 and row 26 show: the kind its WindowSpec gives, or the kind
  // of window its fields make; a window that turns into another kind (a form
  // deleting) says so.
  HelpTopic help() const { return help_; }
  void setHelp(HelpTopic topic) { help_ = topic; }
  // The declaration of input field n (1 to fieldCount()).
  const Element& inputField(int n) const { return field(n); }

  // The next step starts at field n / the field last completed / the one
  // before it. Each ends a run through the fields.
  void goTo(int n);
  void goToCurrent() { goTo(completed_ == 0 ? 1 : completed_); }
  void goToPrevious() { goTo(completed_ <= 1 ? 1 : completed_ - 1); }

  // The following steps walk through the fields from the selected one to
  // the last without waiting for keys: each completes as if Enter were
  // pressed and the last key is none. The run ends at the last field, at a
  // field that refuses its value (a blank required entry: that step then
  // waits for keys in it), or at the next goTo.
  void runThrough();
  bool runningThrough() const { return running_; }

  // --- Screen operations -------------------------------------------------

  // Every field shows the current value of its variable (display fields
  // that are not repeated, entries, option fields). Display fields also
  // show their variable afresh each time the loop waits for a key.
  void displayAll();
  // Repetition i (1 to count) of every repeated display field shows its
  // variable: how a list draws row i after copying its columns into them.
  void displayRepeat(int i);
  // The text shown in every entry and option field is stored into its
  // variable (entries through their properties, without the required check).
  // False when a typed text is no number of its field's kind: that field keeps
  // its value and the message line says what it takes; the entry refuses the
  // text again when a run through the fields reaches it.
  bool takeAll();

  // Writes text at a window position, in `a` or in the colours already there.
  void showText(int row, int col, std::string_view text, std::optional<Attr> a = std::nullopt);
  // Writes a value through a picture.
  void showValue(int row, int col, const Value& v, const Picture& p, std::optional<Attr> a = std::nullopt);
  // Blanks a rectangle, keeping its colours.
  void blankArea(int row, int col, int rows, int cols);
  // Scrolls a rectangle up by n rows (down by -n); the rows that come free are blank.
  void scrollArea(int row, int col, int rows, int cols, int n);
  void cursor(int row, int col);
  void hideCursor();
  FieldPosition fieldPosition(int n) const;
  void beep() { ui_.beep(); }

  // Where an entry says why it refuses a number that does not read, or a
  // character its number cannot hold (a form's message line), centred in the
  // line's width; without one the beep alone tells.
  void setMessageLine(Value& v) { messageLine_ = &v; }
  static constexpr const char* NotANumber = number_message::Decimal;
  static constexpr const char* NotAWholeNumber = number_message::Whole;
  // Whether the variable of field n holds a value the user typed into it
  // since the window opened (rather than the value it came with).
  bool typedInto(int n) const;

  // --- Geometry ----------------------------------------------------------
  int top() const { return top_; }
  int left() const { return left_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Attr fillColour() const { return fill_; }
  Ui& ui() { return ui_; }

 private:
  struct FieldState;
  enum class Exit { Forward, Backward, Alert };
  struct Outcome {
    Exit exit;
    KeyCode key;
  };

  void paint();
  void drawElement(const Element& e);
  void drawText(const Element& e, int row, int col);
  void drawSeparator(const Element& e);
  void drawDisplay(const Element& e, int row, int col);
  void refreshDisplays();
  void showField(int n);

  Outcome process(int n);
  Outcome editEntry(int n);
  Outcome editChoices(int n);
  Outcome runSelector(int n);
  Outcome waitConfirmation();
  KeyCode readKey();
  // The next key, with the run's wait-time work done while it does not come.
  KeyCode nextKey();
  void refuseCharacter();
  HelpTopic inferredHelp() const;
  int backwardTarget(int n) const;
  void noteActive(int n);
  void say(const char* why);

  const Element& field(int n) const { return elements_[static_cast<size_t>(fields_[static_cast<size_t>(n - 1)])]; }
  FieldState& state(int n) { return *states_[static_cast<size_t>(n - 1)]; }
  ScreenBuffer& screen() { return ui_.screen(); }
  int sr(int row) const { return top_ + row - 1; }  // window row to screen row
  int sc(int col) const { return left_ + col - 1; }

  Ui& ui_;
  std::vector<Element> elements_;
  HelpTopic help_ = HelpTopic::Prompt;
  std::vector<int> fields_;  // element index of each input field
  std::vector<std::unique_ptr<FieldState>> states_;
  int top_ = 1, left_ = 1, rows_ = 25, cols_ = 80;
  Attr fill_ = DefaultAttr;
  Attr frameAttr_ = DefaultAttr;
  Frame frame_ = Frame::None;
  ScreenArea under_;
  bool cursorWasVisible_ = false;
  int cursorRow_ = 1, cursorCol_ = 1;
  CursorShape cursorShape_ = CursorShape::Overwrite;

  Value* messageLine_ = nullptr;

  int completed_ = 0;
  int next_ = 1;
  int choiceNumber_ = 0;
  bool running_ = false;
  std::vector<bool> visited_;
};

}  // namespace kostra
