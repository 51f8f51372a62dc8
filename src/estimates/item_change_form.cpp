// The form that changes or deletes one line of an estimate (UPDCHNG).

#include "estimates/estimate_items.h"
#include "estimates/item_numbers.h"
#include "screen/form.h"
#include "run/cost_types.h"

namespace kostra {

// Works on the estimate record already in the buffer, which the items list fetched for its bar.
// Unlike the add form it never opens the master list: the master number is only displayed, so
// type, description, unit and amount can be edited here without changing which master the line
// names.
void UPDCHNG(Kostra& k) {
  EstimateFile& est = k.EST;
  // A changed item or order number goes through its range check, so an order number of 0 is
  // refused. The order check also puts SELESTNO into ESTNO, because the unique key check that
  // follows compares estimate, item and order together.
  UpdateForm form(k, est,
                  {.uniqueKey = {.key = &est.ESTKY, .on = &est.ESTORD},
                   .refresh = [&k] { k.EST.ESTNO = k.SELESTNO; },
                   .checksOn = {{&est.ESTITM, itemNumberCheck(k)}, {&est.ESTORD, orderNumberCheck(k)}}});

  auto prompt = [](int row, const char* s) { return text(row, 4, s).colour(White, Green); };
  // The numbers beside the fields are their positions among the enterable and invisible elements,
  // so inserting a field shifts those after it.
  Window w(k.ui, WindowSpec{15, 36}.colour(LightCyan, Green).frame(Frame::Double),
           {text(2, 13, "ESTIMATE ITEM").colour(Yellow, Green),
            display(3, 4, k.MSGLINE).colour(White, Green),
            separator(4, Frame::Double),
            prompt(5, "ESTIMATE NO."),
            display(5, 17, k.SELESTNO),
            separator(6, Frame::Single),
            prompt(7, "Item No."),
            prompt(8, "Order No."),
            prompt(9, "Master No."),
            display(9, 15, est.ESTMAST),
            prompt(10, "Type"),
            prompt(11, "Descr"),
            prompt(12, "Unit"),
            prompt(13, "Amount"),
            prompt(14, "Quantity"),
            invisible(),                                                                  // 1 first point
            entry(7, 15, est.ESTITM).required().upper().leftJustify(),                    // 2
            entry(8, 15, est.ESTORD, "##0").required().insert(),                          // 3
            option(10, 15, est.ESTYPE, choicesAcross(10, 18, 2, letterChoices(lineTypeLetters()))),  // 4
            entry(11, 15, est.ESTDESCR).required(),                                       // 5
            entry(12, 15, est.ESTUNIT).leftJustify(),                                     // 6
            entry(13, 15, est.ESTAMT, LineAmountPattern).insert(),                           // 7
            entry(14, 15, est.ESTQTY, LineQuantityPattern).insert(),                            // 8
            invisible(),                                                                  // 9 last point: writes
            confirmation()});                                                             // 10
  form.run(w);
}

}  // namespace kostra
