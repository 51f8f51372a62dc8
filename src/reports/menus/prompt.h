#pragma once
#include "app/kostra.h"

// What the report prompts share: opening a list to choose a record.

namespace kostra {

using ListProcedure = void (*)(Kostra&);

// Opens `list` in select mode on the current choice: the choice goes into the
// list file's key field and that record is read, so the list opens on it.
// True when the user chose a record (it is then in the file's buffer).
// REQUEST is as before either way.
bool chooseFrom(Kostra& k, ListProcedure list, DataFile& file, Key& key, StringField& keyField,
                const StringValue& current);

// The estimate field of a prompt: CHOSNUM on SELESTNO; a choice becomes SELESTNO.
bool chooseEstimate(Kostra& k);

}  // namespace kostra
