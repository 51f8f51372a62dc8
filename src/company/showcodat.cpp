/*
 * Runs the company form on a window with fixed rows for the five cost types E, L, M, O and S. The
 * window's fields are known by their position in its element list, and the rate checks and the
 * form's layout refer to them by those numbers. The three therefore have to be changed together.
 */
#include "company/company.h"
#include "company/rates.h"
#include "screen/form.h"

namespace kostra {

// Works on the record in k.COD through a reference, so what is typed goes into the caller's
// buffer. The checks and layout are made first, then the form, then the window it runs.
void SHOWCODAT(Kostra& k) {
  CompanyFile& c = k.COD;
  // Each number is the window field that edits the rate beside it. A type takes three fields,
  // description, direct and indirect, so E has 7, 8 and 9 and L has 10, 11 and 12; the
  // descriptions are left out as they hold text. The two single burdens follow at 22 and 23.
  const RateEntries rates{{8, &c.CDERDN},  {9, &c.EBURDN},  {11, &c.CDLRDN}, {12, &c.LBURDN},
                          {14, &c.CDMRDN}, {15, &c.MBURDN}, {17, &c.CDORDN}, {18, &c.OBURDN},
                          {20, &c.CDSRDN}, {21, &c.SBURDN}, {22, &c.ALBURDN}, {23, &c.BBURDN}};
  // These are the numbers of the last two fields below, so an entry added before them moves both
  // up by one.
  FormSpec layout{.lastPoint = 26, .confirmation = 27};
  // Must come before layout is moved into the form, or the form would be made without the rate
  // checks.
  rates.addChecks(layout.checks);
  UpdateForm form(k, c, std::move(layout));

  auto field = [](Element e) { return e.colour(Yellow, Blue).active(Black, LightGrey); };
  // Every rate shares one pattern and starts in insert mode, in the colours of the other entries.
  auto rate = [&](int row, int col, RealField& f) { return field(entry(row, col, f, RatePattern).insert()); };
  auto description = [&](int row, StringField& f) { return field(entry(row, 14, f).leftJustify()); };
  Window w(k.ui, WindowSpec{23, 71}.colour(Yellow, Blue).frame(Frame::Double),
           {text(2, 27, "Company Data & Burdens"),
            text(3, 4, "No."),
            display(3, 23, k.MSGLINE).colour(Yellow, Blue),
            separator(4, Frame::Single),
            text(5, 9, "Name   :"),
            text(6, 9, "Address:"),
            text(7, 9, "Address:"),
            text(8, 9, "Phone  :"),
            separator(9, Frame::Single).junctionDown(59),
            vline(10, 59, 9),
            text(10, 4, "BURDENS   DESCRIPTIONS OF DIRECTS              DIRECT"),
            text(10, 61, "INDIRECT"),
            separator(11, Frame::Single).crossing(59),
            text(12, 4, "E Types"),
            text(13, 4, "L Types"),
            text(14, 4, "M Types"),
            text(15, 4, "O Types"),
            text(16, 4, "S Types"),
            text(17, 4, "All Direct Costs"),
            text(18, 4, "Bid Amounts"),
            separator(19, Frame::Single).junctionUp(59),
            text(20, 29, "PRICE QUOTE DESCRIPTIONS"),
            text(21, 3, "Top:"),
            text(22, 3, "Bottom:"),
            invisible(),                                                                            // 1 first point
            entry(3, 8, c.CONOBR).required().upper().leftJustify().colour(White, Blue).active(Black, LightGrey),  // 2
            field(entry(5, 18, c.CONAM)),                                                           // 3
            field(entry(6, 18, c.COADR1)),                                                          // 4
            field(entry(7, 18, c.COADR2)),                                                          // 5
            field(entry(8, 18, c.PHONE)),                                                           // 6
            description(12, c.CESC), rate(12, 51, c.CDERDN), rate(12, 63, c.EBURDN),                // 7, 8, 9
            description(13, c.CLSC), rate(13, 51, c.CDLRDN), rate(13, 63, c.LBURDN),                // 10, 11, 12
            description(14, c.CMSC), rate(14, 51, c.CDMRDN), rate(14, 63, c.MBURDN),                // 13, 14, 15
            description(15, c.COSC), rate(15, 51, c.CDORDN), rate(15, 63, c.OBURDN),                // 16, 17, 18
            description(16, c.CSSC), rate(16, 51, c.CDSRDN), rate(16, 63, c.SBURDN),                // 19, 20, 21
            rate(17, 63, c.ALBURDN),                                                                // 22
            rate(18, 63, c.BBURDN),                                                                 // 23
            field(entry(21, 12, c.TERMS)),                                                          // 24
            field(entry(22, 12, c.QBOTTOM)),                                                        // 25
            invisible(),                                                                            // 26 last point: writes
            confirmation()});                                                                       // 27
  form.run(w);
}

}  // namespace kostra
