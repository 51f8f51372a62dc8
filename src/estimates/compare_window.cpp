#include "estimates/compare_window.h"

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/database.h"
#include "data/history_moments.h"
#include "data/kept_buffer.h"
#include "data/os_file.h"
#include "estimates/change_list.h"
#include "estimates/estimate_compare.h"
#include "estimates/estimate_names.h"
#include "run/one_moment.h"
#include "screen/field_editor.h"
#include "screen/menu_loop.h"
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
    if (row.size() > RowWidth) row.resize(RowWidth);
    list.lines.push_back(row);
  }
  confirmChanges(k, std::move(list));
}

// Another estimate, picked from the names; false when none was picked.
bool compareWithOther(Kostra& k, const StringValue& current) {
  const bool picked = chooseOtherEstimate(k);
  StringVar other{5};
  other = k.SELESTNO;
  k.SELESTNO = current;
  if (!picked) return false;
  if (const std::optional<EstimateVersion> before = versionInFiles(k, other.text()))
    showComparison(k, current, *before, other.text());
  return true;
}

// Why the history cannot be read now, or nothing.
std::string historyProblem(HistorySource& history) {
  const int rc = history.error();
  std::string name = history.name();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (rc == 0 || rc == ENOENT) return {};
  if (history.settling() && rc != EILSEQ) return name + " CANNOT BE BROUGHT UP TO DATE: " + osErrorText(rc);
  if (rc == EILSEQ) return name + " IS DAMAGED AFTER " + std::to_string(changeCount(history.entries())) + " CHANGES";
  if (rc == ENOTSUP) return "THE SERVER KEEPS NO HISTORY YET: KOSTRA DB INIT MAKES IT";
  return "CANNOT READ " + name + ": " + osErrorText(rc);
}

// The history kept with the files: the folder's, brought up to date as its
// writer does, or the one the server keeps (read in the moment in hand).
std::unique_ptr<HistorySource> historyOf(Kostra& k) {
  if (k.database) return std::make_unique<ServerHistory>(*k.database);
  return std::make_unique<WritersHistory>(k.history, k.folder);
}

// The estimate `number` as it was at the time typed, from the history as
// kostra compare --as-of reads it; why not, in `why`.
std::optional<EstimateVersion> versionAtTime(Kostra& k, const std::string& number, const std::string& typed,
                                             std::string& when, std::string& why) {
  const std::optional<int64_t> asOf = parseTime(trimRight(typed));
  if (!asOf) {
    why = "NO TIME: " + toUpperPc(TimeForms);
    return std::nullopt;
  }
  // On a database the history and the records it is applied to are one snapshot.
  ReadingOneMoment moment(k);
  const std::unique_ptr<HistorySource> history = historyOf(k);
  why = historyProblem(*history);
  if (!why.empty()) return std::nullopt;
  when = timeText(*asOf);
  std::optional<EstimateVersion> before = versionAsOf(k, history->entries(), number, *asOf);
  if (!k.errors.ok()) {
    why = "CANNOT BE READ: " + k.errors.text;
    k.errors.clear();
    return std::nullopt;
  }
  if (!before) why = "ESTIMATE " + std::string(trimRight(number)) + " HAD NO NAME RECORD AT " + when;
  return before;
}

// The estimate itself as it was at a time typed: what kostra compare --as-of
// gives. Until the time gives a version it says why; false when Esc left.
bool compareAsOf(Kostra& k, const StringValue& current) {
  // Wider than any time, so that a character typed past one is kept and
  // refused with the text rather than written over its last character.
  StringVar typed{40}, message{62};
  std::optional<EstimateVersion> before;
  std::string when;
  {
    Window w(k.ui, WindowSpec{7, 66}.colour(Black, Cyan).frame(Frame::Double),
             {text(2, 3, "ESTIMATE " + std::string(trimRight(current.text())) + " AS IT WAS AT").colour(White, Cyan),
              separator(3, Frame::Double),
              text(4, 3, "Time"),
              text(5, 9, "YYYY-MM-DD [HH:MM[:SS]], local time"),
              display(6, 3, message).colour(Yellow, Cyan),
              entry(4, 9, typed).leftJustify()});
    w.setMessageLine(message);
    for (;;) {
      k.ui.standardAlerts();
      k.ui.alert(key::Esc);
      w.step();
      if (w.lastKey() == key::Esc || w.lastKey() == key::CtrlEsc) return false;
      std::string why;
      before = versionAtTime(k, current.text(), typed.text(), when, why);
      if (before) break;
      message = why;
      w.beep();
      w.displayAll();
      w.goTo(1);
    }
  }
  showComparison(k, current, *before, std::string(trimRight(current.text())) + " AS OF " + when);
  return true;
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
  // One comparison, then back to the items; Esc from the picker or the time, back to the choice.
  runMenu(w, [&](int n) {
    if (n == 1) return !compareWithOther(k, current);
    if (n == 2) return !compareAsOf(k, current);
    return true;
  });
  k.SELESTNO = current;
  k.ui.lastKey = opening;
}

}  // namespace kostra
