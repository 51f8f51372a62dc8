/*
 * Runs the screen that compares the quotes of one cost line. load() reads the board and places the
 * line's own amount among the quotes, show() turns those rows into the texts the window displays,
 * and run() loops over keys until Esc. onKey() hands a key to the quote form, the carry, the print
 * or the scrolling. After the form or a write comes reload(), because rows_ points into board_ and
 * the two must be replaced together. Answers go to the message row through say() and are blanked
 * at the next key.
 */
#include "estimates/quote_board.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "estimates/extension_walk.h"
#include "format/print_pattern.h"
#include "reports/menus/printout.h"
#include "reports/procedures/quote_reports.h"
#include "run/one_moment.h"
#include "screen/stop_box.h"
#include "screen/window.h"
#include "format/text_row.h"

namespace kostra {

namespace {

constexpr int Rows = 24, Cols = 78;
// The list takes window rows 7 to 17, so its lower separator falls on row 18 and the texts under
// it start on row 19.
constexpr int ListRow = 7, ListRows = 11, TextWidth = 76;
constexpr int Bar = 1;  // the window's one input field

// Text put into a row from a column of the window (counted from 2, where the rows start).
void put(std::string& row, int col, std::string_view text) { placeText(row, static_cast<size_t>(col - 1), text); }

std::string upperCase(std::string s) {
  // The cast matters: toupper is undefined for a negative char, which a letter outside ASCII can
  // be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(const std::string& s) { return std::string(trimRight(s)); }
// A number as printed, without the blanks that right-align it.
std::string figure(double v, const char* pattern) {
  const std::string s = formatNumber(v, pattern);
  // A text of blanks alone has no first non-blank; min() turns that npos into the length, so
  // substr gives an empty text instead of throwing.
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

// Why a line has no board, until a key is pressed (the key does nothing else).
void showRefusal(Kostra& k, const std::string& why) {
  // A reason of 40 characters gives a box of 46 columns; one of 80 is held at 78, where the text
  // is cut to 74.
  const int cols = std::clamp(static_cast<int>(why.size()) + 6, 36, 78);
  Window w(k.ui, WindowSpec{6, cols}.colour(Black, Cyan).frame(Frame::Double).help(HelpTopic::Notice),
           {text(2, 3, "QUOTES").colour(White, Cyan),
            text(3, 3, why.substr(0, static_cast<size_t>(cols - 4))),
            text(5, (cols - 13) / 2 + 1, "Press any key"),
            confirmation()});
  w.hideCursor();
  w.step();
}

// A row of the board: a quote, or the line's own amount (SELF).
struct BoardRow {
  // Points into board_->quotes, so a row is good only until the board is read again.
  const LeveledQuote* quote = nullptr;  // none for SELF
  double leveled = 0, amount = 0;
};

class QuoteScreen {
 public:
  // Item and order are copied out of the record buffer, so each later load() looks for the same
  // line whatever the buffer holds by then.
  QuoteScreen(Kostra& k) : k_(k), item_(k.EST.ESTITM.text()), order_(k.EST.ESTORD.get()) {}

  void run() {
    if (!load()) {
      // The error is looked at first, because a read cut short can also make the line seem
      // missing.
      if (!k_.errors.ok()) return showStopBox(k_.ui, k_.errors.text);
      return showRefusal(k_, upperCase(refusal_.why));
    }
    Window w(k_.ui, WindowSpec{Rows, Cols}.colour(Black, Cyan).frame(Frame::Double).help(HelpTopic::QuoteBoard),
             elements());
    w.hideCursor();
    w_ = &w;
    show();
    for (;;) {
      k_.ui.standardAlerts();
      k_.ui.alert(key::Esc);
      w.goTo(Bar);
      w.step();
      const KeyCode key = w.lastKey();
      if (key == key::Esc || key == key::CtrlEsc) return;
      // Cleared before the key is handled, so the message row shows the answer to this key alone.
      say("");
      onKey(key);
      show();
    }
  }

 private:
  // The board read afresh; false when the line has none.
  bool load() {
    refusal_ = {};
    board_ = quoteBoard(k_, k_.SELESTNO.text(), item_, order_, refusal_);
    rows_.clear();
    if (!board_) return false;
    BoardRow self{nullptr, board_->line.amount, board_->selfAmount()};
    bool selfPlaced = false;
    for (const LeveledQuote& q : board_->quotes) {
      // SELF goes in front of the first quote that is dearer or not leveled, and a tie puts the
      // quote first: quotes at 4, 5 and 6 with an amount of 5 give 4, 5, SELF, 6. The isLeveled
      // test is needed because a comparison with NaN is false, which would leave SELF below the
      // quotes without a leveled price.
      if (!selfPlaced && (self.leveled < q.leveled || !isLeveled(q))) rows_.push_back(self), selfPlaced = true;
      rows_.push_back({&q, q.leveled, q.amount});
    }
    // With no quote, or none dearer, SELF is the last row, so a board that was read has at least
    // one row.
    if (!selfPlaced) rows_.push_back(self);
    return true;
  }

  std::vector<Element> elements() {
    std::string heading;
    put(heading, 4, "VENDOR");
    put(heading, 27, "B");
    put(heading, 36, "PRICE");
    put(heading, 48, "PLUG");
    put(heading, 56, "LEVELED");
    put(heading, 70, "AMOUNT");
    std::vector<Element> e{
        text(2, 3, "QUOTES  No."),
        display(2, 15, k_.SELESTNO),
        display(2, 22, lineText_),
        display(3, 3, quantityText_),
        separator(4, Frame::Double),
        text(5, 2, heading).colour(Yellow, Cyan),
        separator(6, Frame::Single),
        fillArea(ListRow, 2, ListRows, TextWidth, Black, LightGrey),
        separator(ListRow + ListRows, Frame::Single),
    };
    // Each list row displays its own string, which show() refills; the window itself is built
    // once.
    for (int i = 0; i < ListRows; ++i) e.push_back(display(ListRow + i, 2, shown_[static_cast<size_t>(i)]));
    e.push_back(display(19, 2, spreadText_));
    e.push_back(display(20, 2, detail_[0]));
    e.push_back(display(21, 2, detail_[1]));
    e.push_back(display(22, 2, message_).colour(Yellow, Cyan));
    e.push_back(text(23, 3, "Ins adds  Enter changes  Del deletes  C carries  P prints  Esc leaves"));
    e.push_back(selector(current_, ListRow, 2, ListRows, TextWidth));  // 1 the board
    return e;
  }

  std::string rowText(const BoardRow& r) const {
    std::string row;
    if (!r.quote) {
      put(row, 4, "SELF (the line's amount now)");
    } else {
      const LeveledQuote& q = *r.quote;
      // Both price patterns are 12 characters wide and both plug patterns 10, so the columns hold
      // whichever basis a row has.
      const bool lump = q.basis == "L";
      put(row, 2, carriedNow(q) ? "*" : " ");
      put(row, 4, q.vendor.substr(0, 22));
      put(row, 27, q.basis);
      put(row, 29, formatNumber(q.price, lump ? "########0.00" : "######0.0000"));
      put(row, 42, formatNumber(q.plug, lump ? "-#####0.00" : "-##0.0000 "));
      // Written over the basis in the same column: U+ or L+ marks a quote for every line of its
      // type.
      if (q.order == 0) put(row, 27, q.basis + "+");
    }
    if (r.quote && !isLeveled(*r.quote)) put(row, 53, "NOT LEVELED");
    else put(row, 53, formatNumber(r.leveled, "####0.0000"));
    put(row, 64, formatNumber(r.amount, "########0.00"));
    return row;
  }

  void show() {
    const int count = static_cast<int>(rows_.size());
    // The paging keys may leave top_ out of range, and it is brought back here. With 15 rows, PgDn
    // from 0 gives 11, cut to 15 - 11 = 4, so the last page is a full one.
    top_ = std::clamp(top_, 0, std::max(0, count - ListRows));
    for (int i = 0; i < ListRows; ++i) {
      const size_t n = static_cast<size_t>(top_ + i);
      shown_[static_cast<size_t>(i)] = n < rows_.size() ? rowText(rows_[n]) : std::string();
    }
    // Without a board these texts keep what they last said, while the list goes blank because
    // rows_ is empty.
    if (board_) {
      const QuotedLine& l = board_->line;
      lineText_ = "Item " + trimmed(l.item) + "  Ord " + std::to_string(l.order) + "  " + trimmed(l.type) + "  " +
                  trimmed(l.description);
      quantityText_ = "Quantity " + figure(l.itemQuantity, "######0.0000") + " x " +
                      figure(l.quantity, "#####0.0000") + " " + trimmed(l.unit) + "   amount now " +
                      figure(l.amount, LeveledPattern);
      std::string spread;
      const size_t leveled = board_->leveledCount(), unleveled = board_->quotes.size() - leveled;
      if (leveled >= 2) {
        // Quotes that are not leveled sort last, so the front one is the lowest price. Prices of 4
        // and 5 give a spread of 1 and 25.00 %; a lowest price of 0 shows 0 instead of dividing by
        // it.
        const double low = board_->quotes.front().leveled;
        spread = "Spread " + figure(board_->spread(), "######0.0000") + " a unit (" +
                 figure(low == 0 ? 0 : 100 * board_->spread() / low, "####0.00") +
                 " % of the lowest), " + std::to_string(leveled) + " quotes";
        if (unleveled) spread += ", " + std::to_string(unleveled) + " not leveled";
      } else if (unleveled) {
        spread = std::to_string(board_->quotes.size()) + (board_->quotes.size() == 1 ? " quote, " : " quotes, ") +
                 std::to_string(unleveled) + " not leveled";
      } else {
        spread = board_->quotes.empty() ? "No quotes yet: Ins adds one" : "One quote";
      }
      spreadText_ = spread;
    }
    showDetail();
    if (w_) w_->displayAll();
  }

  // The plug note, the note and the received time of the quote on the bar.
  void showDetail() {
    detail_[0] = detail_[1] = "";
    const BoardRow* r = onBar();
    if (!r || !r->quote) return;
    const LeveledQuote& q = *r->quote;
    detail_[0] = trimmed(q.vendor) + "  received " + trimmed(q.received) +
                 (q.order == 0 ? "  covers every " + trimmed(q.type) + " line" : std::string());
    std::string second;
    // Asked before the mark, since a carried quote that is not leveled counts as stale too, and
    // the missing quantity is the cause to show.
    if (!isLeveled(q)) second = "NOT LEVELED: A LUMP SUM OVER NO QUANTITY  ";
    // A line changed since it was carried: the mark alone would mislead.
    else if (markIsStale(q)) second = "NO LONGER CARRIED: THE LINE'S AMOUNT CHANGED (C CARRIES AGAIN)  ";
    if (!trimmed(q.plugNote).empty()) second += "plug: " + trimmed(q.plugNote) + "  ";
    detail_[1] = second + trimmed(q.note);
  }

  const BoardRow* onBar() const {
    // current_ counts from 1 within the visible rows: top_ 4 and current_ 3 give index 6. A bar
    // below the last row gives nullptr.
    const size_t n = static_cast<size_t>(top_ + current_ - 1);
    return n < rows_.size() ? &rows_[n] : nullptr;
  }

  void onKey(KeyCode key) {
    // The line is gone (another user deleted it): nothing but Esc is left to do.
    if (!board_) {
      w_->beep();
      return say(upperCase(refusal_.why));
    }
    const int count = static_cast<int>(rows_.size());
    switch (key) {
      case key::Ins: return form(request::Add);
      case key::Enter: case key::CtrlEnter: return form(request::Change);
      case key::Del: return form(request::Delete);
      case 'c': case 'C': return carry();
      case 'p': case 'P': return print();
      case key::Up:
        if (top_ > 0) --top_;
        return;
      case key::Down:
        if (top_ + ListRows < count) ++top_;
        return;
      case key::PgUp: top_ -= ListRows; return;
      case key::PgDn: top_ += ListRows; return;
      case key::CtrlPgUp: top_ = 0, current_ = 1; return;
      case key::CtrlPgDn:
        // Puts the bar on the last row: 15 rows give top_ 4 and current_ 11, index 14; 3 rows give
        // top_ 0 and current_ 3.
        top_ = std::max(0, count - ListRows), current_ = std::min(count, ListRows);
        return;
      default: w_->beep();
    }
  }

  // The quote on the bar; none (with the beep and why) on the SELF row.
  const LeveledQuote* quoteOnBar() {
    const BoardRow* r = onBar();
    if (r && r->quote) return r->quote;
    w_->beep();
    say("THE SELF ROW IS THE LINE'S OWN AMOUNT: CHANGE IT IN THE ITEM FORM");
    return nullptr;
  }

  void form(int request) {
    if (request != request::Add) {
      const LeveledQuote* q = quoteOnBar();
      if (!q) return;
      k_.QUO.get(q->recno);
      if (!k_.errors.ok()) return showStopBox(k_.ui, k_.errors.text);
    } else {
      k_.QUO.clear();
      k_.QUO.clearCurrent();
    }
    // UPDQUOTE learns from REQUEST what to do, and the earlier value is put back after it.
    const int saved = k_.REQUEST;
    k_.REQUEST = request;
    const QuotedLine line = board_->line;
    UPDQUOTE(k_, line);
    k_.REQUEST = saved;
    reload();
  }

  void carry() {
    const LeveledQuote* q = quoteOnBar();
    if (!q) return;
    // Copied before the write, since reload() replaces the board that q points into.
    const std::string vendor = trimmed(q->vendor);
    // Said here in words the message row holds whole.
    if (!isLeveled(*q)) {
      w_->beep();
      return say("NOT CARRIED: A LUMP SUM OVER A QUANTITY OF 0 OR LESS CANNOT BE LEVELED");
    }
    QuoteRefusal refusal;
    // The plan is worked out from the files as they are now, not from the board on the screen.
    const std::optional<CarryPlan> plan = planCarry(k_, q->recno, refusal);
    if (!plan) {
      w_->beep();
      if (!k_.errors.ok()) return showStopBox(k_.ui, k_.errors.text);
      return say(upperCase(refusal.why));
    }
    // A plan that changes nothing skips the write and still gets the CARRIED message.
    if (!plan->changesNothing()) {
      applyCarry(k_, *plan);
      if (refusedByTheDatabase()) {
        w_->beep();
        reload();
        return;
      }
      if (!k_.errors.ok()) {
        showStopBox(k_.ui, k_.errors.text);
        // Reloaded before the message is said, because reload() may put its own text on that row.
        reload();
        return say("NOTHING WAS CARRIED");
      }
    }
    reload();
    // The net is added only when the plan has both totals, which it lacks for an estimate without
    // a name record.
    std::string done = "CARRIED " + upperCase(vendor) + ": " + figure(plan->newAmount, LeveledPattern);
    if (plan->before && plan->after)
      done += "  NET " + figure(plan->before->net, "-####,###,##0.00") + " -> " +
              figure(plan->after->net, "-####,###,##0.00");
    say(done);
  }

  // A write a shared database refuses (a login that only reads, an estimate
  // another user holds, a record held too long) is answered on the message
  // row, as the quote form answers it: nothing was carried, nothing is wrong.
  bool refusedByTheDatabase() {
    const int code = k_.errors.code;
    if (code != err::ReadOnly && code != err::InUse && code != err::Busy) return false;
    const std::string said = k_.errors.text.empty() ? ErrorState::textOf(code) : k_.errors.text;
    // The refusal is answered here; left set, it would be taken by later checks of errors.ok() for
    // a failure of their own.
    k_.errors.clear();
    say("NOTHING WAS CARRIED: " + said);
    return true;
  }

  // The quote comparison of the whole estimate, as kostra print prints it.
  void print() {
    {
      // Lives in the inner block only, so it has ended before the printer's outcome is told.
      ReadingOneMoment moment(k_);
      QUOCMP(k_);
    }
    if (const std::optional<PrintOutcome>& done = k_.platform.printer.lastOutcome) {
      say(printoutNotice(*done));
      if (done->failed) w_->beep();
    }
  }

  void reload() {
    // After a good read the message row is left alone, so what was said before the reload stays.
    if (!load()) say(upperCase(refusal_.why));
  }

  void say(const std::string& text) { message_ = text.empty() ? text : " " + text; }

  Kostra& k_;
  std::string item_;
  int order_;
  std::optional<QuoteBoard> board_;
  std::vector<BoardRow> rows_;
  QuoteRefusal refusal_;
  // The widths follow the columns the texts start on: 55 from column 22, 74 from column 3 and 76
  // from column 2 all end inside the frame.
  StringVar lineText_{55}, quantityText_{TextWidth - 2}, spreadText_{TextWidth}, message_{TextWidth};
  std::array<StringVar, 2> detail_{StringVar(TextWidth), StringVar(TextWidth)};
  std::array<StringVar, ListRows> shown_{StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                         StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                         StringVar(TextWidth), StringVar(TextWidth), StringVar(TextWidth),
                                         StringVar(TextWidth), StringVar(TextWidth)};
  int top_ = 0, current_ = 1;
  Window* w_ = nullptr;
};

}  // namespace

void QUOTEBOARD(Kostra& k) {
  // The keys used on the board replace lastKey, so the one that opened it is put back for the
  // caller.
  const KeyCode opening = k.ui.lastKey;
  const KeptBuffer keptQuote(k.QUO);
  QuoteScreen(k).run();
  k.ui.lastKey = opening;
}

}  // namespace kostra
