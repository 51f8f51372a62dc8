// The company choice (SHOWCO1): a small window that opens the company list in
// select mode and leaves the chosen company in its record buffer. A new
// estimate name takes its burdens from it.

#include "run/select_mode.h"
#include "company/company.h"
#include "screen/window.h"
#include "screen/window_loop.h"

namespace kostra {

namespace {

// The list in select mode, starting from the company in the buffer. True
// when the user chose one; REQUEST is as it was either way.
bool chooseCompany(Kostra& k, Window& w) {
  k.SELCONO = k.COD.CONOBR;
  w.displayAll();  // the number shows beside the list while it is open
  k.COD.get(k.COD.CODKY);
  if (!selectIn(k, SHOWCO)) return false;
  k.SELCONO = k.COD.CONOBR;
  w.displayAll();
  return true;
}

}  // namespace

void SHOWCO1(Kostra& k) {
  Window w(k.ui, WindowSpec{7, 26}.colour(LightCyan, Blue).frame(Frame::Double, White, Blue),
           {text(2, 5, "COMPANY NAME TO USE"),
            text(5, 11, "No."),
            display(5, 15, k.SELCONO).colour(Yellow, Blue),
            invisible(),    // 1 first point
            invisible(),    // 2 the list
            invisible()});  // 3 a company chosen
  w.hideCursor();
  w.displayAll();
  runWindow(w, [&](int field) {
    if (field == 2) {
      // Nothing chosen: back to the first point, which closes the window on
      // the Esc that left the list (and the next pass on a Ctrl+Esc).
      if (!chooseCompany(k, w)) w.goTo(1);
      return true;
    }
    k.REQUEST = request::Done;
    return false;
  });
}

}  // namespace kostra
