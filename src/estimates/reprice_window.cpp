#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimates/estimate_hold.h"
#include "estimates/reprice.h"
#include "format/print_pattern.h"
#include "screen/stop_box.h"
#include "screen/window.h"

namespace kostra {

namespace {

constexpr const char* AmountPattern = "######0.0000";
constexpr const char* ChangePattern = "-#########0.00";
constexpr const char* TotalPattern = "-##########0.00";
constexpr int ListRows = 14, ListTop = 6, RowWidth = 74;

// The types asked for: some of B E L M O S, blanks ignored; empty when the
// text holds no letter or another one.
std::string chosenTypes(const std::string& typed) {
  std::string types;
  for (char c : typed) {
    if (c == ' ') continue;
    if (RepriceTypes.find(c) == std::string_view::npos) return {};
    if (types.find(c) == std::string::npos) types += c;
  }
  return types;
}

// Asks for the types; none when the user leaves with Esc or Ctrl+Esc.
std::optional<std::string> askTypes(Kostra& k) {
  StringVar typed{6};
  typed = std::string(RepriceTypes);
  Window w(k.ui, WindowSpec{7, 46}.colour(Black, Cyan).frame(Frame::Double),
           {text(2, 10, "REPRICE FROM THE MASTER FILE").colour(White, Cyan),
            separator(3, Frame::Double),
            text(4, 3, "Types"),
            text(4, 18, "some of B E L M O S"),
            text(6, 3, "Enter shows the changes first; Esc leaves"),
            entry(4, 10, typed).upper().leftJustify()});  // 1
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

std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// One row of the change list as the window shows it.
std::string rowOf(const RepriceLine& l) {
  std::string r = padded(l.item, 4) + "  " + formatNumber(l.order, "##0") + "  " + padded(l.master, 6) + "  " +
                  padded(l.type, 1) + "  " + formatNumber(l.oldAmount, AmountPattern) + "  ";
  if (l.masterMissing) return r + "MASTER MISSING";
  return r + formatNumber(l.newAmount, AmountPattern) + "  " + formatNumber(l.extensionChange, ChangePattern);
}

std::string totalRow(const char* label, double before, double after) {
  return padded(label, 14) + formatNumber(before, TotalPattern) + " " + formatNumber(after, TotalPattern) + " " +
         formatNumber(after - before, TotalPattern);
}

// The change list, scrolled with the cursor keys; true when the user takes it
// with Enter.
// `changedSinceShown`: the list was worked out again, as another user changed
// a price or the estimate since the last one was shown.
bool confirmPlan(Kostra& k, const std::optional<RepricePlan>& plan, const std::string& types, bool changedSinceShown) {
  std::array<std::unique_ptr<StringVar>, ListRows> rows;
  StringVar totals{RowWidth}, bids{RowWidth}, help{RowWidth};
  std::vector<Element> e{
      text(2, 3, "REPRICE No."),
      text(2, 15, plan ? plan->estimateNo : k.SELESTNO.text()),
      text(2, 22, plan ? plan->name : std::string()),
      text(2, 62, "TYPES " + types).colour(White, Cyan),
      separator(3, Frame::Double),
      text(4, 3, "Item  Ord  Master  T    Old Amount    New Amount     Ext. Change"),
      separator(5, Frame::Single),
      separator(20, Frame::Single),
      text(21, 26, "BEFORE"),
      text(21, 43, "AFTER"),
      text(21, 58, "CHANGE"),
      display(22, 3, totals),
      display(23, 3, bids),
      display(24, 3, help),
  };
  for (int i = 0; i < ListRows; ++i) {
    rows[static_cast<size_t>(i)] = std::make_unique<StringVar>(RowWidth);
    e.push_back(display(ListTop + i, 3, *rows[static_cast<size_t>(i)]));
  }
  e.push_back(confirmation());  // 1

  std::vector<std::string> lines;
  bool anyChange = false;
  if (!plan) {
    lines.push_back("THIS ESTIMATE HAS NO NAME RECORD: NO RATES, NOTHING TO REPRICE");
  } else {
    for (const RepriceLine& l : plan->lines) lines.push_back(rowOf(l));
    anyChange = plan->changed() > 0;
    if (lines.empty()) lines.push_back("EVERY LINE OF THESE TYPES HAS ITS MASTER'S AMOUNT");
    totals = totalRow("TOTAL COST", plan->costBefore, plan->costAfter);
    if (plan->bidAfter != plan->bidBefore) bids = totalRow("TOTAL BID", plan->bidBefore, plan->bidAfter);
  }
  help = anyChange ? "Enter writes the new amounts   Esc writes nothing   PgUp PgDn scroll"
                   : "Nothing to write: any key closes";
  if (changedSinceShown)
    help = anyChange ? "PRICES CHANGED, THE LIST IS NEW   Enter writes it   Esc writes nothing"
                     : "PRICES CHANGED, NOTHING TO WRITE NOW: any key closes";

  Window w(k.ui, WindowSpec{25, 78}.colour(Black, Cyan).frame(Frame::Double), std::move(e));
  w.hideCursor();
  const int last = std::max(0, static_cast<int>(lines.size()) - ListRows);
  int top = 0;
  for (;;) {
    for (int i = 0; i < ListRows; ++i) {
      const size_t at = static_cast<size_t>(top + i);
      *rows[static_cast<size_t>(i)] = at < lines.size() ? lines[at] : std::string();
    }
    w.goTo(1);
    w.step();
    const KeyCode key = w.lastKey();
    if (!anyChange) return false;
    switch (key) {
      case key::Enter: case key::CtrlEnter: return true;
      case key::Esc: case key::CtrlEsc: return false;
      case key::Down: top = std::min(top + 1, last); break;
      case key::Up: top = std::max(top - 1, 0); break;
      case key::PgDn: top = std::min(top + ListRows, last); break;
      case key::PgUp: top = std::max(top - ListRows, 0); break;
      case key::CtrlPgDn: top = last; break;
      case key::CtrlPgUp: top = 0; break;
      default: w.beep(); break;
    }
  }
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
      if (applyReprice(k, *plan)) break;
      if (!k.errors.ok()) {
        showStopBox(k.ui, k.errors.text);
        break;
      }
    }
  }
  k.ui.lastKey = opening;
}

}  // namespace kostra
