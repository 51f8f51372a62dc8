#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimates/change_list.h"
#include "estimates/estimate_hold.h"
#include "estimates/reprice.h"
#include "format/print_pattern.h"
#include "run/cost_types.h"
#include "screen/stop_box.h"
#include "screen/window.h"

namespace kostra {

namespace {

constexpr const char* AmountPattern = "######0.0000";
constexpr const char* ChangePattern = "-#########0.00";
constexpr const char* TotalPattern = "-##########0.00";

// The types asked for: some of the line types' letters, blanks ignored; empty
// when the text holds no letter or another one.
std::string chosenTypes(const std::string& typed) {
  std::string types;
  for (char c : typed) {
    if (c == ' ') continue;
    if (repriceTypes().find(c) == std::string::npos) return {};
    if (types.find(c) == std::string::npos) types += c;
  }
  return types;
}

// Asks for the types; none when the user leaves with Esc or Ctrl+Esc.
std::optional<std::string> askTypes(Kostra& k) {
  StringVar typed{6};
  typed = defaultRepriceTypes();
  Window w(k.ui, WindowSpec{7, 46}.colour(Black, Cyan).frame(Frame::Double).help(HelpTopic::RepriceTypes),
           {text(2, 10, "REPRICE FROM THE MASTER FILE").colour(White, Cyan),
            separator(3, Frame::Double),
            text(4, 3, "Types"),
            text(4, 18, "some of " + spacedLetters(repriceTypes())),
            text(6, 3, "Enter shows the changes first; Esc leaves"),
            entry(4, 10, typed).upper().leftJustify().selectOnArrival()});  // 1
  for (;;) {
    w.step();
    const KeyCode last = w.lastKey();
    if (last == key::Esc || last == key::CtrlEsc) return std::nullopt;
    const std::string types = chosenTypes(typed.text());
    if (!types.empty()) return types;
    w.beep();
    w.goTo(1);
  }
}

std::string upperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Cuts as well as fills: a text longer than width loses its end, so the columns after it stay in
// place.
std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// One row of the change list as the window shows it.
std::string rowOf(const RepriceLine& l) {
  std::string r = padded(l.item, 4) + "  " + formatNumber(l.order, "##0") + "  " + padded(l.master, 6) + "  " +
                  padded(l.type, 1) + "  " + formatNumber(l.oldAmount, AmountPattern) + "  ";
  // Without a master there is no new amount, so the row ends here instead of showing a price of 0.
  if (l.masterMissing) return r + "MASTER MISSING";
  return r + formatNumber(l.newAmount, AmountPattern) + "  " + formatNumber(l.extensionChange, ChangePattern);
}

std::string totalRow(const char* label, double before, double after) {
  return padded(label, 14) + formatNumber(before, TotalPattern) + " " + formatNumber(after, TotalPattern) + " " +
         formatNumber(after - before, TotalPattern);
}

// The change list of the plan; true when the user takes it with Enter.
// `changedSinceShown`: the list was worked out again, as another user changed
// a price or the estimate since the last one was shown.
bool confirmPlan(Kostra& k, const std::optional<RepricePlan>& plan, const std::string& types, bool changedSinceShown) {
  ChangeListSpec list{
      .header = {text(2, 3, "REPRICE No."),
                 text(2, 15, plan ? plan->estimateNo : k.SELESTNO.text()),
                 text(2, 22, plan ? plan->name : std::string()),
                 text(2, 62, "TYPES " + types).colour(White, Cyan)},
      .heading = "Item  Ord  Master  T    Old Amount    New Amount     Ext. Change",
      .totalsLabels = {text(21, 26, "BEFORE"), text(21, 43, "AFTER"), text(21, 58, "CHANGE")},
      .help = "Enter writes the new amounts   Esc writes nothing   PgUp PgDn scroll"};
  if (!plan) {
    list.lines.push_back("THIS ESTIMATE HAS NO NAME RECORD: NO RATES, NOTHING TO REPRICE");
  } else {
    if (repricesBids(types)) list.lines.push_back("TYPE " + std::string(1, BidLetter) + ": " + upperCase(BidPricesReplaced));
    for (const RepriceLine& l : plan->lines) list.lines.push_back(rowOf(l));
    list.anyChange = plan->changed() > 0;
    if (plan->lines.empty()) list.lines.push_back("EVERY LINE OF THESE TYPES HAS ITS MASTER'S AMOUNT");
    list.totals = totalRow("TOTAL COST", plan->costBefore, plan->costAfter);
    if (plan->bidAfter != plan->bidBefore) list.moreTotals = totalRow("TOTAL BID", plan->bidBefore, plan->bidAfter);
  }
  if (changedSinceShown) {
    list.help = "PRICES CHANGED, THE LIST IS NEW   Enter writes it   Esc writes nothing";
    list.nothingHelp = "PRICES CHANGED, NOTHING TO WRITE NOW: any key closes";
  }
  return confirmChanges(k, std::move(list));
}

}  // namespace

void REPRICE(Kostra& k) {
  if (refusedAsReadOnly(k)) return;
  const KeyCode opening = k.ui.lastKey;
  if (const std::optional<std::string> types = askTypes(k)) {
    // Enter writes the list shown, or, when prices changed since it was
    // worked out, shows the list as it is now.
    for (bool again = false;; again = true) {
      const std::optional<RepricePlan> plan = planReprice(k, k.SELESTNO.text(), *types);
      if (!plan && !k.errors.ok() && k.errors.code != err::RecordNotFound) {
        showStopBox(k.ui, k.errors.text);
        break;
      }
      if (!confirmPlan(k, plan, *types, again)) break;
      if (applyReprice(k, *plan)) {
        k.ui.sayDone(std::to_string(plan->changed()) + (plan->changed() == 1 ? " LINE REPRICED" : " LINES REPRICED"));
        break;
      }
      if (!k.errors.ok()) {
        showStopBox(k.ui, k.errors.text);
        break;
      }
    }
  }
  k.ui.lastKey = opening;
}

}  // namespace kostra
