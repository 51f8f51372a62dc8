// The customer form (UPDCUST): adds, changes or deletes one customer, refusing
// a number another customer has.

#include "company/customers.h"
#include "screen/form.h"

namespace kostra {

// Lays out a fixed window over the customer record in k.CUS and lets an UpdateForm run it. The
// entries edit the buffer's own fields, so a customer to change or delete must be in the buffer
// before the call.
void UPDCUST(Kostra& k) {
  CustomerFile& c = k.CUS;
  // The check looks numbers up through CUSNDX and belongs to the CUSTNO entry. Both pointers lead
  // into the same buffer the entries edit, so it sees the number as typed.
  UpdateForm form(k, c, {.uniqueKey = {.key = &c.CUSNDX, .on = &c.CUSTNO}});

  auto field = [](Element e) { return e.colour(Blue, Brown).active(Black, LightGrey); };
  Window w(k.ui, WindowSpec{9, 55}.colour(LightGrey, Brown).frame(Frame::Double, Black, Brown),
           {fillArea(2, 20, 1, 18, Cyan, Brown),
            text(2, 21, "CUSTOMER RECORD"),
            display(3, 14, k.MSGLINE).colour(Cyan, Brown),
            separator(4, Frame::Double),
            text(5, 4, "Number"),
            text(6, 4, "Name"),
            text(7, 4, "Address"),
            text(8, 4, "City-St"),
            invisible(),                                                      // 1 first point
            field(entry(5, 13, c.CUSTNO).required().upper().leftJustify()),   // 2
            field(entry(6, 13, c.CUSTNAM).leftJustify()),                     // 3
            field(entry(7, 13, c.CUSTADR1).leftJustify()),                    // 4
            field(entry(8, 13, c.CUSTADR2).leftJustify()),                    // 5
            invisible(),                                                      // 6 last point: writes
            confirmation()});                                                 // 7
  form.run(w);
}

}  // namespace kostra
