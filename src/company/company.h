#pragma once
#include "run/kostra.h"

// The company data file's list, form and company choice window.

namespace kostra {

// The list of companies, in company number order. With REQUEST 4 it is the
// company selection: Enter leaves the chosen company in the company record
// buffer and REQUEST 0.
void SHOWCO(Kostra& k);

// Adds (REQUEST 1), changes (2) or deletes (3) the company in the buffer.
void SHOWCODAT(Kostra& k);

// The company choice window: starts the list in select mode from the company
// in the buffer. A choice leaves that company in the buffer, its number in
// SELCONO and REQUEST 0; Esc or Ctrl+Esc leaves REQUEST as it was and that
// key as the last key for the caller.
void SHOWCO1(Kostra& k);

}  // namespace kostra
