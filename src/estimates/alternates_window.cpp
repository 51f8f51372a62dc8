// F4 on the estimate names list: the alternates of the estimate on the bar,
// each with the bid, cost and NET of its own estimate's totals, the base bid
// and the base with every additive alternate; Ins links an estimate (a new
// one is made from the base's burdens), Enter changes a link's number, kind
// or title, Del unlinks (the estimate stays).

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "estimates/alternates.h"
#include "estimates/estimate_hold.h"
#include "format/print_pattern.h"
#include "screen/browse.h"
#include "screen/form.h"
#include "screen/stop_box.h"

namespace kostra {

namespace {

constexpr const char* FigurePattern = "-##,###,##0.00";  // 14 columns, to 99,999,999.99
constexpr const char* PlainPattern = "-#########0.00";   // the same columns, to 9999999999.99
constexpr int FigureWidth = 14;

// A figure too wide for its separators is shown without them, as the totals
// are, rather than as asterisks.
std::string figure(double v) {
  std::string shown = formatNumber(v, FigurePattern);
  return shown.find('*') == std::string::npos ? shown : formatNumber(v, PlainPattern);
}

// The alternates file's buffer and current record as a check found them:
// the checks read the file, the form's working copy must not change.
class KeptRecord {
 public:
  explicit KeptRecord(DataFile& f) : f_(f), bytes_(f.record(), f.record() + f.recordLength()) {}
  ~KeptRecord() {
    std::memcpy(f_.record(), bytes_.data(), bytes_.size());
    f_.clearCurrent();
  }
  KeptRecord(const KeptRecord&) = delete;

 private:
  DataFile& f_;
  std::vector<uint8_t> bytes_;
};

// The form of one link, over the list. An addition is written by
// linkAlternate (a new estimate may come with it); a change may not move the
// link to another estimate.
void ALTFORM(Kostra& k, const std::string& base) {
  AlternateFile& alt = k.ALT;
  StringVar linked{5};  // the estimate of the link being changed
  linked = alt.ESTNO;
  const auto estimateCheck = [&k, &linked](UpdateForm& form) {
    if (k.REQUEST == request::Change) {
      if (k.ALT.ESTNO.trimmed() != linked.trimmed()) form.refuse("DEL, THEN INS THE OTHER");
      return;
    }
    const Alternate a = alternateInBuffer(k.ALT);
    KeptRecord kept(k.ALT);
    if (std::optional<LinkRefusal> why = linkRefusal(k, a)) form.refuse(why->shortText);
  };
  const auto numberCheck = [&k](UpdateForm& form) {
    const int n = k.ALT.NUMBER.get();
    if (n < 1 || n > 999) form.refuse("A NUMBER 1 TO 999, PLEASE");
  };
  UpdateForm* linkForm = nullptr;
  FormSpec layout{
      .uniqueKey = {.key = &alt.ALTKY, .on = &alt.NUMBER},
      .beforeFirstStep = [&k, &base] {
        if (k.REQUEST == request::Add) {
          k.ALT.BASE = base;
          k.ALT.KIND = std::string(1, AddsLetter);
        }
      },
      .beforeWrite = [&k, &linkForm] {
        if (k.REQUEST != request::Add) return;
        // Refused on the form's message line, as any F10 that may not write.
        if (const std::string no = readOnlyWord(k); !no.empty()) return linkForm->stayOnEntry(no);
        const AlternateOutcome done = linkAlternate(k, alternateInBuffer(k.ALT));
        if (!done.done) showStopBox(k.ui, done.message);
        k.REQUEST = request::Done;  // written, or not to be
      },
      .checksOn = {{&alt.NUMBER, numberCheck}, {&alt.ESTNO, estimateCheck}}};
  UpdateForm form(k, alt, std::move(layout));
  linkForm = &form;
  Window w(k.ui, WindowSpec{10, 60}.colour(Yellow, Blue).frame(Frame::Double),
           {text(2, 20, "ALTERNATE OF " + base).colour(LightCyan, Blue),
            display(3, 16, k.MSGLINE).colour(LightGreen, Blue),
            separator(4, Frame::Double),
            text(5, 3, "Number"),
            text(6, 3, "Kind"),
            text(7, 3, "Estimate"),
            text(8, 3, "Title"),
            text(9, 3, "A new estimate number is made from the base's burdens"),
            invisible(),                                                             // first point
            entry(5, 13, alt.NUMBER, "##0").required(),
            option(6, 13, alt.KIND, choicesAcross(6, 13, 8, {"ADD", "DEDUCT"})),
            entry(7, 13, alt.ESTNO).required().upper().leftJustify().selectOnArrival(),
            entry(8, 13, alt.TITLE).required().leftJustify().selectOnArrival(),
            invisible(),                                                             // last point: writes
            confirmation()});
  form.run(w);
}

}  // namespace

void ALTERNATES(Kostra& k) {
  const std::string base = k.BNM.NAMNO.text();
  if (std::optional<Alternate> of = alternateFor(k, base)) {
    const std::string said = " " + base + " IS " + of->label() + " OF " + of->base + ": IT HAS NO ALTERNATES ";
    k.ui.beep();
    k.ui.showUntilNextKey(25, (ScreenBuffer::Cols - static_cast<int>(said.size())) / 2 + 1, said, attr(Yellow, Black));
    return;
  }
  StringVar baseNo{5};
  baseNo = base;
  StringVar baseBid{FigureWidth}, withAdditive{FigureWidth};
  const auto sumUp = [&] {
    const std::optional<BidSummary> s = bidSummary(k, base);
    baseBid = s ? figure(s->base.estimateBid) : std::string();
    withAdditive = s ? figure(s->withAllAdditive) : std::string();
  };
  sumUp();
  Window* shown = nullptr;

  // The three figures of a row come from one reading of its estimate's totals.
  std::optional<EstimateTotals> rowTotals;
  const auto rowFigure = [&rowTotals](double EstimateTotals::*f) {
    return rowTotals ? figure((*rowTotals).*f) : std::string("NO NAME");
  };
  BrowseTable list(k, k.ALT, k.ALT.ALTKY,
                   {.pageRows = 12,
                    .filter = where(k.ALT.BASE, baseNo),
                    .form =
                        [&] {
                          ALTFORM(k, base);
                          sumUp();
                          if (shown) shown->displayAll();
                        }});
  Window w(k.ui, WindowSpec{21, 78}.colour(Yellow, Blue).frame(Frame::Double).help(HelpTopic::Alternates),
           {text(2, 3, "ALTERNATES OF"),
            text(2, 17, base).colour(White, Blue),
            text(2, 24, k.BNM.NAMDSC.text()).colour(White, Blue),
            separator(3, Frame::Double),
            fillArea(4, 2, 1, 76, Yellow, Blue),
            text(4, 3, "No"),
            text(4, 7, "Kind"),
            text(4, 14, "Est."),
            text(4, 20, "Title"),
            text(4, 44, "Bid"),
            text(4, 58, "Cost"),
            text(4, 74, "NET"),
            separator(5, Frame::Single),
            fillArea(6, 2, 12, 76, Black, LightGrey),  // the list rows
            separator(18, Frame::Single),
            text(19, 3, "BASE BID"),
            display(19, 12, baseBid),
            text(19, 28, "BASE WITH ALL ADDITIVE ALTERNATES"),
            display(19, 63, withAdditive),
            text(20, 3, "Ins links  Enter changes  Del unlinks  Esc leaves"),
            invisible(),  // 1 first point
            invisible(),  // 2 pre-list point
            list.column(6, 3, k.ALT.NUMBER, "##0"),
            list.worked(6, 7, 6,
                        [&k] { return std::string(k.ALT.KIND.trimmed() == std::string(1, DeductsLetter) ? "DEDUCT" : "ADD"); }),
            list.column(6, 14, k.ALT.ESTNO),
            list.column(6, 20, k.ALT.TITLE, 12),
            list.worked(6, 33, FigureWidth,
                        [&] {
                          rowTotals = estimateTotals(k, k.ALT.ESTNO.text());
                          return rowFigure(&EstimateTotals::estimateBid);
                        }),
            list.worked(6, 48, FigureWidth, [&] { return rowFigure(&EstimateTotals::estimateCost); }),
            list.worked(6, 63, FigureWidth, [&] { return rowFigure(&EstimateTotals::net); }),
            list.bar(6, 2, 76)});  // 3 selector bar
  shown = &w;
  list.run(w);
}

}  // namespace kostra
