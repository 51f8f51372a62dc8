#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estimates/owner_items.h"
#include "run/kostra.h"

// The bid form: the owner's schedule of an estimate returned priced, every
// owner row in the owner's order with its code, full description, unit and
// quantity, the unit price of the bid item it is priced by (to the cent) and
// the extension as the owner computes it: the owner's quantity times that
// unit price, rounded to the cent. A row whose item is missing, unpriced or
// of another quantity than the owner's keeps the form from being final.

namespace kostra {

struct BidFormRow {
  OwnerItem owner;
  double unitPrice = 0;  // the item's bid price, rounded to the cent (0 when it has none)
  double extension = 0;  // owner's quantity x unit price, rounded to the cent
  bool priced = false;   // its item has a bid line whose price is not 0.00 to the cent (below 0 for a credit)
  bool extended = false;  // the extension is worked out and fits the form (else it is not shown)
  // Why the row cannot go on a final form; empty when it can.
  std::string problem;
};

struct BidForm {
  std::string estimateNo, name;  // PC characters, without trailing blanks
  std::vector<BidFormRow> rows;  // in the owner's order
  double total = 0;              // the sum of the extensions
  // Why the total cannot go on the form (too large to print); empty when it can.
  std::string totalProblem;
  double estimateTotalBid = 0;   // the main estimate's TOTAL ITEMS bid figure
  // Why the total differs from the main estimate's (empty when it does not).
  std::vector<std::string> differences;

  // Every row's problem, "code C (item I): why", in the owner's order, then
  // the total's.
  std::vector<std::string> problems() const;
};

// The bid form of the estimate `estimateNo` (PC characters, as typed); none
// when it has no names record. The record buffers are left as they were.
std::optional<BidForm> bidForm(DataFiles& files, std::string_view estimateNo);

// How many owner rows the estimate has, and how many of them have no unit
// price yet; both 0 for an estimate without an owner's schedule.
struct OwnerPricing {
  int rows = 0, unpriced = 0;
};
OwnerPricing ownerPricing(DataFiles& files, std::string_view estimateNo);

// The problems that keep the bid form of SELESTNO from being final (the
// report table's refusals of the printout).
std::vector<std::string> bidFormRefusals(Kostra& k);

// The printed bid form of SELESTNO; marked DRAFT on every page when
// k.draftPrintout is set or when it cannot be final.
void BIDFORM(Kostra& k);

}  // namespace kostra
