// The master form (UPD_MAST): adds, changes or deletes one master item,
// refusing a number another item has.

#include "master/master.h"
#include "screen/form.h"
#include "run/cost_types.h"

namespace kostra {

// The item is edited in place in the BDM record buffer, so the caller sets both the record and
// REQUEST before the call; SHOWMAST gets here through its list's form callback.
void UPD_MAST(Kostra& k) {
  // Duplicates are looked for through the MASKY key and reported on the MASTER field.
  UpdateForm form(k, k.BDM, {.uniqueKey = {.key = &k.BDM.MASKY, .on = &k.BDM.MASTER}});

  auto field = [](Element e) { return e.colour(White, Magenta).active(Black, LightGrey); };
  // The numbers at the right count only the fields, the invisible points and the confirmation, not
  // texts or fills, so a new one shifts those after it. Quantity and amount share a pattern of six
  // integer digits and four decimals: 999999.9999 is the most they hold.
  Window w(k.ui, WindowSpec{11, 36}.colour(Yellow, Magenta).frame(Frame::Double),
           {text(2, 13, "MASTER ITEMS").colour(LightCyan, Magenta),
            display(3, 4, k.MSGLINE).colour(LightGreen, Magenta),
            separator(4, Frame::Double),
            fillArea(5, 13, 2, 15, LightCyan, Magenta),  // where the type choices stand
            text(5, 4, "NUMBER:"),
            text(6, 4, "TYPE  :"),
            text(7, 4, "DESCR :"),
            text(8, 4, "UNIT  :"),
            text(9, 4, "QTY   :"),
            text(10, 4, "AMOUNT:"),
            invisible(),                                                           // 1 first point
            field(entry(5, 13, k.BDM.MASTER).required().upper().leftJustify()),    // 2
            option(6, 13, k.BDM.MTYPE, choicesAcross(6, 17, 2, letterChoices(lineTypeLetters()))),  // 3
            field(entry(7, 13, k.BDM.MDESCR).required()),                          // 4
            field(entry(8, 13, k.BDM.MUNIT).leftJustify()),                        // 5
            field(entry(9, 13, k.BDM.MQTY, MasterFigurePattern).insert()),               // 6
            field(entry(10, 13, k.BDM.MAMT, MasterFigurePattern).insert()),              // 7
            invisible(),                                                           // 8 last point: writes
            confirmation()});                                                      // 9
  form.run(w);
}

}  // namespace kostra
