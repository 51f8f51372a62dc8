#pragma once
#include "estimates/quotes.h"
#include "run/kostra.h"

// The quote board of an estimate line (F3 in the estimate items list) and
// the form that adds, changes and deletes one of its quotes.

namespace kostra {

// The board of the line in the item record buffer, of the estimate SELESTNO:
// its quotes leveled, lowest first, with the line's own amount as the SELF
// row; Ins, Enter and Del through UPDQUOTE, C carries the quote on the bar.
void QUOTEBOARD(Kostra& k);

// Adds (REQUEST 1), changes (2) or deletes (3) the quote in the quote record
// buffer, for `line` of the estimate SELESTNO.
void UPDQUOTE(Kostra& k, const QuotedLine& line);

}  // namespace kostra
