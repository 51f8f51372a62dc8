#include "screen/form.h"

#include <algorithm>
#include <string>

#include "screen/stop_box.h"

namespace kostra {

std::string centredMessage(std::string_view message, int width) {
  const size_t first = message.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string(static_cast<size_t>(width), ' ');
  const std::string_view text = trimRight(message.substr(first));
  const int pad = std::max(width - static_cast<int>(text.size()), 0) / 2;
  return fitText(std::string(static_cast<size_t>(pad), ' ') + std::string(text), width);
}

UpdateForm::UpdateForm(Ui& ui, SharedValues& shared, ErrorState& errors, DataFile& file, FormSpec spec)
    : ui_(ui), shared_(shared), errors_(errors), file_(file), spec_(std::move(spec)) {}

int UpdateForm::completedField() const { return w_->completedField(); }
KeyCode UpdateForm::lastKey() const { return w_->lastKey(); }
void UpdateForm::goTo(int n) { w_->goTo(n); }

void UpdateForm::refuse(std::string_view message) {
  refused_ = true;
  if (!message.empty()) shared_.MSGLINE = message;
  w_->goTo(w_->completedField());
  ui_.beep();
}

void UpdateForm::run(Window& w) {
  w_ = &w;
  w.hideCursor();
  if (spec_.beforeFirstStep) spec_.beforeFirstStep();
  w.displayAll();
  for (;;) {
    shared_.MSGLINE = centredMessage(shared_.MSGLINE.text());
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
    case request::Add: shared_.MSGLINE = Added; break;
    case request::Change: shared_.MSGLINE = Changed; break;
    case request::Delete: shared_.MSGLINE = PressEnterToDelete; break;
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
    if (spec_.beforeWrite) spec_.beforeWrite();
    write();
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

// Writes the buffer by the request. A write the keyed-file layer refuses
// shows its error in the stop box; going on from the box closes the form as
// if the write had succeeded.
void UpdateForm::write() {
  switch (static_cast<int>(shared_.REQUEST)) {
    case request::Add: file_.add(); break;
    case request::Change: file_.put(); break;
    case request::Delete: file_.remove(); break;
    default: return;
  }
  if (!errors_.ok()) showStopBox(ui_, errors_.text);
}

}  // namespace kostra
