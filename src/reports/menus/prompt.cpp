/*
 * Runs a list as a picker. REQUEST carries Select in and the list's answer out, so the answer must
 * be read before the saved value goes back.
 */
#include "reports/menus/prompt.h"

#include "estimates/estimate_names.h"

namespace kostra {

bool chooseFrom(Kostra& k, ListProcedure list, DataFile& file, Key& key, StringField& keyField,
                const StringValue& current) {
  const int saved = k.REQUEST;
  keyField = current;
  file.get(key);
  k.REQUEST = request::Select;
  list(k);
  const bool chosen = k.REQUEST == request::Done;
  k.REQUEST = saved;
  return chosen;
}

bool chooseEstimate(Kostra& k) {
  if (!chooseFrom(k, CHOSNUM, k.BNM, k.BNM.ESTNAMKY, k.BNM.NAMNO, k.SELESTNO)) return false;
  k.SELESTNO = k.BNM.NAMNO;
  return true;
}

}  // namespace kostra
