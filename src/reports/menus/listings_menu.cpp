/*
 * Shows the two listing windows and hands their choices on. LISTMENU takes its lines from the
 * report table and passes a chosen number to takeReportChoice, wrapped so that the destination is
 * shown afterwards. TMASLST asks for a type and then runs one listing.
 */
#include "reports/menus/listings_menu.h"

#include "screen/menu_loop.h"
#include "reports/menus/menu_choices.h"
#include "reports/menus/printout.h"
#include "reports/procedures/listings.h"
#include "reports/menus/report_table.h"
#include "screen/window.h"
#include "screen/window_loop.h"
#include "run/cost_types.h"

namespace kostra {

void LISTMENU(Kostra& k) {
  // As wide as the 24-column lines requested from reportMenuLines below.
  StringVar choice(24);
  // The window grows with the menu: its lines, a blank row and the exit line.
  const int lines = reportMenuEntries(ReportMenuKind::Listings);
  // With 10 entries the window has 18 rows: entries on rows 5-14, a blank row 15, the exit line on
  // 16 and the grey panel over 4-17. The added 8 and 4 must change together with the row layout in
  // reportMenuLines.
  Window w(k.ui, WindowSpec{lines + 8, 32}.colour(White, Green).frame(Frame::Double),
           {
               fillArea(2, 5, 1, 6, LightBlue, Green),
               fillArea(2, 11, 1, 14, Yellow, Green),
               text(2, 11, "FILE LISTINGS"),
               separator(3, Frame::Double),
               fillArea(4, 3, lines + 4, 28, Black, LightGrey),
               invisible(),
               invisible(),
               menu(choice, reportMenuLines(ReportMenuKind::Listings, 5, 24, "EXIT")).required(),
           });
  w.hideCursor();
  runMenu(w, sayingWherePrinted(k, w, [&](int n) { return takeReportChoice(k, ReportMenuKind::Listings, n); }));
}

void TMASLST(Kostra& k) {
  // The option is field 2 because the invisible field before it is field 1; inserting another
  // field ahead of it shifts this number.
  constexpr int TypeField = 2;
  Window w(k.ui, WindowSpec{7, 36}.colour(LightBlue, Cyan).frame(Frame::Double),
           {
               fillArea(2, 7, 1, 25, Yellow, Cyan),
               text(2, 7, "MASTER FILE LIST BY TYPE"),
               text(5, 8, "Type:").colour(Yellow, Cyan),
               invisible(),
               option(5, 14, k.LSTTYPE, choicesAcross(5, 19, 2, letterChoices(lineTypeLetters())))
                   .required()
                   .colour(White, Cyan)
                   .highlight(Black, LightGrey),
           });
  w.hideCursor();
  runWindow(w, [&](int field) {
    if (field == TypeField) PTMASLST(k);
    return false;
  });
}

}  // namespace kostra
