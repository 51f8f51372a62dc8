#include "screen/form.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "screen/stop_box.h"

namespace kostra {

std::string centredMessage(std::string_view message, int width) {
  const size_t first = message.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string(static_cast<size_t>(width), ' ');
  const std::string_view text = message.substr(first);
  const int pad = std::max(width - static_cast<int>(text.size()), 0) / 2;
  return fitText(std::string(static_cast<size_t>(pad), ' ') + std::string(text), width);
}

void showOnMessageRow(ScreenBuffer& screen, std::string_view text, Attr colour) {
  const std::string_view shown = text.substr(0, ScreenBuffer::Cols);
  screen.fill(MessageRow, 1, 1, ScreenBuffer::Cols, ' ', colour);
  screen.write(MessageRow, (ScreenBuffer::Cols - static_cast<int>(shown.size())) / 2 + 1, shown, colour);
  screen.present();
}

std::function<void(const std::string&)> waitsOnMessageRow(ScreenBuffer& screen) {
  auto before = std::make_shared<std::optional<ScreenArea>>();
  return [&screen, before](const std::string& text) {
    if (!text.empty()) {
      if (!*before) *before = screen.save(MessageRow, 1, 1, ScreenBuffer::Cols);
      showOnMessageRow(screen, text, attr(Yellow, Black));
      return;
    }
    if (!*before) return;
    screen.restore(**before);
    before->reset();
    screen.present();
  };
}

UpdateForm::UpdateForm(Ui& ui, SharedValues& shared, ErrorState& errors, DataFile& file, FormSpec spec)
    : ui_(ui), shared_(shared), errors_(errors), file_(file), spec_(std::move(spec)) {}

int UpdateForm::completedField() const { return w_->completedField(); }
KeyCode UpdateForm::lastKey() const { return w_->lastKey(); }
void UpdateForm::goTo(int n) { w_->goTo(n); }

void UpdateForm::refuse(std::string_view message) {
  refused_ = true;
  if (!message.empty()) setMessage(message);
  w_->goTo(w_->completedField());
  ui_.beep();
}

void UpdateForm::setMessage(std::string_view message) {
  message_ = message;
  shared_.MSGLINE = message;
}

// The message line holds 30 characters, so the trailing blank of a message
// is only known while the message is at hand: a message this form set is
// centred as given, anything else as the line holds it, without the
// blanks that pad it. A line already centred stays as it is.
void UpdateForm::centreMessage() {
  const std::string line = shared_.MSGLINE.text();
  if (line == centred_) return;
  const bool ours = line == fitText(message_, static_cast<int>(line.size()));
  shared_.MSGLINE = centredMessage(ours ? std::string_view(message_) : trimRight(line));
  centred_ = shared_.MSGLINE.text();
}

namespace {

[[noreturn]] void badDeclaration(const std::string& what) { throw std::logic_error("update form: " + what); }

bool isKind(const Window& w, int n, ElementKind kind) {
  return n >= 1 && n <= w.fieldCount() && w.inputField(n).kind == kind;
}

// The one entry or option field that edits v.
int fieldEditing(const Window& w, const Value* v) {
  int found = 0;
  for (int n = 1; n <= w.fieldCount(); ++n) {
    const Element& e = w.inputField(n);
    if (e.value != v || (e.kind != ElementKind::Entry && e.kind != ElementKind::Option)) continue;
    if (found != 0) badDeclaration("two fields edit the variable of field " + std::to_string(n));
    found = n;
  }
  if (found == 0) badDeclaration("a check names a variable no entry of the window edits");
  return found;
}

}  // namespace

// The field numbers the form works with, found in the window or checked
// against it.
void UpdateForm::resolveFields(const Window& w) {
  const int last = w.fieldCount();
  if (spec_.confirmation == 0 && isKind(w, last, ElementKind::Confirmation)) spec_.confirmation = last;
  if (spec_.lastPoint == 0) spec_.lastPoint = spec_.confirmation != 0 ? spec_.confirmation - 1 : last;
  if (!isKind(w, spec_.lastPoint, ElementKind::Invisible))
    badDeclaration("field " + std::to_string(spec_.lastPoint) + " is no invisible last point");
  if (spec_.confirmation != 0 && !isKind(w, spec_.confirmation, ElementKind::Confirmation))
    badDeclaration("field " + std::to_string(spec_.confirmation) + " is no confirmation");
  if (spec_.uniqueKey.on != nullptr) spec_.uniqueKey.entry = fieldEditing(w, spec_.uniqueKey.on);
  if (spec_.uniqueKey.key != nullptr && !isKind(w, spec_.uniqueKey.entry, ElementKind::Entry))
    badDeclaration("the unique key's field " + std::to_string(spec_.uniqueKey.entry) + " is no entry");
  for (auto& [v, check] : spec_.checksOn) {
    const int n = fieldEditing(w, v);
    if (spec_.checks.count(n) != 0) badDeclaration("two checks on field " + std::to_string(n));
    spec_.checks[n] = std::move(check);
  }
  spec_.checksOn.clear();
  for (const auto& [n, check] : spec_.checks)
    if (n < 1 || n > last) badDeclaration("a check on field " + std::to_string(n) + " of " + std::to_string(last));
}

void UpdateForm::run(Window& w) {
  resolveFields(w);
  w_ = &w;
  w.setMessageLine(shared_.MSGLINE);
  w.hideCursor();
  if (shared_.REQUEST == request::Delete && w.help() == HelpTopic::Form) w.setHelp(HelpTopic::DeleteConfirmation);
  if (spec_.beforeFirstStep) spec_.beforeFirstStep();
  w.displayAll();
  for (;;) {
    centreMessage();
    const bool runningForward =
        w.completedField() > 1 && w.lastKey() == key::None && w.nextSelectedField() > w.completedField();
    if (!runningForward) {
      w.displayAll();  // the message line, and every field as the buffer now holds it
      if (spec_.refresh) spec_.refresh();
    }
    ui_.standardAlerts();
    w.step();
    if (afterStep() == Pass::Close) break;
  }
  w_ = nullptr;
}

UpdateForm::Pass UpdateForm::afterStep() {
  Window& w = *w_;
  const KeyCode k = w.lastKey();
  const int n = w.completedField();
  if (k == key::CtrlEsc) return Pass::Close;

  switch (static_cast<int>(shared_.REQUEST)) {
    case request::Add: setMessage(Added); break;
    case request::Change: setMessage(Changed); break;
    case request::Delete: setMessage(PressEnterToDelete); break;
    default: break;
  }

  if (k == key::CtrlEnter) {
    if (n == spec_.confirmation) {
      w.goTo(spec_.lastPoint);
    } else {
      // Every remaining entry goes through its checks; the last point writes.
      w.takeAll();
      w.goToCurrent();
      w.runThrough();
    }
    return Pass::Next;
  }

  if (n == 1) {
    if (k == key::Esc) return Pass::Close;
    if (shared_.REQUEST == request::Delete) w.goTo(spec_.confirmation);
    return Pass::Next;
  }
  if (n == spec_.lastPoint) {
    stay_ = false;
    if (spec_.beforeWrite) spec_.beforeWrite();
    if (stay_ || !write()) return Pass::Next;
    shared_.REQUEST = request::Done;
    return Pass::Close;
  }
  if (n == spec_.confirmation) {
    if (k == key::Enter)
      w.goTo(spec_.lastPoint);
    else
      ui_.beep();  // the next step waits on the confirmation again
    return Pass::Next;
  }
  checkField(n);
  return Pass::Next;
}

void UpdateForm::checkField(int n) {
  refused_ = false;
  if (auto c = spec_.checks.find(n); c != spec_.checks.end() && c->second) c->second(*this);
  if (refused_ || n != spec_.uniqueKey.entry || spec_.uniqueKey.key == nullptr) return;
  if (file_.duplicate(*spec_.uniqueKey.key)) refuse(Duplicates);
}

// Writes the buffer by the request; false when the form stays open. A write
// the keyed-file layer refuses shows its error in the stop box; going on
// from the box closes the form as if the write had succeeded. The refusals
// of a shared database keep the form open instead, with the message on its
// message line and the cursor on its first entry:
//  - a unique key's value another user stored since it was checked keeps
//    what was typed, the cursor on that entry (DUPLICATES NOT ALLOWED);
//  - a record another user changed since it was read is not written over:
//    the form shows the record as now stored, to go through again;
//  - a record of an estimate another user holds keeps what was typed, to be
//    saved once the estimate is free or left with Esc;
//  - a record another user's step held longer than a write waits keeps what
//    was typed, with BUSY: try again.
bool UpdateForm::write() {
  switch (static_cast<int>(shared_.REQUEST)) {
    case request::Add: file_.add(); break;
    case request::Change: file_.put(); break;
    case request::Delete: file_.remove(); break;
    default: return true;
  }
  if (errors_.code == err::ChangedByAnother) {
    const std::string said = errors_.text;
    file_.get(file_.pointer());
    if (!errors_.ok()) errors_.set(err::DeletedByAnother);
    if (errors_.ok()) return stayWith(said);
  }
  // Another user stored the unique key's value since it was checked.
  if (errors_.code == err::DuplicateKey && file_.database()) {
    stayOnEntry(Duplicates);
    return false;
  }
  // Another user's step held the record all the while the write waited.
  if (errors_.code == err::Busy) return stayWith(ErrorState::textOf(err::Busy));
  // A login that may only read: what was typed stays, to be left with Esc.
  // A folder opened to look and print only says so in the text.
  if (errors_.code == err::ReadOnly) return stayWith(errors_.text);
  if (errors_.code == err::InUse) {
    // The holder's name and time when they fit the message line.
    const int width = static_cast<int>(shared_.MSGLINE.text().size());
    return stayWith(static_cast<int>(errors_.text.size()) <= width ? errors_.text : ErrorState::textOf(err::InUse));
  }
  if (!errors_.ok()) showStopBox(ui_, errors_.text);
  return true;
}

void UpdateForm::stayOnEntry(std::string_view message) {
  stay_ = true;
  setMessage(message);
  ui_.beep();
  w_->goTo(spec_.uniqueKey.entry != 0 ? spec_.uniqueKey.entry : std::min(2, spec_.lastPoint));
}

bool UpdateForm::stayWith(const std::string& message) {
  setMessage(message);
  ui_.beep();
  w_->goTo(std::min(2, spec_.lastPoint));
  return false;
}

}  // namespace kostra
