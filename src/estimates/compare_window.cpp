#include "estimates/compare_window.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "data/history_moments.h"
#include "data/kept_buffer.h"
#include "data/os_file.h"
#include "estimates/change_list.h"
#include "estimates/estimate_compare.h"
#include "estimates/estimate_names.h"
#include "screen/menu_loop.h"
#include "screen/stop_box.h"
#include "screen/window.h"

namespace kostra {
namespace {

// The comparison of the estimate `current` as it is now with `before`,
// named `with` in the window's title row.
void showComparison(Kostra& k, const StringValue& current, const EstimateVersion& before, const std::string& with) {
  const std::optional<EstimateVersion> after = versionInFiles(k, current.text());
  if (!after) return;
  const Comparison c = compareVersions(k, before, *after);
  ChangeListSpec list{.header = {text(2, 3, "No."), text(2, 7, current.text()), text(2, 14, "COMPARED WITH"),
                                 text(2, 28, with), text(2, 62, "WHAT CHANGED").colour(White, Cyan)},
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

// Another estimate, picked from the names.
void compareWithOther(Kostra& k, const StringValue& current) {
  if (!chooseOtherEstimate(k)) return;
  StringVar other{5};
  other = k.SELESTNO;
  k.SELESTNO = current;
  if (const std::optional<EstimateVersion> before = versionInFiles(k, other.text()))
    showComparison(k, current, *before, other.text());
}

// The time typed, as the history's moments read it; none after Esc.
std::optional<int64_t> askTime(Kostra& k) {
  StringVar typed{19}, message{40};
  Window w(k.ui, WindowSpec{7, 44}.colour(Black, Cyan).frame(Frame::Double),
           {text(2, 6, "THE ESTIMATE AS IT WAS AT").colour(White, Cyan),
            separator(3, Frame::Double),
            text(4, 3, "Time"),
            text(5, 3, "YYYY-MM-DD [HH:MM[:SS]], local time"),
            display(6, 3, message).colour(Yellow, Cyan),
            entry(4, 9, typed).leftJustify()});
  w.setMessageLine(message);
  for (;;) {
    k.ui.standardAlerts();
    k.ui.alert(key::Esc);
    w.step();
    if (w.lastKey() == key::Esc || w.lastKey() == key::CtrlEsc) return std::nullopt;
    if (const std::optional<int64_t> t = parseTime(trimRight(typed.text()))) return t;
    message = "NO TIME: YYYY-MM-DD, THEN HH:MM[:SS]";
    w.beep();
    w.displayAll();
    w.goTo(1);
  }
}

// Why the folder's history cannot be read now, or nothing.
std::string historyProblem(const HistoryRead& r, const std::vector<HistoryEntry>& entries) {
  const std::string name = History::FileName;
  if (r.settleError == EILSEQ && !r.readError) return name + " IS DAMAGED";
  if (r.settleError) return name + " CANNOT BE BROUGHT UP TO DATE: " + osErrorText(r.settleError);
  if (r.readError == EILSEQ) return name + " IS DAMAGED AFTER " + std::to_string(changeCount(entries)) + " CHANGES";
  if (r.readError && r.readError != ENOENT) return "CANNOT READ " + name + ": " + osErrorText(r.readError);
  return {};
}

// The estimate itself as it was at a time, from the folder's history: what
// kostra compare --as-of gives.
void compareAsOf(Kostra& k, const StringValue& current) {
  if (k.BNM.database()) {
    showStopBox(k.ui, "THE HISTORY IS THE FOLDER'S: A TIME IS COMPARED IN THE FOLDER (KOSTRA COMPARE --AS-OF)");
    return;
  }
  const std::optional<int64_t> asOf = askTime(k);
  if (!asOf) return;
  std::vector<HistoryEntry> entries;
  const HistoryRead read = readHistoryNow(k.history, k.folder, entries);
  if (const std::string why = historyProblem(read, entries); !why.empty()) {
    showStopBox(k.ui, why);
    return;
  }
  const std::string when = timeText(*asOf);
  const std::optional<EstimateVersion> before = versionAsOf(k, entries, current.text(), *asOf);
  if (!k.errors.ok()) {
    showStopBox(k.ui, "THE ESTIMATE AS OF " + when + " CANNOT BE READ: " + k.errors.text);
    k.errors.clear();
    return;
  }
  if (!before) {
    showStopBox(k.ui, "ESTIMATE " + std::string(trimRight(current.text())) + " HAD NO NAME RECORD AT " + when);
    return;
  }
  showComparison(k, current, *before, std::string(trimRight(current.text())) + " AS OF " + when);
}

}  // namespace

void COMPAREEST(Kostra& k) {
  const KeyCode opening = k.ui.lastKey;
  const KeptBuffer keptName(k.BNM), keptItem(k.EST);
  StringVar current{5}, choice{32};
  current = k.SELESTNO;
  Window w(k.ui, WindowSpec{8, 40}.colour(Black, Cyan).frame(Frame::Double).help(HelpTopic::Menu),
           {text(2, 14, "COMPARE WITH").colour(White, Cyan),
            separator(3, Frame::Double),
            fillArea(4, 3, 2, 36, Black, LightGrey),
            separator(6, Frame::Single),
            text(7, 5, "Select a choice and press Enter"),
            invisible(),
            invisible(),
            menu(choice, {{4, 5, "1 Another estimate"}, {5, 5, "2 This estimate at a time"}})
                .required()
                .highlight(LightGrey, Black)});
  w.hideCursor();
  // One comparison, then back to the items.
  runMenu(w, [&](int n) {
    if (n == 1) compareWithOther(k, current);
    if (n == 2) compareAsOf(k, current);
    return false;
  });
  k.SELESTNO = current;
  k.ui.lastKey = opening;
}

}  // namespace kostra
