#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/cost_types.h"
#include "run/kostra.h"

// Repricing an estimate from the master file: a line keeps the amount copied
// from its master when it was added, so a later price change reaches the
// estimate only through this. Only the lines' amounts change; description,
// unit and quantity stay as they are.

namespace kostra {

// One line of the change list.
struct RepriceLine {
  std::string item;    // EST:ESTITM, PC characters, blank-padded
  int order = 0;       // EST:ESTORD
  std::string master;  // EST:ESTMAST
  std::string type;    // EST:ESTYPE
  double oldAmount = 0;
  double newAmount = 0;      // the master's amount; 0 when the master is missing
  bool masterMissing = false;  // no master of that number: left alone
  // The change of its extension as the main estimate holds it: the bid
  // extension for an item's first record, the line extension for the others.
  double extensionChange = 0;
  uint32_t recno = 0;
  bool sameAs(const RepriceLine& o) const;
};

// The change list of an estimate: every line of the chosen types whose master
// exists and whose amount differs, and every line whose master is missing,
// in EST:ESTKY order; the totals before and after.
struct RepricePlan {
  std::string estimateNo, name;  // of the names record
  std::string types;             // the type letters it was worked out for
  std::vector<RepriceLine> lines;
  double costBefore = 0, costAfter = 0;  // TOTAL COST: the sum of the line extensions
  double bidBefore = 0, bidAfter = 0;    // the sum of the bid extensions
  int changed() const;
  int missing() const;
  // The same lines with the same figures: what the user was shown.
  bool sameAs(const RepricePlan& o) const;
};

// The letters a reprice may be asked for: every line type. Unasked, it
// reprices the cost types only: a bid line's amount is its unit price, which
// the estimator may have set by hand or by a balanced bid, so B is repriced
// only when asked for, and the change list then says so (BidPricesReplaced).
inline std::string repriceTypes() { return lineTypeLetters(); }
inline std::string defaultRepriceTypes() { return costTypeLetters(); }
inline bool repricesBids(std::string_view types) { return types.find(BidLetter) != std::string_view::npos; }
inline constexpr const char* BidPricesReplaced = "bid prices set by hand or by F7 will be replaced";

// The change list of the estimate `number` (PC characters) for the type
// letters `types` (some of the line types' letters), worked out without writing. None
// when the estimate has no names record; the error state tells a failing
// read. Every record buffer holds afterwards what it held before.
std::optional<RepricePlan> planReprice(DataFiles& files, std::string_view number, std::string_view types);

// Writes the plan's new amounts in one all-or-nothing step, true when
// written: afterwards the error state is 0 and every changed line has its
// master's amount, or an error and no line changed. The plan is worked out
// again inside the step: when the estimate or a master's price changed since
// it was shown (another user's save), nothing is written and the answer is
// false with the error state 0; the plan to show then is a new one.
// `linesDone` hears of each line written, with the number to write.
bool applyReprice(DataFiles& files, const RepricePlan& plan,
                  const std::function<void(size_t done, size_t total)>& linesDone = {});

// F6 in the estimate items list: asks for the types, shows the change list
// for the estimate SELESTNO, and applies it on Enter (Esc writes nothing).
void REPRICE(Kostra& k);

}  // namespace kostra
