// The report prompts: each chooses what its report prints, stores the choice
// in the shared values and calls the report.

#include "company/company.h"
#include "company/customers.h"
#include "run/one_moment.h"
#include "run/select_mode.h"
#include "estimates/estimate_names.h"
#include "reports/menus/report_menu.h"
#include "reports/procedures/costs_by_type.h"
#include "reports/procedures/item_reports.h"
#include "reports/procedures/main_estimate.h"
#include "screen/window_loop.h"
#include "run/cost_types.h"

namespace kostra {

namespace {

// Position among the window's fields, counted from 1; texts, fills and displays do not count. The
// windows below must all keep the estimate field second.
constexpr int EstimateField = 2;

// A prompt window that asks for an estimate only: its frame and texts, and
// where it shows the estimate number.
struct EstimatePromptLayout {
  WindowSpec window;
  std::vector<Element> texts;
  // Used twice: for the displayed number and for the invisible field laid over it, so the two
  // cannot drift apart.
  int estimateRow, estimateCol;
  Attr estimateColour;
};

// The prompts with only an estimate to choose: first point, estimate field, print.
void estimatePrompt(Kostra& k, const EstimatePromptLayout& l, ListProcedure report) {
  // Copied because the layout is const. Its texts must hold no fields, since one there would shift
  // the numbers 1 to 3 assigned below.
  std::vector<Element> elements = l.texts;
  elements.push_back(display(l.estimateRow, l.estimateCol, k.SELESTNO).colour(l.estimateColour));
  elements.push_back(invisible());                                   // 1 first point
  elements.push_back(invisible(l.estimateRow, l.estimateCol, 5));    // 2 estimate field
  elements.push_back(invisible());                                   // 3 print
  Window w(k.ui, l.window, std::move(elements));
  w.hideCursor();
  runWindow(w, [&](int field) {
    if (field == EstimateField) {
      // Leaving the list without a choice keeps SELESTNO and sends the user back to the first
      // point instead of on to printing.
      if (!chooseEstimate(k)) w.goTo(1);
      return true;
    }
    // Created only after the estimate is chosen, and alive until the report has returned. Moving
    // it up to the start of the prompt would include the time the user spends choosing.
    ReadingOneMoment moment(k);
    report(k);
    return false;
  });
}

// Shared by ESTFILT2 and ESTFILT4, so a change here alters both prompts. The number goes at column
// 16 of row 4, clear of the label, which ends at column 13.
EstimatePromptLayout estimateOnlyWindow() {
  return {WindowSpec{5, 26}.colour(Black, Green).frame(Frame::Double),
          {fillArea(2, 7, 1, 16, Yellow, Green), text(2, 10, "ESTIMATE"), separator(3, Frame::Double),
           fillArea(4, 7, 1, 13, White, Green), text(4, 7, "Number:")},
          4, 16, attr(White, Green)};
}

// TYPLKUP3 and TYPLKUP4 (9 x 32): the estimate, a cost type, then the report.
void typePrompt(Kostra& k, ListProcedure report) {
  // The option follows the first point and the estimate field, which makes it field 3.
  constexpr int TypeField = 3;
  // The caller supplies just the report. The estimate and type reach it through SELESTNO and
  // SELTYPE in k, which the fields here are bound to.
  Window w(k.ui, WindowSpec{9, 32}.colour(White, Red).frame(Frame::Double, Yellow, Red),
           {
               fillArea(2, 5, 1, 24, LightCyan, Red),
               text(2, 5, "ESTIMATED COSTS BY TYPE"),
               text(5, 5, "Estimate No."),
               display(5, 20, k.SELESTNO).colour(White, Red),
               text(7, 5, "Cost Type:"),
               fillArea(7, 20, 1, 10, Yellow, Red),
               invisible(),           // 1 first point
               invisible(5, 20, 5),   // 2 estimate field
               option(7, 17, k.SELTYPE, choicesAcross(7, 20, 2, letterChoices(costTypeLetters())))
                   .required()
                   .colour(White, Red)
                   .highlight(Black, LightGrey)
                   .back(EstimateField),  // 3 type field
               invisible(),               // 4 print
           });
  w.hideCursor();
  runWindow(w, [&](int field) {
    if (field == EstimateField) {
      if (!chooseEstimate(k)) w.goTo(1);
      return true;
    }
    // The option works on SELTYPE directly, so nothing needs copying here. Without this line,
    // finishing the type field would start the report before the print field is reached.
    if (field == TypeField) return true;
    ReadingOneMoment moment(k);
    report(k);
    return false;
  });
}

}  // namespace

void TYPLKUP2(Kostra& k) {
  // Runs before the window opens, so the totals are cleared even if the user leaves without
  // printing.
  clearTypeTotals(k);
  estimatePrompt(k,
                 {WindowSpec{7, 32}.colour(White, Red).frame(Frame::Double, Yellow, Red),
                  {text(2, 8, "ESTIMATE TO PRINT"), text(5, 5, "Estimate No.")},
                  5, 20, attr(White, Red)},
                 ALESTR);
}

void ESTFILT2(Kostra& k) { estimatePrompt(k, estimateOnlyWindow(), BDONLY); }
// Same window as ESTFILT2; only the report differs.
void ESTFILT4(Kostra& k) { estimatePrompt(k, estimateOnlyWindow(), PRESTM); }

void TYPLKUP3(Kostra& k) {
  // Set before the prompt opens, so CTYRPT starts from 0. TYPLKUP4 opens the same window but
  // leaves TYPAPPLIED as it is.
  k.TYPAPPLIED = 0;
  typePrompt(k, CTYRPT);
}

void TYPLKUP4(Kostra& k) { typePrompt(k, ESTMLIST); }

void QTEDATA(Kostra& k) {
  // These follow the order of the fields in the window below, with EstimateField as 2. Field 6,
  // the print field, has no name and is handled by the default case.
  constexpr int CompanyField = 3, CustomerField = 4, ContinueField = 5;
  // Gives the continue field something to edit; its content is not read afterwards.
  StringVar go(1);
  Window w(k.ui, WindowSpec{14, 60}.colour(Yellow, Blue).frame(Frame::Double, White, Blue),
           {
               fillArea(2, 27, 1, 10, LightCyan, Blue),
               text(2, 27, "QUOTATION"),
               text(4, 4, "Estimate No."),
               display(4, 18, k.SELESTNO),
               text(5, 4, "Desc:"),
               display(5, 18, k.BNM.NAMDSC),
               separator(6, Frame::Single),
               text(7, 4, "Company No."),
               display(7, 18, k.SELCONO),
               text(8, 4, "Name:"),
               display(8, 18, k.COD.CONAM),
               separator(9, Frame::Single),
               text(10, 4, "Customer No."),
               display(10, 18, k.SELCUSTNO),
               text(11, 4, "Name"),
               display(11, 18, k.CUS.CUSTNAM),
               separator(12, Frame::Single),
               fillArea(13, 18, 1, 26, LightCyan, Blue),
               text(13, 18, "Press ENTER to continue."),
               invisible(),                                // 1 first point
               invisible(4, 18, 5),                        // 2 estimate field
               invisible(7, 18, 2),                        // 3 company field
               invisible(10, 18, 10),                      // 4 customer field
               entry(13, 42, go).active(Cyan, Blue),       // 5 the one-character field
               invisible(),                                // 6 print
           });
  w.hideCursor();
  runWindow(w, [&](int field) {
    switch (field) {
      case EstimateField:
        if (!chooseEstimate(k)) w.goTo(1);
        return true;
      case CompanyField:
        // SELCONO changes only when selectIn answers true; otherwise the old company stays and the
        // user returns to field 1. The customer case below follows the same pattern with
        // SELCUSTNO.
        if (selectIn(k, SHOWCO, k.COD.CODKY, k.COD.CONOBR, k.SELCONO))
          k.SELCONO = k.COD.CONOBR;
        else
          w.goTo(1);
        return true;
      case CustomerField:
        if (selectIn(k, CUSTABL, k.CUS.CUSNDX, k.CUS.CUSTNO, k.SELCUSTNO))
          k.SELCUSTNO = k.CUS.CUSTNO;
        else
          w.goTo(1);
        return true;
      // A pause before printing: the field has nothing to store, but it needs its own case because
      // the default would print the quotation at once.
      case ContinueField:
        return true;
      default: {
        // Covers the quotation alone, after the estimate, company and customer have been settled.
        ReadingOneMoment moment(k);
        QUOTE(k);
        return false;
      }
    }
  });
}

}  // namespace kostra
