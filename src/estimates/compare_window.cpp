#include "estimates/compare_window.h"

#include <optional>
#include <string>

#include "data/kept_buffer.h"
#include "estimates/change_list.h"
#include "estimates/estimate_compare.h"
#include "estimates/estimate_names.h"

namespace kostra {

void COMPAREEST(Kostra& k) {
  const KeyCode opening = k.ui.lastKey;
  const KeptBuffer keptName(k.BNM), keptItem(k.EST);
  StringVar current{5};
  current = k.SELESTNO;
  const bool chosen = chooseOtherEstimate(k);
  StringVar other{5};
  other = k.SELESTNO;
  k.SELESTNO = current;
  if (chosen) {
    const std::optional<EstimateVersion> after = versionInFiles(k, current.text());
    const std::optional<EstimateVersion> before = versionInFiles(k, other.text());
    if (after && before) {
      const Comparison c = compareVersions(k, *before, *after);
      ChangeListSpec list{.header = {text(2, 3, "No."), text(2, 7, current.text()), text(2, 14, "COMPARED WITH"),
                                     text(2, 28, other.text()), text(2, 62, "WHAT CHANGED").colour(White, Cyan)},
                          .heading = "CHANGE   ITEM/ORD  WHAT",
                          // Something to show: the list scrolls, and Enter or Esc closes it.
                          .anyChange = !c.same(),
                          .help = "Nothing is written   Enter or Esc closes   PgUp PgDn scroll",
                          .nothingHelp = "Nothing is written: any key closes",
                          .topic = HelpTopic::Comparison};
      for (std::string row : comparisonRows(c)) {
        if (row.size() > 74) row.resize(74);
        list.lines.push_back(row);
      }
      confirmChanges(k, std::move(list));
    }
  }
  k.ui.lastKey = opening;
}

}  // namespace kostra
