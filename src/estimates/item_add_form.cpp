// The form that adds a line to an estimate (UPDBIDSADD): the item and order
// numbers, then the master list in select mode for the line's master, whose
// type, description, unit and amount the line takes, then the quantity.

#include "run/select_mode.h"
#include "estimates/estimate_items.h"
#include "estimates/item_numbers.h"
#include "master/master.h"
#include "screen/form.h"

namespace kostra {

namespace {

// Field numbers of the add form.
enum : int { OrderNo = 3, MasterPoint = 4, Quantity = 5 };

// The master point: the master list in select mode, positioned on the
// line's master. A chosen master becomes the line's master and gives it its
// quantity; without a choice the cursor goes back to the order number.
void chooseMaster(Kostra& k, UpdateForm& form) {
  if (selectIn(k, SHOWMAST, k.BDM.MASKY, k.BDM.MASTER, k.EST.ESTMAST)) {
    k.EST.ESTMAST = k.BDM.MASTER;
    k.EST.ESTQTY = k.BDM.MQTY;
    form.goTo(Quantity);
  } else {
    form.goTo(OrderNo);
  }
}

// The line takes its estimate and the master's type, description, unit and
// amount, as the form shows them.
void copyMaster(Kostra& k) {
  k.EST.ESTNO = k.SELESTNO;
  k.EST.ESTYPE = k.BDM.MTYPE;
  k.EST.ESTDESCR = k.BDM.MDESCR;
  k.EST.ESTUNIT = k.BDM.MUNIT;
  k.EST.ESTAMT = k.BDM.MAMT;
}

}  // namespace

void UPDBIDSADD(Kostra& k) {
  EstimateFile& est = k.EST;
  MasterFile& m = k.BDM;
  UpdateForm form(k, est,
                  {.uniqueKey = {.key = &est.ESTKY, .on = &est.ESTORD},
                   .checks = {{MasterPoint, [&k](UpdateForm& f) { chooseMaster(k, f); }}},
                   .refresh = [&k] { copyMaster(k); },
                   .beforeFirstStep = [&k] { k.EST.ESTMAST = k.LASTMAST; },
                   .checksOn = {{&est.ESTITM, itemNumberCheck(k)},
                                {&est.ESTORD, orderNumberCheck(k)},
                                {&est.ESTQTY, [&k](UpdateForm&) { k.LASTMAST = k.EST.ESTMAST; }}}});

  auto prompt = [](int row, const char* s) { return text(row, 4, s).colour(White, Green); };
  Window w(k.ui, WindowSpec{17, 36}.colour(LightCyan, Green).frame(Frame::Double),
           {text(2, 11, "NEW ESTIMATE ITEM").colour(Yellow, Green),
            display(3, 4, k.MSGLINE).colour(Yellow, Green),
            separator(4, Frame::Double),
            prompt(5, "ESTIMATE NO."),
            display(5, 17, k.SELESTNO),
            separator(6, Frame::Single),
            prompt(7, "Item No."),
            prompt(8, "Order No."),
            prompt(9, "Master No."),
            display(9, 15, est.ESTMAST),
            separator(10, Frame::Single),
            prompt(11, "Type"),
            display(11, 15, m.MTYPE),
            prompt(12, "Descr"),
            display(12, 15, m.MDESCR),
            prompt(13, "Unit"),
            display(13, 15, m.MUNIT),
            prompt(14, "Amount"),
            display(14, 15, m.MAMT, "######0.0000"),
            separator(15, Frame::Single),
            prompt(16, "Quantity"),
            invisible(),                                                     // 1 first point
            entry(7, 15, est.ESTITM).required().upper().leftJustify(),       // 2
            entry(8, 15, est.ESTORD, "##0").required().insert(),             // 3
            invisible(9, 15, 6),                                             // 4 master point
            entry(16, 15, est.ESTQTY, LineQuantityPattern).insert().back(MasterPoint),  // 5
            invisible()});                                                   // 6 last point: adds
  form.run(w);
}

}  // namespace kostra
