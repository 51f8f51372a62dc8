/*
 * Lets the user type an owner, shows how each mark-up would have fared in that owner's past
 * lettings, and hands back the mark-up picked. A loop steps the window and then looks at the last
 * key and the completed field: finishing the owner field rebuilds the table, Enter on a filled row
 * ends the loop with that row's mark-up, and Esc ends it with none. The rows of table_ are the
 * state that ties this together: while they are empty nothing can be taken, and a message sends
 * the user back to the owner field.
 */
#include "estimates/win_history_window.h"

#include <array>
#include <vector>

#include "data/kept_buffer.h"
#include "estimates/bid_results.h"
#include "platform/cp437.h"
#include "screen/window.h"

namespace kostra {
namespace {

constexpr int Rows = 24, Cols = 78, TextWidth = 76;
// Eleven rows hold the whole of defaultMarkups(), 0 % to 20 % by 2 %, so the list needs no
// scrolling; a longer list would be cut off at the last row.
constexpr int TableRow = 7, TableRows = 11;
// The window's input fields.
constexpr int OwnerField = 1, TableBar = 2;

// Changes only a to z, so accented letters already turned into CP437 bytes pass through as they
// are.
std::string upperCase(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

class WinHistoryScreen {
 public:
  WinHistoryScreen(Kostra& k, const std::string& estimateNo) : k_(k), estimateNo_(estimateNo) {}

  std::optional<double> run() {
    Window w(k_.ui, WindowSpec{Rows, Cols}.colour(Black, Cyan).frame(Frame::Double).help(HelpTopic::WinHistory),
             elements());
    w_ = &w;
    for (;;) {
      k_.ui.standardAlerts();
      k_.ui.alert(key::Esc);
      w.step();
      const KeyCode key = w.lastKey();
      if (key == key::Esc || key == key::CtrlEsc) return std::nullopt;
      if (w.completedField() == OwnerField) {
        showTable();
        continue;
      }
      // Up on the first row leaves the table, which is the way back to type another owner.
      if (key == key::Up && current_ == 1) {
        w.goTo(OwnerField);
        continue;
      }
      // The bar counts from 1 and the rows from 0. With current_ at 0 the subtraction wraps to a
      // huge index, which the size check below turns away, as it does for an empty table.
      const size_t n = static_cast<size_t>(current_ - 1);
      if ((key == key::Enter || key == key::CtrlEnter) && n < table_.rows.size()) return table_.rows[n].markup;
      w.goTo(TableBar);
    }
  }

 private:
  std::vector<Element> elements() {
    std::vector<Element> e{
        text(2, 3, "No."),
        text(2, 7, estimateNo_),
        text(2, 52, "MARK-UP FROM WIN HISTORY").colour(White, Cyan),
        separator(3, Frame::Double),
        text(4, 3, "Owner"),
        display(4, 42, lettings_),
        separator(5, Frame::Single),
        display(6, 2, heading_).colour(Yellow, Cyan),
        fillArea(TableRow, 2, TableRows, TextWidth, Black, LightGrey),
        separator(TableRow + TableRows, Frame::Single),
    };
    for (int i = 0; i < TableRows; ++i) e.push_back(display(TableRow + i, 2, rows_[static_cast<size_t>(i)]));
    const std::vector<std::string> assumptions = winAssumptions();
    for (size_t i = 0; i < assumptions.size() && i < 3; ++i) e.push_back(text(19 + static_cast<int>(i), 2, assumptions[i]));
    e.push_back(display(22, 2, message_).colour(Yellow, Cyan));
    e.push_back(text(23, 3, "Enter shows the table, then takes the mark-up on the bar   Esc leaves"));
    // The entry and the selector must be added in this order, since OwnerField and TableBar are
    // their numbers.
    e.push_back(entry(4, 10, owner_).upper().leftJustify().selectOnArrival());  // 1 the owner
    e.push_back(selector(current_, TableRow, 2, TableRows, TextWidth));  // 2 the table
    return e;
  }

  // The table for the owner typed; the bar goes to the suggested mark-up.
  void showTable() {
    // Emptied before anything can fail, so that each early return below leaves no row to take and
    // say() goes back to the owner field.
    table_ = {};
    for (StringVar& r : rows_) r = "";
    heading_ = lettings_ = "";
    const std::string owner(trimRight(owner_.text()));
    std::string refusal;
    std::vector<std::string> leftOut;
    if (owner.empty()) {
      say("TYPE THE OWNER WHOSE LETTINGS ARE RECORDED (KOSTRA RESULTS)");
      return;
    }
    try {
      // The lettings are read on the side: the window's buffers stay as they were.
      const KeptBuffer keptName(k_.BNM), keptItem(k_.EST), keptResult(k_.RES), keptCompetitor(k_.CMP);
      table_ = winTableFor(k_, estimateNo_, owner, defaultMarkups(), refusal, leftOut);
    } catch (const SealError& e) {
      say(upperCase(utf8ToCp437(e.what())));
      return;
    }
    // Set ahead of the checks below, so the count of lettings is on view even when they are too
    // few.
    lettings_ = std::to_string(table_.lettings) + " LETTINGS" +
                (leftOut.empty() ? std::string() : ", " + std::to_string(leftOut.size()) + " LEFT OUT");
    if (!table_.enough()) {
      table_.rows.clear();
      say("NOT ENOUGH RESULTS (AT LEAST " + std::to_string(LeastLettings) + " ARE NEEDED): NOTHING IS SUGGESTED");
      return;
    }
    if (!refusal.empty()) {
      table_.rows.clear();
      say(upperCase(refusal));
      return;
    }
    const std::vector<std::string> text = winTableRows(table_);
    heading_ = " " + text[0];
    // 0 stands for no suggested row until the loop meets the one marked best.
    current_ = 0;
    // The first text is the heading, so text i + 1 belongs to table row i.
    for (size_t i = 0; i + 1 < text.size() && i < rows_.size(); ++i) {
      rows_[i] = " " + text[i + 1];
      if (table_.rows[i].best) current_ = static_cast<int>(i) + 1;
    }
    if (current_ == 0) {
      // The printed rows stay on view, but with table_.rows empty Enter can take none of them.
      table_.rows.clear();
      say("NO MARK-UP OF THE TABLE WON A LETTING: NOTHING IS SUGGESTED");
      return;
    }
    say(leftOut.empty() ? "ENTER TAKES THE MARK-UP ON THE BAR INTO THE BALANCED BID"
                        : "ENTER TAKES THE BAR'S MARK-UP; KOSTRA RESULTS LIST SAYS WHAT IS LEFT OUT");
    w_->goTo(TableBar);
  }

  // A message; with no table to take a mark-up from, the owner is typed again.
  void say(const std::string& text) {
    // One leading blank and at most 74 characters; the rest of a longer text is dropped.
    message_ = " " + text.substr(0, TextWidth - 2);
    w_->displayAll();
    if (table_.rows.empty()) w_->goTo(OwnerField);
  }

  Kostra& k_;
  std::string estimateNo_;
  StringVar owner_{30}, lettings_{30}, heading_{TextWidth}, message_{TextWidth};
  std::array<StringVar, TableRows> rows_{StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                         StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                         StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                         StringVar(TextWidth), StringVar(TextWidth)};
  WinTable table_;
  int current_ = 1;
  // Points at the window local to run(), so showTable() and say() may be called only from within
  // its loop.
  Window* w_ = nullptr;
};

}  // namespace

// The mark-up comes back as a fraction, 0.1 for 10 %. The last key is put back so that the caller
// does not see the keys typed here.
std::optional<double> chooseMarkupFromWinHistory(Kostra& k, const std::string& estimateNo) {
  const KeyCode opening = k.ui.lastKey;
  WinHistoryScreen screen(k, estimateNo);
  const std::optional<double> markup = screen.run();
  k.ui.lastKey = opening;
  return markup;
}

}  // namespace kostra
