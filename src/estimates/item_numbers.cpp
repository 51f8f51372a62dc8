#include "estimates/item_numbers.h"

#include "run/kostra.h"

namespace kostra {

bool isItemNumber(double value) { return value >= 1 && value <= 999; }

FieldCheck itemNumberCheck(Kostra& k) {
  return [&k](UpdateForm& form) {
    if (!isItemNumber(k.EST.ESTITM.number())) form.refuse();
  };
}

FieldCheck orderNumberCheck(Kostra& k) {
  return [&k](UpdateForm& form) {
    if (!isItemNumber(k.EST.ESTORD.get())) {
      form.refuse();
      return;
    }
    // The unique key check that follows looks at this estimate's number.
    k.EST.ESTNO = k.SELESTNO;
  };
}

}  // namespace kostra
