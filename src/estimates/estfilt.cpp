#include "estimates/estimate_items.h"
#include "estimates/estimate_names.h"
#include "screen/window.h"

namespace kostra {

namespace {

// The estimate point: the names list in select mode, positioned on SELESTNO.
// True when the user chose a name.
bool chooseEstimate(Kostra& k) {
  k.BNM.NAMNO = k.SELESTNO;
  k.BNM.get(k.BNM.ESTNAMKY);
  const int saved = k.REQUEST;
  k.REQUEST = request::Select;
  CHOSNUM(k);
  const bool chosen = k.REQUEST == request::Done;
  if (chosen) k.SELESTNO = k.BNM.NAMNO;
  k.REQUEST = saved;
  return chosen;
}

}  // namespace

void ESTFILT(Kostra& k) {
  Window w(k.ui, WindowSpec{5, 26}.colour(Black, Green).frame(Frame::Double),
           {text(2, 10, "ESTIMATE").colour(Yellow, Green),
            separator(3, Frame::Double),
            text(4, 7, "Number:"),
            display(4, 16, k.SELESTNO).colour(White, Green),
            invisible(),           // 1 first point
            invisible(4, 16, 5),   // 2 estimate point
            invisible()});         // 3 last point
  w.hideCursor();
  for (;;) {
    k.ui.standardAlerts();
    w.step();
    const KeyCode last = w.lastKey();
    if (last == key::CtrlEsc) return;
    if (last == key::CtrlEnter) {
      w.takeAll();
      w.goToCurrent();
      w.runThrough();
      continue;
    }
    switch (w.completedField()) {
      case 1:
        if (last == key::Esc) return;
        break;
      case 2:
        // Without a choice, the key that left the list reaches the first
        // point: Esc closes this window too.
        w.goTo(chooseEstimate(k) ? 3 : 1);
        break;
      default:
        k.REQUEST = request::Done;
        return;
    }
  }
}

}  // namespace kostra
