/*
 * Drives a menu window one step at a time and chooses the next field, or the end of the loop, from
 * the field completed and its key.
 */
#include "screen/menu_loop.h"

#include "screen/window_loop.h"

namespace kostra {

void runMenu(Window& w, const std::function<bool(int choice)>& take) {
  constexpr int FirstPoint = 1, SecondPoint = 2, MenuField = 3;
  for (;;) {
    bool answered = false;
    if (!standardStep(w, answered)) return;
    if (answered) continue;
    switch (w.completedField()) {
      case FirstPoint:
        // Reached backwards: Esc, or Up with no choice above the highlight.
        if (w.lastKey() == key::Esc || w.lastKey() == key::Up) return;
        break;
      case SecondPoint:
        // An invisible point passes the last key on, so Esc sent to the first point ends the menu
        // there.
        if (w.lastKey() == key::Esc)
          w.goTo(FirstPoint);
        else
          w.goTo(MenuField);
        break;
      case MenuField:
        if (!take(w.choiceNumber())) return;
        break;
      default:
        break;
    }
  }
}

}  // namespace kostra
