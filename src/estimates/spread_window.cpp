#include "estimates/spread_window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "estimates/balanced_bid.h"
#include "estimates/estimate_hold.h"
#include "estimates/win_history_window.h"
#include "format/print_pattern.h"
#include "screen/stop_box.h"
#include "screen/window.h"
#include "format/text_row.h"

namespace kostra {

namespace {

constexpr int Rows = 24, Cols = 78;
constexpr int ListRow = 7, ListRows = 11, TextWidth = 76;
// The window's input fields.
constexpr int FirstPoint = 1, MarkupField = 2, TotalBidField = 3, ItemsBar = 4;

constexpr const char* MarkupPattern = "-##0.0000";
constexpr const char* TotalBidPattern = "###########0.00";

// Text put into a row from a column of the window (counted from 2, where the rows start).
void put(std::string& row, int col, std::string_view text) { placeText(row, static_cast<size_t>(col - 1), text); }

std::string upperCase(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which PC
  // characters above 127 can be in a plain char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class SpreadScreen {
 public:
  SpreadScreen(Kostra& k, const StringValue& estimateNo) : k_(k), estimateNo_(estimateNo.text()) {}

  // How many items were given a price; none when the window closed without setting them.
  std::optional<int> pricesSet() const { return pricesSet_; }

  void run() {
    work();
    if (spread_ && spread_->before.totalBid != 0) markup_ = printedValue(markupOf(spread_->before, spread_->before.totalBid), MarkupPattern);
    work();
    Window w(k_.ui, WindowSpec{Rows, Cols}.colour(Black, Cyan).frame(Frame::Double).help(HelpTopic::BalancedBid), elements());
    w.hideCursor();
    w.setMessageLine(message_);
    w_ = &w;
    show();
    for (;;) {
      k_.ui.standardAlerts();
      k_.ui.alert(key::Esc);
      k_.ui.alert(key::F7);
      w.step();
      const KeyCode key = w.lastKey();
      if (key == key::Esc || key == key::CtrlEsc) return;
      if (key == key::F7) {
        markupFromWinHistory();
        continue;
      }
      // Why the prices cannot be set stays in view until they can, and how
      // far the total bid is from the target while they can.
      say(standing());
      if (key == key::CtrlEnter) {
        // A figure that does not read stays to be mended; nothing is set from the one before it.
        if (!w.takeAll()) {
          w.goToCurrent();
          continue;
        }
        retarget(w.completedField() == TotalBidField ? SpreadTarget::TotalBid : target_);
        if (apply()) return;
        w.goTo(ItemsBar);
        continue;
      }
      switch (w.completedField()) {
        case FirstPoint: w.goTo(MarkupField); break;
        // A figure passed over as it was shown changes nothing.
        case MarkupField:
          if (static_cast<double>(markup_) != shownMarkup_) retarget(SpreadTarget::Markup);
          break;
        case TotalBidField:
          if (static_cast<double>(totalBid_) != shownBid_) retarget(SpreadTarget::TotalBid);
          break;
        default:
          if (onItems(key)) return;
      }
    }
  }

 private:
  std::vector<Element> elements() {
    std::string heading;
    put(heading, 4, "ITEM");
    put(heading, 9, "DESCRIPTION");
    put(heading, 29, "QUANTITY");
    put(heading, 41, "COST TOTAL");
    put(heading, 54, "OLD PRICE");
    put(heading, 65, "NEW PRICE");
    std::vector<Element> e{
        text(2, 3, "No."),
        text(2, 7, spread_ ? spread_->before.estimateNo : estimateNo_),
        text(2, 14, spread_ ? spread_->before.name : std::string()),
        text(2, 65, "BALANCED BID").colour(White, Cyan),
        separator(3, Frame::Double),
        text(4, 3, "Mark-up"),
        text(4, 21, "of the cost"),
        text(4, 41, "Total bid"),
        separator(5, Frame::Single),
        text(6, 2, heading).colour(Yellow, Cyan),
        fillArea(ListRow, 2, ListRows, TextWidth, Black, LightGrey),
        separator(ListRow + ListRows, Frame::Single),
    };
    for (int i = 0; i < ListRows; ++i) e.push_back(display(ListRow + i, 2, rows_[static_cast<size_t>(i)]));
    for (int i = 0; i < 2; ++i) e.push_back(display(19 + i, 2, summary_[static_cast<size_t>(i)]));
    e.push_back(display(21, 2, message_).colour(Yellow, Cyan));
    e.push_back(display(22, 2, message2_).colour(Yellow, Cyan));
    e.push_back(text(23, 3, "Space locks an item  Enter sets the prices  F7 win history  Esc leaves"));
    e.push_back(invisible());                                         // 1 first point
    e.push_back(entry(4, 11, markup_, MarkupPattern).insert().perCent());  // 2 mark-up
    e.push_back(entry(4, 51, totalBid_, TotalBidPattern).insert());   // 3 total bid
    e.push_back(selector(current_, ListRow, 2, ListRows, TextWidth));  // 4 the items
    return e;
  }

  // The spread worked out afresh for what the entries and the locks say.
  void work() {
    const SpreadTarget target = target_ == SpreadTarget::Markup ? SpreadTarget::markup(markup_)
                                                                : SpreadTarget::totalBid(totalBid_);
    // Replaces the whole spread, so a pointer got from itemOnBar() is no longer valid after this.
    spread_ = balancedBid(k_, estimateNo_, target, locked_);
    if (!spread_) return;
    // The entry that is not the target is derived from the one that is, so the two figures agree
    // after each pass.
    if (target_ == SpreadTarget::Markup) totalBid_ = spread_->target;
    else markup_ = printedValue(markupOf(spread_->before, totalBid_), MarkupPattern);
    // Kept for run(), which compares them with the entries to tell a typed figure from an
    // untouched one.
    shownMarkup_ = markup_;
    shownBid_ = totalBid_;
  }

  // The mark-up chosen from an owner's past lettings goes into the mark-up
  // field as one typed there would: the prices shown, set with Enter.
  void markupFromWinHistory() {
    const std::optional<double> m = chooseMarkupFromWinHistory(k_, estimateNo_);
    if (!m) {
      w_->goToCurrent();
      return;
    }
    markup_ = printedValue(*m, MarkupPattern);
    retarget(SpreadTarget::Markup);
    if (spread_ && spread_->refusal.empty())
      say("MARK-UP " + unpaddedMoney(*m * 100) + " % FROM THE WIN HISTORY: ENTER ON THE ITEMS SETS THE PRICES");
    w_->displayAll();
    w_->goTo(ItemsBar);
  }

  void retarget(SpreadTarget::Kind kind) {
    target_ = kind;
    work();
    show();
  }

  void show() {
    showRows();
    for (StringVar& s : summary_) s = "";
    if (!spread_) {
      say("THIS ESTIMATE HAS NO NAME RECORD: NO RATES, NO PRICES");
    } else {
      const EstimateTotals& a = spread_->after;
      auto money = [](double v) { return formatNumber(v, "-###,###,###,##0.00"); };
      std::string one, two;
      put(one, 3, "TARGET TOTAL BID");
      put(one, 22, money(spread_->target));
      put(one, 43, "TOTAL BID");
      put(one, 56, money(a.totalBid));
      put(two, 3, "NET");
      put(two, 22, money(a.net));
      put(two, 43, "NET / COST");
      put(two, 68, formatNumber(spread_->netFraction(), "-##0.0000"));
      summary_[0] = one;
      summary_[1] = two;
      say(standing());
    }
    if (w_) w_->displayAll();
  }

  void showRows() {
    const size_t count = spread_ ? spread_->items.size() : 0;
    // Corrects any overshoot of the paging keys: with 30 items the last top is 30 - 11 = 19, so
    // PgDn from 11 gives 22 and ends at 19, and PgUp from 5 ends at 0.
    top_ = std::clamp(top_, 0, std::max(0, static_cast<int>(count) - ListRows));
    for (int i = 0; i < ListRows; ++i) {
      const size_t n = static_cast<size_t>(top_ + i);
      std::string row;
      if (n < count) {
        const SpreadItem& item = spread_->items[n];
        // L marks an item the user locked, a dash one that keeps its price for another reason and
        // cannot be freed here.
        put(row, 2, item.kept == Kept::No ? " " : item.kept == Kept::Locked ? "L" : "-");
        put(row, 4, item.now.itemNo);
        put(row, 9, item.now.description.substr(0, 18));
        // The number columns start where their pattern makes them end under the heading: 11
        // characters from column 26 end at 36, as QUANTITY from 29 does.
        put(row, 26, formatNumber(item.now.quantity, "-####0.0000"));
        put(row, 38, formatNumber(item.now.costTotal, "-########0.00"));
        put(row, 52, formatNumber(item.now.amount, "-####0.0000"));
        put(row, 64, formatNumber(item.price, "-#####0.00"));
      }
      rows_[static_cast<size_t>(i)] = row;
    }
  }

  // What the message rows say while no key has asked for more: why the
  // prices cannot be set, or how far the total bid is from the target.
  std::string standing() const {
    if (!spread_) return "";
    if (!spread_->refusal.empty()) return upperCase(spread_->refusal);
    const double off = spread_->offTarget;
    std::string where = "THE TOTAL BID MEETS THE TARGET TO THE CENT";
    if (off != 0)
      where = "THE TOTAL BID IS " + unpaddedMoney(std::fabs(off)) + (off < 0 ? " BELOW" : " ABOVE") + " THE TARGET";
    for (const SpreadItem& item : spread_->items)
      if (item.tookRemainder) where += "; ITEM " + std::string(trimRight(item.now.itemNo)) + " TAKES THE REMAINDER";
    return where;
  }

  static std::string unpaddedMoney(double v) {
    const std::string shown = formatNumber(v, "-###,###,###,##0.00");
    return shown.substr(std::min(shown.find_first_not_of(' '), shown.size()));
  }

  // A message over the two message rows, broken at a blank.
  void say(const std::string& text) {
    if (text.empty()) {
      message_ = message2_ = "";
      return;
    }
    if (static_cast<int>(text.size()) <= TextWidth - 2) {
      message_ = " " + text;
      message2_ = "";
      return;
    }
    // Breaks at the last blank within reach, or hard at 74 characters when there is none; the
    // second row then skips the blanks at the break.
    size_t cut = text.rfind(' ', static_cast<size_t>(TextWidth - 2));
    if (cut == std::string::npos) cut = static_cast<size_t>(TextWidth - 2);
    message_ = " " + text.substr(0, cut);
    message2_ = " " + text.substr(text.find_first_not_of(' ', cut) == std::string::npos ? cut : text.find_first_not_of(' ', cut));
  }

  // top_ counts from 0 and current_ from 1: top 5 with the bar on row 3 is item 7. Null when the
  // bar stands below the last item.
  SpreadItem* itemOnBar() {
    const size_t n = static_cast<size_t>(top_ + current_ - 1);
    return spread_ && n < spread_->items.size() ? &spread_->items[n] : nullptr;
  }

  // A key on the list of items; true when the prices were written.
  bool onItems(KeyCode key) {
    const int count = spread_ ? static_cast<int>(spread_->items.size()) : 0;
    w_->goTo(ItemsBar);
    switch (key) {
      case ' ': {
        const std::string why = toggleLock();
        show();
        if (!why.empty()) say(why), w_->displayAll();
        return false;
      }
      case key::Enter: return apply();
      case key::Up:
        if (top_ > 0) --top_;
        else w_->goTo(TotalBidField);
        break;
      case key::Down:
        if (top_ + ListRows < count) ++top_;
        break;
      case key::PgUp: top_ -= ListRows; break;
      case key::PgDn: top_ += ListRows; break;
      case key::CtrlPgUp: top_ = 0, current_ = 1; break;
      case key::CtrlPgDn: top_ = std::max(0, count - ListRows), current_ = std::min(count, ListRows); break;
      default: w_->beep();
    }
    show();
    return false;
  }

  // Locks or frees the item on the bar; why it cannot, when it cannot.
  std::string toggleLock() {
    SpreadItem* item = itemOnBar();
    if (!item) {
      w_->beep();
      return "";
    }
    if (item->kept != Kept::No && item->kept != Kept::Locked) {
      w_->beep();
      return "ITEM " + std::string(trimRight(item->now.itemNo)) + " KEEPS ITS PRICE: " + keptText(item->kept);
    }
    const std::string key = itemKey(item->now.itemNo);
    if (!locked_.erase(key)) locked_.insert(key);
    work();
    return "";
  }

  // Writes the prices shown; true when they are written.
  bool apply() {
    if (!spread_ || !spread_->refusal.empty()) {
      w_->beep();
      return false;
    }
    std::string why;
    if (applySpread(k_, *spread_, why)) {
      pricesSet_ = static_cast<int>(std::count_if(spread_->items.begin(), spread_->items.end(),
                                                  [](const SpreadItem& i) { return i.kept == Kept::No; }));
      return true;
    }
    // Another user's change is no fault: the prices as they now come out
    // are shown, to be set with Enter again.
    if (why != SpreadChanged) showStopBox(k_.ui, why);
    work();
    show();
    say(why == SpreadChanged ? "THE ESTIMATE CHANGED: THESE ARE THE NEW PRICES; NOTHING WAS WRITTEN"
                             : "NOTHING WAS WRITTEN: " + upperCase(why));
    w_->displayAll();
    return false;
  }

  Kostra& k_;
  std::string estimateNo_;
  std::optional<int> pricesSet_;  // once the prices are written
  RealVar markup_, totalBid_;
  double shownMarkup_ = 0, shownBid_ = 0;  // as work() last set them
  // Which of the two entries rules; the other one follows from it.
  SpreadTarget::Kind target_ = SpreadTarget::Markup;
  // Keys made by itemKey(), not positions, so the locks survive each new spread.
  std::set<std::string> locked_;
  std::optional<Spread> spread_;
  // One variable for each list row, each given its width here, so this list must change together
  // with ListRows.
  std::array<StringVar, ListRows> rows_{StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                        StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                        StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                        StringVar(TextWidth), StringVar(TextWidth)};
  std::array<StringVar, 2> summary_{StringVar(TextWidth), StringVar(TextWidth)};
  StringVar message_{TextWidth}, message2_{TextWidth};
  int top_ = 0, current_ = 1;
  // Null until run() has built its window, which it points to but does not own.
  Window* w_ = nullptr;
};

}  // namespace

void SPREADBID(Kostra& k, const StringValue& estimateNo) {
  if (refusedAsReadOnly(k)) return;
  const KeyCode opening = k.ui.lastKey;
  SpreadScreen spread(k, estimateNo);
  spread.run();
  if (const std::optional<int> set = spread.pricesSet()) k.ui.sayDone(std::to_string(*set) + (*set == 1 ? " PRICE SET" : " PRICES SET"));
  k.ui.lastKey = opening;
}

}  // namespace kostra
