/*
 * Repeats one pass over a window until Ctrl+Esc, Esc at the first field or the handler ends it.
 */
#include "screen/window_loop.h"

namespace kostra {

bool standardStep(Window& w, bool& answered) {
  answered = false;
  w.ui().standardAlerts();
  w.step();
  if (w.lastKey() == key::CtrlEsc) return false;
  if (w.lastKey() == key::CtrlEnter) {
    w.takeAll();
    w.goToCurrent();
    w.runThrough();
    answered = true;
  }
  return true;
}

void runWindow(Window& w, const std::function<bool(int field)>& onField) {
  constexpr int FirstField = 1;
  for (;;) {
    bool answered = false;
    if (!standardStep(w, answered)) return;
    // A Ctrl+Enter pass must neither close the window at field 1 nor reach onField.
    if (answered) continue;
    // Tested before onField, so the handler never receives field 1.
    if (w.completedField() == FirstField) {
      if (w.lastKey() == key::Esc) return;
      continue;
    }
    if (!onField(w.completedField())) return;
  }
}

}  // namespace kostra
