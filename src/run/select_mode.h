#pragma once
#include "run/kostra.h"

// How a window asks a list for a record: the list opened in select mode.

namespace kostra {

using ListProcedure = void (*)(Kostra&);

// Calls `list` with REQUEST 4 and puts REQUEST back as it was. The caller has
// put the wanted key value into the list file's buffer and read the file by
// the list's key, so the list opens on it. True when the user chose a row:
// the chosen record is then in the list file's buffer.
bool selectIn(Kostra& k, ListProcedure list);

// The same, opened on `current`: it goes into the key field and the list's
// file is read by the key first.
bool selectIn(Kostra& k, ListProcedure list, Key& key, StringField& keyField, const StringValue& current);

}  // namespace kostra
