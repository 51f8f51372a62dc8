/*
 * Shows what a crew's production does to the quantities and cost of an item's owned lines, and
 * writes them once accepted. The window for one item works its plan out again on every pass of its
 * loop, so the figures follow the fields, and writes when the last point is reached. The other
 * entry point plans one crew for the items of a chosen estimate and asks for confirmation through
 * a change list. Both take plans from the crew functions, write through applyCrewPlans and share
 * the row and cost formatting here.
 */
#include "estimates/production_window.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "estimates/change_list.h"
#include "estimates/crews.h"
#include "estimates/estimate_names.h"
#include "format/print_pattern.h"
#include "screen/stop_box.h"
#include "screen/window.h"

namespace kostra {

namespace {

constexpr int RowWidth = 74, SummaryRows = 3, SummaryTop = 10, LineRows = 6, LinesTop = 15;
constexpr const char* QuantityPattern = "-####0.000000";
constexpr const char* CostPattern = "-##########0.00";

// Positions among the window's enterable and invisible elements, as run() adds them; units and
// hours a shift are 3 and 4.
enum : int { FirstPoint = 1, CrewField = 2, LinesField = 5, LastPoint = 6 };

std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Text cut into rows of `width` at the blanks.
std::vector<std::string> wrapped(const std::string& s, size_t width) {
  std::vector<std::string> rows;
  std::string row;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find(' ', at);
    if (end == std::string::npos) end = s.size();
    const std::string word = s.substr(at, end - at);
    // The 1 is the blank before the word. With width 5, "AB CD EF" gives "AB CD" (2+1+2 is not
    // over 5) and then "EF". A word longer than the width gets a row of its own, uncut.
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      rows.push_back(row);
      row.clear();
    }
    row += (row.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

// The line quantities are per unit of the item, so the change is multiplied by the item's
// quantity. For 100 units, a line going from 0.08 to 0.10 at an amount of 50 costs 100 * 0.02 * 50
// = 100 more.
double costChange(const CrewPlan& p, const CrewLine& l) { return p.itemQuantity * (l.newQuantity - l.oldQuantity) * l.amount; }

std::string lineRow(const CrewPlan& p, const CrewLine& l) {
  return padded(l.item, 4) + "  " + formatNumber(l.order, "##0") + "  " + padded(l.master, 6) + "  " +
         padded(l.type, 1) + "  " + formatNumber(l.oldQuantity, QuantityPattern) + "  " +
         formatNumber(l.newQuantity, QuantityPattern) + "  " + formatNumber(costChange(p, l), CostPattern);
}

const char* const LineHeading = "Item  Ord  Master  T   Old Quantity   New Quantity     Cost change";

// A figure without the blanks its pattern pads it with.
std::string trimmedFigure(double v) {
  const std::string s = formatNumber(v, CostPattern);
  // For a string of blanks the search returns npos, which substr would throw on; min turns it into
  // the size and the result is empty.
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

std::string costRow(double before, double after) {
  // The plus is added by hand for a rise or no change; a fall brings its own minus from the
  // pattern. 1200 to 1500 ends in (+300.00).
  return "OWNED LINES BEFORE BURDENS: " + trimmedFigure(before) + " -> " + trimmedFigure(after) + " (" +
         (after >= before ? "+" : "") + trimmedFigure(after - before) + ")";
}

// A refusal the user can act on (a line changed meanwhile, another user
// holding the estimate) is said where they are; a failing file, in the stop box.
// A read-only folder refuses on the message line, as every write there.
bool sayable(const Kostra& k) {
  return k.errors.ok() || k.errors.code == err::InUse || k.errors.code == err::ReadOnly;
}

// The item's production window, its figures kept in step with what is typed.
class ProductionWindow {
 public:
  // The fields start from what is stored for this item. Without it the crew stays blank, so the
  // first pass asks for one, and a shift starts at 8 hours.
  explicit ProductionWindow(Kostra& k) : k_(k) {
    estimateNo_ = k.SELESTNO.text();
    item_ = k.EST.ESTITM.text();
    if (std::optional<ProductionAsked> stored = storedProduction(k, estimateNo_, item_)) {
      crew_ = stored->crew;
      perShift_ = stored->perShift;
      hours_ = stored->hours;
      lines_ = stored->lines;
    } else {
      hours_ = 8;
    }
    k.errors.clear();
  }

  void run() {
    std::vector<Element> e{
        text(2, 3, "PRODUCTION  No."),
        text(2, 19, estimateNo_),
        text(2, 26, "Item"),
        text(2, 31, item_),
        display(2, 37, itemText_),
        display(3, 3, message_).colour(Yellow, Cyan),
        separator(4, Frame::Double),
        text(5, 3, "Crew"),
        text(6, 3, "Units a shift"),
        text(7, 3, "Hours a shift"),
        text(8, 3, "Lines"),
        text(8, 59, "blank: the members'"),
        separator(9, Frame::Single),
        separator(13, Frame::Single),
        text(14, 3, LineHeading),
        separator(21, Frame::Single),
        display(22, 3, costs_),
        text(23, 3, "Enter on Lines writes the quantities   Esc goes back   F12 leaves"),
    };
    for (int i = 0; i < SummaryRows; ++i) {
      summary_[static_cast<size_t>(i)] = std::make_unique<StringVar>(RowWidth);
      e.push_back(display(SummaryTop + i, 3, *summary_[static_cast<size_t>(i)]).colour(White, Cyan));
    }
    for (int i = 0; i < LineRows; ++i) {
      rows_[static_cast<size_t>(i)] = std::make_unique<StringVar>(RowWidth);
      e.push_back(display(LinesTop + i, 3, *rows_[static_cast<size_t>(i)]));
    }
    e.push_back(invisible());                                            // 1 first point
    e.push_back(entry(5, 18, crew_).upper().leftJustify().selectOnArrival());              // 2
    e.push_back(entry(6, 18, perShift_, "#####0.0000").insert());        // 3
    e.push_back(entry(7, 18, hours_, "#0.00").insert());                 // 4
    e.push_back(entry(8, 18, lines_).selectOnArrival());                                   // 5
    e.push_back(invisible());                                            // 6 last point: writes

    Window w(k_.ui, WindowSpec{24, 78}.colour(Black, Cyan).frame(Frame::Double).help(HelpTopic::Production), std::move(e));
    w.setMessageLine(message_);
    for (;;) {
      // Worked out before the display, so the screen shows the plan for the values taken in the
      // step before.
      workOut();
      w.displayAll();
      w.step();
      const KeyCode key = w.lastKey();
      if (key == key::CtrlEsc) return;
      if (key == key::CtrlEnter) {
        w.takeAll();
        w.goToCurrent();
        w.runThrough();
        continue;
      }
      const int n = w.completedField();
      // Esc leaves only from the first point; Ctrl+Esc, tested above, leaves from anywhere.
      if (n == FirstPoint && key == key::Esc) return;
      if (n != LastPoint) continue;
      // The step just made may have taken a new value, so the plan from the top of the loop can be
      // out of date. What is written must match the fields as they stand now.
      workOut();
      if (!plan_ || !plan_->refusal.empty()) {
        w.beep();
        // The cursor goes to Lines when the refusal text begins with "LINE", otherwise to the
        // crew. Rewording the planner's refusals therefore changes where the user lands.
        w.goTo(plan_ && plan_->refusal.starts_with("LINE") ? LinesField : CrewField);
        continue;
      }
      std::string why;
      if (applyCrewPlans(k_, {*plan_}, why)) return;
      if (!sayable(k_)) {
        showStopBox(k_.ui, why);
        return;
      }
      k_.errors.clear();
      refusal_ = why;  // stays until the fields change
      w.beep();
      w.goTo(CrewField);
    }
  }

 private:
  // The plan for what the fields now hold, shown.
  void workOut() {
    // Taking the text out of refusal_ makes it last for one pass. It is put back over the message
    // afterwards, because workOutPlan sets a message of its own.
    const std::string refused = std::exchange(refusal_, std::string());
    workOutPlan();
    if (!refused.empty()) message_ = refused;
  }
  void workOutPlan() {
    // Emptied first, because the early returns below would otherwise leave the figures of the
    // previous plan on the screen.
    plan_.reset();
    for (auto& r : summary_) *r = std::string();
    for (auto& r : rows_) *r = std::string();
    costs_ = std::string();
    if (crew_.trimmed().empty()) {
      message_ = "TYPE THE CREW";
      return;
    }
    plan_ = planCrew(k_, estimateNo_, item_, {crew_.text(), perShift_.number(), hours_.number(), lines_.text()});
    if (!plan_) {
      message_ = k_.errors.text;
      k_.errors.clear();
      return;
    }
    const CrewPlan& p = *plan_;
    if (!p.refusal.empty()) {
      message_ = p.refusal;
      return;
    }
    itemText_ = formatNumber(p.itemQuantity, "-#########0.00") + " " + p.itemUnit;
    message_ = p.writesAnything() ? "" : "EVERY OWNED LINE HAS THIS QUANTITY";
    const std::vector<std::string> said = wrapped(p.summary(), RowWidth);
    for (size_t i = 0; i < said.size() && i < summary_.size(); ++i) *summary_[i] = said[i];
    std::vector<std::string> rows;
    for (const CrewLine& l : p.lines) rows.push_back(lineRow(p, l));
    for (const CrewNote& n : p.notes) rows.push_back(padded(n.master, 6) + "  " + n.text());
    // What does not fit is counted on the last row rather than left unsaid.
    if (rows.size() > rows_.size()) {
      // The added 1 is the row given up to the notice itself. With 9 rows for 6 places, 5 are kept
      // and the last says that 4 more are not shown.
      const size_t more = rows.size() - rows_.size() + 1;
      rows.resize(rows_.size() - 1);
      rows.push_back("AND " + std::to_string(more) + " MORE ROWS NOT SHOWN: THE COSTS BELOW COUNT EVERY OWNED LINE");
    }
    for (size_t i = 0; i < rows.size() && i < rows_.size(); ++i) *rows_[i] = rows[i];
    costs_ = costRow(p.costBefore, p.costAfter);
  }

  Kostra& k_;
  std::string estimateNo_, item_;
  StringVar crew_{6}, lines_{40}, message_{RowWidth}, itemText_{30}, costs_{RowWidth};
  RealVar perShift_, hours_;
  std::array<std::unique_ptr<StringVar>, SummaryRows> summary_;
  std::array<std::unique_ptr<StringVar>, LineRows> rows_;
  std::optional<CrewPlan> plan_;
  std::string refusal_;  // why the last write was refused, for the next pass
};

}  // namespace

// The key that opened the window is put back, so the caller does not find the Esc or Ctrl+Esc that
// closed it in lastKey.
void PRODUCTION(Kostra& k) {
  const KeyCode opening = k.ui.lastKey;
  ProductionWindow(k).run();
  k.ui.lastKey = opening;
}

// Builds one list for the whole estimate and writes its plans in a single call after confirmation.
// Nothing is planned when no estimate is chosen, and lastKey is restored on every path.
void APPLYCREW(Kostra& k, const StringValue& crew) {
  const KeyCode opening = k.ui.lastKey;
  if (chooseEstimate(k)) {
    const std::optional<std::vector<CrewPlan>> plans = planCrewForItems(k, k.SELESTNO.text(), crew.text());
    if (!plans) {
      showStopBox(k.ui, k.errors.text);
    } else {
      ChangeListSpec list{.header = {text(2, 3, "CREW"), text(2, 8, crew.text()), text(2, 16, "No."),
                                     text(2, 20, k.SELESTNO.text()), text(2, 27, k.BNM.NAMDSC.text())},
                          .heading = LineHeading,
                          .help = "Enter writes the new quantities   Esc writes nothing   PgUp PgDn scroll"};
      double before = 0, after = 0;
      bool refused = false, writes = false;
      for (const CrewPlan& p : *plans) {
        // A refused item shows its reason and adds nothing to the totals, yet it blocks the write
        // for the other items too.
        if (!p.refusal.empty()) {
          list.lines.push_back(padded(p.item, 4) + "  " + p.refusal);
          refused = true;
          continue;
        }
        // Only lines that change are listed, while the totals below take in the plan's unchanged
        // owned lines as well.
        writes = writes || p.writesAnything();
        for (const CrewLine& l : p.lines)
          if (l.changes()) list.lines.push_back(lineRow(p, l));
        for (const CrewNote& n : p.notes)
          list.lines.push_back(padded(p.item, 4) + "       " + padded(n.master, 6) + "  " + n.text());
        before += p.costBefore;
        after += p.costAfter;
      }
      if (plans->empty()) list.lines.push_back("NO ITEM OF THIS ESTIMATE IS PRODUCED BY THIS CREW (F8 IN ITS ITEMS)");
      else if (refused) list.lines.push_back("AN ITEM ABOVE CANNOT TAKE THE CREW: NOTHING CAN BE WRITTEN");
      else if (!writes) list.lines.push_back("EVERY OWNED LINE HAS THE CREW'S QUANTITY ALREADY");
      list.totals = costRow(before, after);
      // False when a single item was refused, even if others have new quantities.
      list.anyChange = writes && !refused;
      if (confirmChanges(k, std::move(list))) {
        std::string why;
        if (!applyCrewPlans(k, *plans, why)) {
          if (!sayable(k)) {
            showStopBox(k.ui, why);
          } else {
            k.errors.clear();
            // Cutting to the screen width keeps the starting column at 1 or more. On 80 columns a
            // text of 30 starts at (80 - 30) / 2 + 1 = 26.
            const std::string said = why.substr(0, ScreenBuffer::Cols);
            k.ui.beep();
            k.ui.showUntilNextKey(25, (ScreenBuffer::Cols - static_cast<int>(said.size())) / 2 + 1, said,
                                  attr(Yellow, Black));
          }
        }
      }
    }
  }
  k.ui.lastKey = opening;
}

}  // namespace kostra
