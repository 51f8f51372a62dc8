#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/procedures/estimate_totals.h"
#include "run/kostra.h"

// Alternates: estimates priced as additive or deductive alternates of a base
// estimate. Each alternate is an ordinary estimate; a link of the alternates
// file ties it to its base with a number, ADD or DEDUCT and a title, so the
// bid summary can give the base bid, each alternate and the base with every
// additive alternate. Numbers and titles are PC characters as stored.

namespace kostra {

struct Alternate {
  std::string base;      // the base's estimate number, blank-padded as stored
  std::string estimate;  // the alternate's own estimate number
  int number = 0;        // ADD ALT 1, DEDUCT ALT 2 ...
  bool adds = true;      // adds to the base bid (ADD), or deducts from it (DEDUCT)
  std::string title;

  // "ADD ALT 1", "DEDUCT ALT 2".
  std::string label() const;
};

// The stored letter of each kind.
inline constexpr char AddsLetter = 'A', DeductsLetter = 'D';

// The link in the alternates file's buffer.
Alternate alternateInBuffer(const AlternateFile& f);

// The alternates of `base` in number order.
std::vector<Alternate> alternatesOf(DataFiles& files, std::string_view base);
// The link that makes `estimate` an alternate, if there is one.
std::optional<Alternate> alternateFor(DataFiles& files, std::string_view estimate);

struct AlternateOutcome {
  bool done = false;
  std::string message;  // what was done, or why not (for the user, PC characters)
};

// Why `a` cannot be linked: a form's short word (at most 30 characters) and
// a tool's sentence; none when it can. Reads the alternates file, whose
// buffer and current record it leaves changed.
struct LinkRefusal {
  std::string shortText;
  std::string text;
};
std::optional<LinkRefusal> linkRefusal(DataFiles& files, const Alternate& a);

// Links `a.estimate` to `a.base` as its alternate a.number. The base must be
// an estimate with a names record; an alternate without one is made as a new
// estimate from the base's burdens (its name from the title), in the same
// all-or-nothing step as the link. Refused when the alternate is the base,
// is an alternate already (of any base), or when either would nest: a base
// that is itself an alternate, an alternate that has alternates of its own;
// and when the base has an alternate of that number.
AlternateOutcome linkAlternate(DataFiles& files, const Alternate& a);
// Removes the link of `estimate` as an alternate of `base`; the estimate stays.
AlternateOutcome unlinkAlternate(DataFiles& files, std::string_view base, std::string_view estimate);
// Inside a step that deletes the estimate `number`: removes every link that
// names it, as base or as alternate. Errors are left in the error state.
void removeLinksOf(DataFiles& files, const StringValue& number);

// The bid summary of a base: its totals, each alternate's, and the base bid
// with every additive alternate. None when the base has no names record.
struct BidSummary {
  EstimateTotals base;
  struct Line {
    Alternate alternate;
    std::optional<EstimateTotals> totals;  // none when its estimate has no names record
  };
  std::vector<Line> alternates;
  double withAllAdditive = 0;  // the base's bid plus the bid of every ADD alternate
};
std::optional<BidSummary> bidSummary(DataFiles& files, std::string_view base);

// F4 on the estimate names list: the alternates of the estimate in the names
// buffer, to link, change and unlink, with their figures. An estimate that is
// an alternate itself has none: said under the list until the next key.
void ALTERNATES(Kostra& k);

}  // namespace kostra
