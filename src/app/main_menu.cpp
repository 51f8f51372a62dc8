/*
 * Shows the title screen and the main menu, and sends each choice to the procedure that serves it.
 * MAINMENU builds its window, lets TITLE run until the user leaves it, and only then starts the
 * menu loop. One table supplies both the texts on the menu and the procedures behind them, and
 * control comes back to the menu after each procedure until Quit is chosen.
 */
#include <string>

#include "app/app.h"
#include "screen/menu_loop.h"
#include "company/company.h"
#include "company/customers.h"
#include "estimates/estimate_items.h"
#include "estimates/estimate_names.h"
#include "master/master.h"
#include "reports/menus/listings_menu.h"
#include "reports/menus/report_menu.h"
#include "screen/window.h"
#include "screen/window_loop.h"

namespace kostra {

namespace {

using Procedure = void (*)(Kostra&);

struct MenuChoice {
  int row;
  const char* text;
  Procedure call;  // none for Quit
};

// The loop looks up entry n - 1, so the order here must follow the numbers in the texts: choice 4
// takes entry 3, SHOWRPMENU. Rows 10 and 15 are skipped to part the groups.
const MenuChoice kMainChoices[] = {
    {7, " 1. Estimates      ", SHOWEST},   {8, " 2. Estimate Names ", CHOSNUM},
    {9, " 3. Master File    ", SHOWMAST},   {11, " 4. Reports        ", SHOWRPMENU},
    {12, " 5. File Listings  ", LISTMENU},  {13, " 6. Company Data   ", SHOWCO},
    {14, " 7. Customer File  ", CUSTABL},  {16, " 8. Quit           ", nullptr},
};
// Also the upper bound for the table lookup, so it must equal the number of entries above.
constexpr int QuitChoice = 8;

std::vector<Choice> mainChoices() {
  std::vector<Choice> out;
  for (const auto& c : kMainChoices) out.push_back(Choice{c.row, 12, c.text});
  return out;
}

// The program's name in block characters, four rows high.
const char* const kBlockName[4] = {
    "\xDB \xDC\xDF  \xDB\xDF\xDF\xDB  \xDB\xDF\xDF\xDF  \xDF\xDB\xDB\xDF  \xDB\xDF\xDF\xDB  \xDB\xDF\xDF\xDB",
    "\xDB\xDF\xDC   \xDB  \xDB  \xDB\xDC\xDC\xDC   \xDB\xDB   \xDB\xDC\xDC\xDF  \xDB\xDC\xDC\xDB",
    "\xDB  \xDB  \xDB  \xDB     \xDB   \xDB\xDB   \xDB \xDF\xDC  \xDB  \xDB",
    "\xDF  \xDF  \xDF\xDF\xDF\xDF  \xDF\xDF\xDF\xDF   \xDF\xDF   \xDF  \xDF  \xDF  \xDF",
};

}  // namespace

void MAINMENU(Kostra& k) {
  StringVar choice(32);
  Window w(k.ui, WindowSpec{20, 40}.at(5, 21).colour(Black, Red).frame(Frame::Double).help(HelpTopic::MainMenu),
           {
               text(2, 7, "* * *   K O S - T R A   * * *"),
               separator(3, Frame::Double),
               fillArea(4, 10, 1, 23, Yellow, Red),
               text(4, 13, "M A I N   M E N U"),
               separator(5, Frame::Single),
               fillArea(6, 3, 12, 36, Black, LightGrey),
               separator(18, Frame::Single),
               text(19, 6, "Select a choice and press Enter"),
               invisible(),
               invisible(),
               menu(choice, mainChoices()).required().highlight(LightGrey, Black),
           });
  w.hideCursor();
  TITLE(k);
  runMenu(w, [&](int n) {
    // Quit gives false and ends the loop. A number outside 1 to 8 gives true and leaves the menu
    // up before the table is touched, as 0 would read entry -1.
    if (n == QuitChoice || n < 1 || n > QuitChoice) return n != QuitChoice;
    Procedure call = kMainChoices[n - 1].call;
    if (call) call(k);
    return true;
  });
}

void TITLE(Kostra& k) {
  // Counted over the elements that are not text, 3 is the invisible one just after the entry.
  constexpr int LeavingPoint = 3;
  std::vector<Element> elements = {
      text(8, 35, "Version 1.9"),
      text(9, 32, "ESTIMATING PROGRAM"),
      text(22, 28, "Press Enter to continue...").colour(Yellow, Blue, true),
      invisible(22, 54),
      entry(22, 54, k.titleEntry).leftJustify(),
      invisible(22, 55),
  };
  // Inserting at begin() + r puts the four rows ahead of the other elements in their own order, on
  // screen rows 3 to 6; inserting at begin() each time would turn the name upside down.
  for (int r = 0; r < 4; ++r) elements.insert(elements.begin() + r, text(3 + r, 23, kBlockName[r]));
  Window w(k.ui, WindowSpec{23, 78}.at(2, 2).colour(Yellow, Blue).frame(Frame::Double).help(HelpTopic::Title),
           std::move(elements));
  w.hideCursor();
  w.displayAll();
  runWindow(w, [&](int field) {
    if (field != LeavingPoint) return true;
    k.REQUEST = request::Done;
    return false;
  });
}

}  // namespace kostra
