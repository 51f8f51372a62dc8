/*
 * Runs a list as a picker, with REQUEST carrying the mode in and the answer out.
 */
#include "run/select_mode.h"

namespace kostra {

bool selectIn(Kostra& k, ListProcedure list) {
  const int saved = k.REQUEST;
  k.REQUEST = request::Select;
  list(k);
  // Taken before REQUEST is restored, which overwrites the answer.
  const bool chosen = k.REQUEST == request::Done;
  k.REQUEST = saved;
  return chosen;
}

bool selectIn(Kostra& k, ListProcedure list, Key& key, StringField& keyField, const StringValue& current) {
  keyField = current;
  key.file().get(key);
  return selectIn(k, list);
}

}  // namespace kostra
