// The estimate choice before the items list (ESTFILT): a small window that
// opens the estimate names list in select mode and leaves the chosen number
// in SELESTNO.

#include "estimates/estimate_items.h"
#include "estimates/estimate_names.h"
#include "screen/window.h"
#include "screen/window_loop.h"

namespace kostra {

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
  runWindow(w, [&](int field) {
    if (field == 2) {
      // Without a choice, the key that left the list reaches the first
      // point: Esc closes this window too.
      w.goTo(chooseEstimate(k) ? 3 : 1);
      return true;
    }
    k.REQUEST = request::Done;
    return false;
  });
}

}  // namespace kostra
