/*
 * Paints a window, runs its input fields step by step and puts the covered screen back when it
 * closes. step hands the current field to process, which picks a handler by the field's kind; the
 * handler ends with a key and an exit of Forward, Backward or Alert, and from these step finds the
 * next field. Fields write to the variables their elements point to. What an alert key interrupts
 * waits in FieldState until takeAll stores it. The last key, the place of the active field and the
 * window stack are shared with other windows through Ui.
 */
#include "screen/window.h"

#include <algorithm>
#include <cmath>

#include "screen/box_chars.h"
#include "screen/choice_movement.h"
#include "screen/field_editor.h"
#include "screen/message_line.h"
#include "screen/picture.h"
#include "screen/placement.h"

namespace kostra {

// What a window remembers of each input field between steps.
struct Window::FieldState {
  Attr normal = DefaultAttr;       // entries and option values
  std::vector<Attr> choiceAttrs;   // option and menu choices, unhighlighted
  std::optional<std::string> typed;  // an entry's text when an alert ended its editing
  std::optional<std::string> unread;  // typed text that takeAll could not read as a number
  std::optional<int> pendingChoice;  // highlighted when an alert ended the step
  bool typedInto = false;            // the variable holds what the user typed
};

namespace {
std::string leftJustified(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  return fitText(first == std::string::npos ? "" : s.substr(first), static_cast<int>(s.size()));
}
}  // namespace

// ---------------------------------------------------------------------------
// Opening, painting, closing

Window::Window(Ui& ui, const WindowSpec& spec, std::vector<Element> elements)
    : ui_(ui), elements_(std::move(elements)) {
  for (int i = 0; i < static_cast<int>(elements_.size()); ++i)
    if (elements_[static_cast<size_t>(i)].isInput()) {
      // fields_ and states_ grow together, so field n has its element index and its state at
      // position n - 1 of each.
      fields_.push_back(i);
      states_.push_back(std::make_unique<FieldState>());
    }
  // The extra place lets visited_ be indexed by the field number itself, which starts at 1.
  visited_.assign(fields_.size() + 1, false);

  // No rows means the whole screen, whatever spec.cols says.
  rows_ = spec.rows <= 0 ? ScreenBuffer::Rows : spec.rows;
  cols_ = spec.rows <= 0 ? ScreenBuffer::Cols : spec.cols;
  // lastActive still names the place active before this window opened, because none of its own
  // fields has been processed yet.
  Placement p = placeWindow(spec.rows, spec.cols, spec.fixedRow, spec.fixedCol, ui_.lastActive);
  top_ = p.top;
  left_ = p.left;
  fill_ = spec.fillColour;
  frame_ = spec.frameStyle;
  frameAttr_ = spec.frameColour.value_or(fill_);
  help_ = spec.helpTopic.value_or(inferredHelp());

  ScreenBuffer& s = screen();
  cursorWasVisible_ = s.cursorVisible();
  cursorRow_ = s.cursorRow();
  cursorCol_ = s.cursorCol();
  cursorShape_ = s.cursorShape();
  // This must come before paint covers the area. As each window saves what lies under it,
  // overlapping windows have to close in the reverse order of opening.
  under_ = s.save(top_, left_, rows_, cols_);
  ui_.windows_.push_back(this);
  ui_.lastKey = key::None;
  paint();
}

Window::~Window() {
  ScreenBuffer& s = screen();
  s.restore(under_);
  if (cursorWasVisible_)
    s.showCursor(cursorRow_, cursorCol_);
  else
    s.hideCursor();
  // The shape follows the insert mode of this moment, not that of the opening: the mode is shared
  // by the windows and may have changed while this one was open.
  s.setCursorShape(ui_.insertMode() ? CursorShape::Insert : CursorShape::Overwrite);
  auto& stack = ui_.windows_;
  // The window is removed by its address rather than popped, so the others keep their places even
  // if it is not the innermost.
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

void Window::paint() {
  ScreenBuffer& s = screen();
  s.fill(top_, left_, rows_, cols_, ' ', fill_);
  if (frame_ != Frame::None) {
    const box::Lines& l = box::lines(frame_);
    // Without the lower limit of 0, a frame narrower than two columns would turn a negative count
    // into a huge string size.
    const std::string line(static_cast<size_t>(std::max(cols_ - 2, 0)), static_cast<char>(l.horizontal));
    s.write(top_, left_, std::string(1, static_cast<char>(l.topLeft)) + line + static_cast<char>(l.topRight), frameAttr_);
    s.write(top_ + rows_ - 1, left_,
            std::string(1, static_cast<char>(l.bottomLeft)) + line + static_cast<char>(l.bottomRight), frameAttr_);
    for (int r = top_ + 1; r < top_ + rows_ - 1; ++r) {
      s.setCell(r, left_, Cell{l.vertical, frameAttr_});
      s.setCell(r, left_ + cols_ - 1, Cell{l.vertical, frameAttr_});
    }
  }
  // Elements that take no input are drawn first, in list order, so a later one covers an earlier
  // one and the fields find the finished colours beneath them.
  for (const Element& e : elements_)
    if (!e.isInput()) drawElement(e);
  // Fields without a colour of their own take the colours painted under them;
  // an option field's colour is that of its value, its choices keep theirs.
  for (int n = 1; n <= fieldCount(); ++n) {
    const Element& e = field(n);
    FieldState& st = state(n);
    if (e.kind == ElementKind::Entry || e.kind == ElementKind::Option)
      st.normal = e.attrib.value_or(s.attrAt(sr(e.row), sc(e.col)));
    const bool ownColour = e.kind == ElementKind::Menu && e.attrib.has_value();
    for (const Choice& c : e.choices)
      st.choiceAttrs.push_back(ownColour ? *e.attrib : s.attrAt(sr(c.row), sc(c.col)));
    // Must follow the gathering of colours, since showField draws with st.normal and with one
    // entry of choiceAttrs for each choice.
    showField(n);
  }
}

void Window::drawElement(const Element& e) {
  switch (e.kind) {
    case ElementKind::Text:
      for (int i = 0; i < e.repeatDown; ++i)
        for (int j = 0; j < e.repeatAcross; ++j) drawText(e, e.row + i * e.rowStep, e.col + j * e.colStep);
      break;
    case ElementKind::FillArea:
      screen().fillAttr(sr(e.row), sc(e.col), e.rows, e.cols, e.attrib.value_or(fill_));
      break;
    case ElementKind::Separator:
      drawSeparator(e);
      break;
    case ElementKind::Display:
      // A display repeated downwards is left to displayRepeat: its one variable holds one row's
      // value at a time, so the caller sets it before asking for each row.
      if (e.repeatDown == 1) drawDisplay(e, e.row, e.col);
      break;
    default:
      break;
  }
}

void Window::drawText(const Element& e, int row, int col) {
  ScreenBuffer& s = screen();
  for (size_t i = 0; i < e.str.size(); ++i) {
    const char ch = e.str[i];
    // The cell under a clear character is skipped entirely, so what was painted there shows
    // through the gap.
    if (e.clearChar && ch == *e.clearChar) continue;
    const int r = sr(row), c = sc(col + static_cast<int>(i));
    if (e.attrib)
      s.setCell(r, c, Cell{static_cast<uint8_t>(ch), *e.attrib});
    else
      s.writeChars(r, c, std::string_view(&ch, 1));
  }
}

void Window::drawSeparator(const Element& e) {
  const Attr a = e.attrib.value_or(frameAttr_);
  // The line runs the full window width, over the frame's side lines; in a framed window its two
  // ends then become the characters that join the line style to the frame style.
  std::string line(static_cast<size_t>(cols_), static_cast<char>(box::lines(e.lineStyle).horizontal));
  if (frame_ != Frame::None && cols_ >= 2) {
    line.front() = static_cast<char>(box::leftEnd(e.lineStyle, frame_));
    line.back() = static_cast<char>(box::rightEnd(e.lineStyle, frame_));
  }
  // Junction columns count from the window's left edge, so column 1 is the first character. They
  // are set last and can therefore replace an end piece; columns outside the window are ignored.
  for (auto [col, glyph] : e.junctions)
    if (col >= 1 && col <= cols_) line[static_cast<size_t>(col - 1)] = static_cast<char>(glyph);
  screen().write(sr(e.row), left_, line, a);
}

void Window::drawDisplay(const Element& e, int row, int col) {
  for (int j = 0; j < e.repeatAcross; ++j)
    showValue(row, col + j * e.colStep, *e.value, e.picture, e.attrib);
}

void Window::refreshDisplays() {
  for (const Element& e : elements_)
    if (e.kind == ElementKind::Display && e.repeatDown == 1) drawDisplay(e, e.row, e.col);
}

// Shows an input field with the current value of its variable.
void Window::showField(int n) {
  const Element& e = field(n);
  FieldState& st = state(n);
  ScreenBuffer& s = screen();
  switch (e.kind) {
    case ElementKind::Entry: {
      // Showing the variable drops a text still waiting for takeAll, so takeAll has to run before
      // displayAll if that text is to be kept.
      st.typed.reset();
      const std::string shown = showThrough(*e.value, e.picture);
      // An entry may show fewer columns than its picture has; here it shows the left part, while
      // editEntry moves the view along with the cursor.
      const int w = e.shownWidth > 0 ? std::min(e.shownWidth, e.picture.width) : e.picture.width;
      s.write(sr(e.row), sc(e.col), shown.substr(0, static_cast<size_t>(w)), st.normal);
      break;
    }
    case ElementKind::Option:
      s.write(sr(e.row), sc(e.col), fitText(e.value->text(), e.picture.width), st.normal);
      // An option field shows its value and, like a menu, its choices; the value is drawn first.
      [[fallthrough]];
    case ElementKind::Menu:
      for (size_t i = 0; i < e.choices.size(); ++i)
        s.write(sr(e.choices[i].row), sc(e.choices[i].col), e.choices[i].text, st.choiceAttrs[i]);
      st.pendingChoice.reset();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Screen operations

void Window::displayAll() {
  refreshDisplays();
  for (int n = 1; n <= fieldCount(); ++n) showField(n);
}

// Draws row i of the displays repeated downwards, counted from 1: with a first row of 5 and a
// rowStep of 2, i = 3 lands on row 9. An i outside an element's repeats draws nothing for it.
void Window::displayRepeat(int i) {
  for (const Element& e : elements_)
    if (e.kind == ElementKind::Display && e.repeatDown > 1 && i >= 1 && i <= e.repeatDown)
      drawDisplay(e, e.row + (i - 1) * e.rowStep, e.col);
}

// A field that shows its variable through its picture already holds what it
// shows; only text typed into a field whose editing an alert cut short, and
// a choice highlighted then, differ from their variables. Storing just those
// keeps a number too long for its picture, or a text wider than its field,
// from being cut to what the screen can show.
bool Window::takeAll() {
  bool allRead = true;
  // A refused text does not stop the loop: the other fields are still stored, and the message line
  // ends up with the last refusal.
  for (int n = 1; n <= fieldCount(); ++n) {
    const Element& e = field(n);
    FieldState& st = state(n);
    if (e.kind == ElementKind::Entry && st.typed) {
      std::string t = *st.typed;
      if (e.isUpper) t = toUpperPc(t);
      if (e.isLeftJustified) t = leftJustified(t);
      if (e.picture.numeric()) {
        // A text that is no number of the field's kind stays unstored: the
        // entry refuses it when the run through the fields reaches it.
        const TypedNumber v = readTypedNumber(t, numberKindOf(e));
        if (!v.value) {
          // Kept apart from st.typed, which the next showField clears, so that editEntry can start
          // again from the refused text.
          st.unread = *st.typed;
          say(v.refusal);
          allRead = false;
          continue;
        }
        e.value->setNumber(*v.value);
      } else {
        e.value->setText(t);
      }
      st.typedInto = true;
      showField(n);
    } else if ((e.kind == ElementKind::Option || e.kind == ElementKind::Menu) && st.pendingChoice) {
      e.value->setText(e.choices[static_cast<size_t>(*st.pendingChoice)].text);
      showField(n);
    }
  }
  return allRead;
}

// A null reason leaves the message already shown in place, and a window without a message line
// drops the text.
void Window::say(const char* why) {
  if (messageLine_ != nullptr && why != nullptr) messageLine_->setText(centredMessage(why, messageLine_->size()));
}

void Window::showText(int row, int col, std::string_view text, std::optional<Attr> a) {
  if (a)
    screen().write(sr(row), sc(col), text, *a);
  else
    screen().writeChars(sr(row), sc(col), text);
}

void Window::showValue(int row, int col, const Value& v, const Picture& p, std::optional<Attr> a) {
  showText(row, col, showThrough(v, p), a);
}

void Window::blankArea(int row, int col, int rows, int cols) {
  const std::string blanks(static_cast<size_t>(std::max(cols, 0)), ' ');
  for (int r = row; r < row + rows; ++r) screen().writeChars(sr(r), sc(col), blanks);
}

void Window::scrollArea(int row, int col, int rows, int cols, int n) {
  screen().scroll(sr(row), sc(col), rows, cols, n);
}

void Window::cursor(int row, int col) { screen().showCursor(sr(row), sc(col)); }
void Window::hideCursor() { screen().hideCursor(); }

bool Window::typedInto(int n) const {
  return n >= 1 && n <= fieldCount() && states_[static_cast<size_t>(n - 1)]->typedInto;
}

// A number that is no field gives an empty position. Only a selector is more than one row high.
FieldPosition Window::fieldPosition(int n) const {
  if (n < 1 || n > fieldCount()) return {};
  const Element& e = field(n);
  return FieldPosition{e.row, e.col, e.kind == ElementKind::Selector ? e.rows : 1, e.cols};
}

// ---------------------------------------------------------------------------
// The keyboard loop

void Window::goTo(int n) {
  // With no fields the upper limit would be 0, below the lower one, which std::clamp does not
  // allow; hence the inner max.
  next_ = std::clamp(n, 1, std::max(fieldCount(), 1));
  running_ = false;
}

// Only sets up the run. Each later step then completes a field without a key, until the last field
// completes, an entry refuses its value or goTo is called.
void Window::runThrough() {
  running_ = true;
  ui_.lastKey = key::None;
}

// Ends when a field completes forward or an alert key is pressed; going back stays inside the same
// step. With fields 1 to 3 visited and Esc pressed in 3, field 2 waits at once; Enter there ends
// the step with completed_ 2 and next_ 3.
void Window::step() {
  const int count = fieldCount();
  if (count == 0) return;
  int n = std::clamp(next_, 1, count);
  for (;;) {
    const Outcome o = process(n);
    // Set before the loop goes on to another field, because an invisible field passes this key on
    // as its own.
    ui_.lastKey = o.key;
    completed_ = n;
    if (o.exit == Exit::Alert) {
      next_ = n;
      return;
    }
    if (o.exit == Exit::Forward) {
      if (n == count) running_ = false;
      // After the last field the next step starts on it again, now waiting for a key since the run
      // is over.
      next_ = std::min(n + 1, count);
      return;
    }
    const int target = backwardTarget(n);
    if (target == n) {  // nowhere further back: field 1 completes backward
      next_ = std::min(n + 1, count);
      return;
    }
    n = target;
  }
}

// A field's own backTarget wins, held to the existing fields. Otherwise it is the nearest earlier
// field that has been visited, so fields jumped over by goTo are passed by: after fields 1 and 2
// and a goTo(5), Esc in 5 leads to 2. With none visited it is field 1, even an invisible one.
int Window::backwardTarget(int n) const {
  const Element& e = field(n);
  if (e.backTarget) return *e.backTarget == PreviousField ? std::max(n - 1, 1) : std::clamp(*e.backTarget, 1, fieldCount());
  for (int m = n - 1; m >= 1; --m)
    if (visited_[static_cast<size_t>(m)] && field(m).kind != ElementKind::Invisible) return m;
  return 1;
}

Window::Outcome Window::process(int n) {
  const Element& e = field(n);
  noteActive(n);
  // Outside a run the field completes with the key that led to it. Esc in a later field that falls
  // back to an invisible field 1 thus ends the step with Esc as the last key, which tells the
  // caller that the user left.
  if (e.kind == ElementKind::Invisible) return {Exit::Forward, running_ ? key::None : ui_.lastKey};
  visited_[static_cast<size_t>(n)] = true;
  switch (e.kind) {
    case ElementKind::Entry: return editEntry(n);
    case ElementKind::Option:
    case ElementKind::Menu: return editChoices(n);
    case ElementKind::Selector: return runSelector(n);
    default: return waitConfirmation();
  }
}

// Every field waits for its keys here, so F1 answers everywhere: the help
// opens over the window and closes again with the next key.
KeyCode Window::readKey() {
  // The last key or a procedure run since may have changed variables, so the displays are redrawn
  // before each wait.
  refreshDisplays();
  screen().setHint(helpFor(help_).hint());
  for (;;) {
    const KeyCode k = nextKey();
    // The covered line comes back before the key is acted on; put back later, it would overwrite
    // what the key draws.
    ui_.keyTaken();
    if (k == key::NotInCharacterSet) {
      refuseCharacter();
      continue;
    }
    if (k != key::F1) return k;
    showHelp(ui_, help_);
  }
}

// What was typed stays as it was; the line goes with the next key.
void Window::refuseCharacter() {
  static constexpr std::string_view said = "CHARACTER NOT IN THE PC CHARACTER SET: NOT TYPED";
  ui_.beep();
  // The 48 characters start at column (80 - 48) / 2 + 1 = 17.
  ui_.showUntilNextKey(MessageRow, (ScreenBuffer::Cols - static_cast<int>(said.size())) / 2 + 1, said,
                       attr(Yellow, Black));
}

KeyCode Window::nextKey() {
  for (;;) {
    if (!ui_.whileWaiting) return ui_.platform.keyboard.read();
    if (std::optional<KeyCode> k = ui_.platform.keyboard.readWithin(500)) return *k;
    ui_.whileWaiting();
    // The callback may have changed variables shown by displays, so they are redrawn and the
    // screen is presented before the next wait.
    refreshDisplays();
    screen().present();
  }
}

// The order decides for mixed windows: one with a selector and a confirmation field counts as a
// list, one with a confirmation field and a menu as a form.
HelpTopic Window::inferredHelp() const {
  auto has = [&](ElementKind kind) {
    return std::any_of(elements_.begin(), elements_.end(), [&](const Element& e) { return e.kind == kind; });
  };
  if (has(ElementKind::Selector)) return HelpTopic::List;
  if (has(ElementKind::Confirmation)) return HelpTopic::Form;
  if (has(ElementKind::Menu)) return HelpTopic::Menu;
  return HelpTopic::Prompt;
}

// Records where the next window without a fixed position is to open, as lastActive. For a menu
// that is the choice matching its value, so a window opened from it lands beside that choice.
void Window::noteActive(int n) {
  const Element& e = field(n);
  if (e.kind == ElementKind::Menu) {
    if (e.choices.empty()) return;
    const Choice& c = e.choices[static_cast<size_t>(choiceOfValue(e.choices, *e.value))];
    ui_.lastActive = ScreenSpot{sr(c.row), sc(c.col), static_cast<int>(c.text.size())};
  } else if (e.row > 0 && e.col > 0) {
    int row = e.row;
    // The spot is the bar's row, not the top of the list: a selector at row 5 with current row 3
    // gives row 7.
    if (e.kind == ElementKind::Selector && e.currentRow && *e.currentRow >= 1 && *e.currentRow <= e.rows)
      row += *e.currentRow - 1;
    const int width = e.kind == ElementKind::Entry && e.shownWidth > 0 ? std::min(e.shownWidth, e.cols) : e.cols;
    ui_.lastActive = ScreenSpot{sr(row), sc(e.col), width};
  }
}

// --- Entries

Window::Outcome Window::editEntry(int n) {
  const Element& e = field(n);
  FieldState& st = state(n);
  ScreenBuffer& s = screen();
  const bool numeric = e.picture.numeric();
  const std::string shown =
      numeric ? numberEditText(e.value->number(), e.picture) : fitText(e.value->text(), e.picture.width);
  // `initial` opens the editor, while `shown` keeps standing for the stored value. A text refused
  // earlier therefore differs from `shown` and is read again by finish instead of passing as
  // unchanged.
  const std::string initial = st.unread.value_or(shown);
  st.unread.reset();

  const NumberKind kind = numberKindOf(e);

  // A number that does not read: the message line says why (the caller beeps).
  auto refuseNumber = [&](const char* why) {
    say(why);
    return false;
  };

  // Applies the properties and stores the text; false when refused. A number
  // whose text was left as shown keeps its value exactly (more decimals than
  // the picture shows, or a value the picture cannot show at all).
  auto finish = [&](std::string t) {
    if (e.isUpper) t = toUpperPc(t);
    if (e.isLeftJustified) t = leftJustified(t);
    if (numeric) {
      // With 12.3456 shown to two decimals as "12.35", completing the field untouched leaves
      // 12.3456 in the variable.
      if (t == shown) {
        // The stored value is tested, not the text: a 0.001 that rounds to an empty text still
        // satisfies a required field.
        if (e.isRequired && e.value->number() == 0.0) return false;
      } else {
        const TypedNumber v = readTypedNumber(t, kind);
        if (!v.value) return refuseNumber(v.refusal);
        if (e.isRequired && *v.value == 0.0) return false;
        e.value->setNumber(*v.value);
        st.typedInto = true;
      }
    } else {
      if (e.isRequired && trimRight(t).empty()) return false;
      // Must be compared before setText, after which the two would agree. Blanks that only pad the
      // text to the picture's width do not count as typing.
      if (t != fitText(e.value->text(), e.picture.width)) st.typedInto = true;
      e.value->setText(t);
    }
    showField(n);
    return true;
  };

  // A run also passes untouched values through finish, so the required, upper-case and
  // left-justified properties hold for fields the cursor never entered.
  if (running_) {
    if (finish(initial)) return {Exit::Forward, key::None};
    running_ = false;  // a refused value ends the run; the cursor stays here
    ui_.beep();
  }

  // The mode belongs to Ui, so an entry that starts in insert mode does not set it back for the
  // entries after it.
  ui_.setInsertMode(e.startsInInsert || ui_.insertMode());
  EntryEditor ed(ui_, initial, numeric, e.isUpper, kind, e.selectsValue);
  const int width = e.shownWidth > 0 ? std::min(e.shownWidth, ed.width()) : ed.width();
  const Attr active = e.activeAttr.value_or(st.normal);
  for (;;) {
    const int view = ed.viewStart(width);
    const std::string visible = ed.text().substr(static_cast<size_t>(view), static_cast<size_t>(width));
    s.write(sr(e.row), sc(e.col), visible, active);
    if (ed.selected()) {
      // Only the text is reversed, not the blanks that pad it; the clamp holds the end inside the
      // visible part when the view has moved.
      const int end = std::clamp(ed.endOfText() - view, 0, width);
      s.write(sr(e.row), sc(e.col), visible.substr(0, static_cast<size_t>(end)), reversed(active));
    }
    // The cursor counts in the whole text, the screen in the visible part: cursor 9 in a view
    // starting at 4 stands 5 columns right of the field's first.
    s.showCursor(sr(e.row), sc(e.col) + ed.cursor() - view);
    const KeyCode k = readKey();
    // Tested before the editor sees the key, so an alerted key has no editing effect. The text is
    // not checked or stored here.
    if (ui_.alerted(k)) {
      s.write(sr(e.row), sc(e.col), visible, st.normal);
      if (ed.text() != shown) st.typed = ed.text();  // what takeAll is to store
      s.hideCursor();
      return {Exit::Alert, k};
    }
    const EntryEditor::Result r = ed.key(k);
    say(ed.refusal());
    if (r == EntryEditor::Result::Forward) {
      // A refused text stays in the editor as typed, and the loop goes on with it.
      if (finish(ed.text())) {
        s.hideCursor();
        return {Exit::Forward, k};
      }
      ui_.beep();
    } else if (r == EntryEditor::Result::Backward) {
      // Going back discards the edit: the variable was not touched, and showField draws its value
      // again.
      showField(n);
      s.hideCursor();
      return {Exit::Backward, k};
    }
  }
}

// --- Option and menu fields

Window::Outcome Window::editChoices(int n) {
  const Element& e = field(n);
  FieldState& st = state(n);
  ScreenBuffer& s = screen();
  const bool isMenu = e.kind == ElementKind::Menu;
  // With nothing to choose, the field passes control on just as an invisible one does.
  if (e.choices.empty()) return {Exit::Forward, running_ ? key::None : ui_.lastKey};
  int h = choiceOfValue(e.choices, *e.value);

  auto draw = [&](int i, bool lit) {
    const Choice& c = e.choices[static_cast<size_t>(i)];
    const Attr normal = st.choiceAttrs[static_cast<size_t>(i)];
    s.write(sr(c.row), sc(c.col), c.text, lit ? e.highlightAttr.value_or(reversed(normal)) : normal);
  };
  auto moveTo = [&](int i) {
    draw(h, false);
    h = i;
    draw(h, true);
    const Choice& c = e.choices[static_cast<size_t>(h)];
    ui_.lastActive = ScreenSpot{sr(c.row), sc(c.col), static_cast<int>(c.text.size())};
    s.hideCursor();  // a cursor on the highlight would hide its colours
  };
  // Stores the highlighted choice and its number, counted from 1. showField redraws the choices
  // unhighlighted, so a menu's highlight has to be drawn after it.
  auto take = [&](KeyCode k) -> Outcome {
    e.value->setText(e.choices[static_cast<size_t>(h)].text);
    choiceNumber_ = h + 1;
    showField(n);
    if (isMenu) draw(h, true);  // the highlight stays on the choice taken
    else s.hideCursor();
    return {Exit::Forward, k};
  };
  // Leaves the variable as it was; showField removes the highlight and shows the stored value.
  auto leave = [&](KeyCode k) -> Outcome {
    showField(n);
    if (!isMenu) s.hideCursor();
    return {Exit::Backward, k};
  };

  // A run takes the choice that choiceOfValue finds for the variable and writes its text back, so
  // the variable ends up holding the text of one of the choices.
  if (running_) return take(key::None);
  for (size_t i = 0; i < e.choices.size(); ++i) draw(static_cast<int>(i), false);
  moveTo(h);
  for (;;) {
    const KeyCode k = readKey();
    if (ui_.alerted(k)) {
      // The variable keeps its old value and the highlight stays; only takeAll stores this choice.
      st.pendingChoice = h;
      if (!isMenu) s.hideCursor();
      return {Exit::Alert, k};
    }
    const int count = static_cast<int>(e.choices.size());
    std::optional<int> to;
    switch (k) {
      case key::Enter: return take(k);
      case key::Esc: return leave(k);
      case key::Left: to = nearestChoice(e.choices, h, Direction::Left); break;
      case key::Right: to = nearestChoice(e.choices, h, Direction::Right); break;
      // Up with no choice above leaves the field backward and Down with none below takes the
      // highlighted choice, whereas Left and Right at an edge only beep.
      case key::Up:
        to = nearestChoice(e.choices, h, Direction::Up);
        if (!to) return leave(k);
        break;
      case key::Down:
        to = nearestChoice(e.choices, h, Direction::Down);
        if (!to) return take(k);
        break;
      case key::Home: to = 0; break;
      case key::End: to = count - 1; break;
      case key::Tab: to = (h + 1) % count; break;
      // Adding count first keeps the remainder from going negative: from 0 of 4 choices it gives
      // 3.
      case key::ShiftTab: to = (h + count - 1) % count; break;
      default:
        if (isCharacter(k)) to = choiceStartingWith(e.choices, h, static_cast<uint8_t>(k));
        break;
    }
    if (to)
      moveTo(*to);
    else
      ui_.beep();
  }
}

// --- The selector bar

Window::Outcome Window::runSelector(int n) {
  const Element& e = field(n);
  ScreenBuffer& s = screen();
  // The caller's variable. While the bar moves only `row` changes; `current` is written when the
  // step ends and before beforeKey runs.
  int& current = *e.currentRow;
  const int rows = e.rows;
  // Rows are judged by the characters on the screen, so the caller must have drawn the page before
  // the step. The bar passes over rows that read blank.
  auto blank = [&](int i) { return trimRight(s.text(sr(e.row + i - 1), sc(e.col), e.cols)).empty(); };
  auto firstFilled = [&]() {
    for (int i = 1; i <= rows; ++i)
      if (!blank(i)) return i;
    return 1;
  };
  auto lastFilled = [&]() {
    for (int i = rows; i >= 1; --i)
      if (!blank(i)) return i;
    return 1;
  };
  auto filledAbove = [&](int r) -> std::optional<int> {
    for (int i = r - 1; i >= 1; --i)
      if (!blank(i)) return i;
    return std::nullopt;
  };
  auto filledBelow = [&](int r) -> std::optional<int> {
    for (int i = r + 1; i <= rows; ++i)
      if (!blank(i)) return i;
    return std::nullopt;
  };

  // A current row outside the page starts at 1, and a blank one moves to the first filled row. On
  // an entirely blank page the bar stands on row 1.
  int row = current >= 1 && current <= rows ? current : 1;
  if (blank(row)) row = firstFilled();

  std::vector<Attr> under;
  // Saves each cell's colour, as a row may have several, then reverses it. onBarRow is called
  // last, with the bar already drawn.
  auto barOn = [&]() {
    under.clear();
    for (int c = 0; c < e.cols; ++c) {
      Cell cell = s.cell(sr(e.row + row - 1), sc(e.col + c));
      under.push_back(cell.attr);
      cell.attr = reversed(cell.attr);
      s.setCell(sr(e.row + row - 1), sc(e.col + c), cell);
    }
    ui_.lastActive = ScreenSpot{sr(e.row + row - 1), sc(e.col), e.cols};
    if (e.onBarRow) e.onBarRow(row);
  };
  auto barOff = [&]() {
    for (int c = 0; c < e.cols && c < static_cast<int>(under.size()); ++c) {
      Cell cell = s.cell(sr(e.row + row - 1), sc(e.col + c));
      cell.attr = under[static_cast<size_t>(c)];
      s.setCell(sr(e.row + row - 1), sc(e.col + c), cell);
    }
  };
  // barOff works on `row`, so it must run before `row` changes, or the saved colours would go to
  // the wrong line.
  auto moveTo = [&](int r) {
    barOff();
    row = r;
    barOn();
  };
  auto end = [&](Exit x, KeyCode k) -> Outcome {
    barOff();
    current = row;
    return {x, k};
  };

  if (running_) {
    // A run settles on a filled row without drawing the bar or calling onBarRow.
    current = row;
    return {Exit::Forward, key::None};
  }
  barOn();
  for (;;) {
    const KeyCode k = readKey();
    // The callback sees the page without the bar and the present row in `current`, and may redraw
    // the page or move the row. The row is therefore checked afresh and barOn saves the colours
    // anew. This happens for alert keys too, as they are tested only afterwards.
    if (e.beforeKey) {
      barOff();
      current = row;
      e.beforeKey(k);
      row = current >= 1 && current <= rows ? current : 1;
      if (blank(row)) row = firstFilled();
      barOn();
    }
    if (ui_.alerted(k)) return end(Exit::Alert, k);
    switch (k) {
      case key::Up:
      case key::Left:
      case key::ShiftTab:
        // At the top, Up completes the field forward, so the step ends with Up as the last key and
        // the caller can act on it, while Left and Shift+Tab go back to an earlier field.
        if (auto r = filledAbove(row)) moveTo(*r);
        else return end(k == key::Up ? Exit::Forward : Exit::Backward, k);
        break;
      case key::Down:
        if (auto r = filledBelow(row)) moveTo(*r);
        else {
          // With 4 rows filled of 10, Down on row 4 leaves with `current` at 10.
          if (row != rows) moveTo(rows);  // past the blank rows of a short page
          return end(Exit::Forward, k);
        }
        break;
      case key::Right:
      case key::Tab:
        if (auto r = filledBelow(row)) moveTo(*r);
        else return end(Exit::Forward, k);
        break;
      case key::Home: moveTo(firstFilled()); break;
      case key::End: moveTo(lastFilled()); break;
      case key::Esc: return end(Exit::Backward, k);
      case key::Enter:
      case key::Backspace:
      case key::PgUp:
      case key::PgDn:
      case key::Ins:
      case key::Del:
      case key::CtrlPgUp:
      case key::CtrlPgDn:
        // These keys do nothing to the bar themselves: they end the step, and the caller tells
        // them apart by lastKey.
        return end(Exit::Forward, k);
      default:
        if (isCharacter(k)) return end(Exit::Forward, k);
        ui_.beep();
    }
  }
}

// --- The confirmation field

Window::Outcome Window::waitConfirmation() {
  // A run passes the field without asking. Otherwise a key other than an alert, Esc or Up
  // completes it forward, and it is for the caller to look at lastKey.
  if (running_) return {Exit::Forward, key::None};
  const KeyCode k = readKey();
  if (ui_.alerted(k)) return {Exit::Alert, k};
  if (k == key::Esc || k == key::Up) return {Exit::Backward, k};
  return {Exit::Forward, k};
}

}  // namespace kostra
