// The estimate items list (SHOWEST): the lines of the estimate SELESTNO in item
// and order number order. Ins opens the add form, Enter and Del the change
// form; F2 shows the totals, F3 the quote board of the line on the bar, F6
// reprices from the master file, F7 spreads the balanced bid and F9 shows
// what changed from another estimate.

#include <cctype>
#include <map>
#include <optional>
#include <string>

#include "estimates/compare_window.h"
#include "estimates/estimate_hold.h"
#include "estimates/estimate_items.h"
#include "estimates/owner_items.h"
#include "estimates/production_window.h"
#include "estimates/quote_board.h"
#include "estimates/reprice.h"
#include "estimates/spread_window.h"
#include "estimates/totals_window.h"
#include "screen/browse.h"

namespace kostra {

namespace {

constexpr int NoteRow = 23, NoteCol = 2, NoteWidth = 76;

// The owner's code and description of the item on the bar, over the frame
// line under the list; the frame as it was for an item of the estimate's
// own, and for every item of an estimate without an owner's schedule. The
// estimate's owner rows are read once, when the first note is wanted, and
// again after the form (which may write): paging the list reads only its
// lines.
class OwnerNote {
 public:
  OwnerNote(Kostra& k, Window*& shown) : k_(k), shown_(shown) {}

  void show(const std::string& item) {
    if (!shown_ || (item == item_ && item_ != "")) return;
    item_ = item;
    const OwnerItem* owner = item.empty() ? nullptr : ownerRowOf(item);
    if (!owner) {
      if (drawn_) shown_->showText(NoteRow, NoteCol, std::string(NoteWidth, FrameLine), FrameColour);
      drawn_ = false;
      return;
    }
    std::string text = " " + owner->code + "  " + owner->description;
    if (text.size() > NoteWidth - 3) text.resize(NoteWidth - 3);
    text += " ";
    shown_->showText(NoteRow, NoteCol, std::string(NoteWidth, FrameLine), FrameColour);
    shown_->showText(NoteRow, NoteCol + 1, text, attr(Yellow, Magenta));
    drawn_ = true;
  }

  // The owner rows are read again for the next note, and the note drawn again.
  void forget() {
    rowsOf_.reset();
    item_.clear();
  }

 private:
  // An item as the owner file's key compares it: letter case and trailing blanks aside.
  static std::string itemKey(std::string_view item) {
    std::string s(trimRight(item));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  const OwnerItem* ownerRowOf(const std::string& item) {
    const std::string estimate = k_.SELESTNO.text();
    if (!rowsOf_ || estimate_ != estimate) {
      estimate_ = estimate;
      rowsOf_.emplace();
      for (OwnerItem& o : ownerItemsOf(k_, estimate)) rowsOf_->emplace(itemKey(o.item), std::move(o));
    }
    const auto found = rowsOf_->find(itemKey(item));
    return found == rowsOf_->end() ? nullptr : &found->second;
  }

  static constexpr char FrameLine = '\xCD';  // the double frame's horizontal line
  static constexpr Attr FrameColour = attr(White, Magenta);  // the list window's, below
  Kostra& k_;
  Window*& shown_;
  std::string item_;
  bool drawn_ = false;
  std::string estimate_;  // whose owner rows are read
  std::optional<std::map<std::string, OwnerItem>> rowsOf_;  // by item key
};

}  // namespace

void SHOWEST(Kostra& k) {
  EstimateFile& est = k.EST;
  Window* shown = nullptr;  // the list's window, once open
  EstimateHold hold(k);     // the estimate, while its list is open
  OwnerNote note(k, shown);
  BrowseTable list(k, est, est.ESTKY,
                   {.pageRows = 16,
                    .filter = where(est.ESTNO, k.SELESTNO),
                    .form =
                        [&k, &note] {
                          if (k.REQUEST == request::Add)
                            UPDBIDSADD(k);
                          else
                            UPDCHNG(k);
                          note.forget();
                        },
                    // No estimate chosen: the Esc or Ctrl+Esc that left the
                    // selection closes the list before it shows a page.
                    // Otherwise the header shows the estimate chosen at once,
                    // also under the add form of an empty estimate.
                    .onOpen =
                        [&k, &shown, &hold] {
                          ESTFILT(k);
                          shown->displayAll();
                          if (k.ui.lastKey != key::Esc && k.ui.lastKey != key::CtrlEsc) hold.take(*shown);
                        },
                    // The estimate's totals; the quotes of the line on the bar; its amounts
                    // brought up to the master file; its bid items' prices balanced; the crew
                    // and production of the item on the bar.
                    .keys = {{key::F2, [&k] { ESTTOTALS(k, k.SELESTNO); }},
                             {key::F3, [&k] { QUOTEBOARD(k); }},
                             {key::F6, [&k] { REPRICE(k); }},
                             {key::F7, [&k] { SPREADBID(k, k.SELESTNO); }},
                             {key::F8, [&k] { PRODUCTION(k); }},
                             {key::F9, [&k] { COMPAREEST(k); }}},
                    .onBar = {&est.ESTITM, [&note](const std::string& item) { note.show(item); }}});

  Window w(k.ui, WindowSpec{23, 78}.colour(White, Magenta).frame(Frame::Double).help(HelpTopic::ItemList),
           {text(2, 3, "No:").colour(Yellow, Magenta),
            display(2, 7, k.SELESTNO).colour(Yellow, Magenta),
            display(2, 25, k.BNM.NAMDSC).colour(Yellow, Magenta),
            display(3, 25, k.BNM.NAMCOMNT).colour(Yellow, Magenta),
            separator(4, Frame::Double),
            fillArea(5, 2, 1, 76, Yellow, Magenta),
            text(5, 3, "Item"),
            text(5, 9, "Ord"),
            text(5, 14, "Master"),
            text(5, 22, "T"),
            text(5, 25, "Description"),
            text(5, 47, "Unit"),
            text(5, 56, "Quantity"),
            text(5, 71, "Amount"),
            separator(6, Frame::Single),
            fillArea(7, 2, 16, 76, Black, LightGrey),  // the list rows
            invisible(),                               // 1 first point
            invisible(),                               // 2 pre-list point
            list.column(7, 3, est.ESTITM),
            list.column(7, 9, est.ESTORD, "##0"),
            list.column(7, 14, est.ESTMAST),
            list.column(7, 22, est.ESTYPE),
            list.column(7, 25, est.ESTDESCR),
            list.column(7, 47, est.ESTUNIT),
            list.column(7, 53, est.ESTQTY, "#####0.0000"),
            list.column(7, 65, est.ESTAMT, "######0.0000"),
            list.bar(7, 2, 76)});                      // 3 selector bar
  shown = &w;
  list.run(w);
}

}  // namespace kostra
