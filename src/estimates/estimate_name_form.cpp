// The estimate name form (DSPLYNAMS): adds, changes or deletes one estimate's
// name record with its burden rates; a new one starts from a company's rates,
// and deleting one deletes every item of its estimate with it.

#include <string>

#include "company/company.h"
#include "company/rates.h"
#include "estimates/alternates.h"
#include "estimates/crews.h"
#include "estimates/estimate_names.h"
#include "estimates/owner_items.h"
#include "estimates/quotes.h"
#include "data/step.h"
#include "run/cost_types.h"
#include "screen/form.h"
#include "screen/stop_box.h"

namespace kostra {

namespace {

// A new name starts from the burdens and descriptions of the company in the
// company record buffer; afterwards it never follows that company.
void copyCompanyBurdens(Kostra& k) {
  NamesFile& n = k.BNM;
  const CompanyFile& c = k.COD;
  n.*NamesAllIndirect = c.*CompanyAllIndirect;
  n.*NamesBidIndirect = c.*CompanyBidIndirect;
  for (const CostType& t : CostTypes) {
    n.*t.indirect = c.*t.companyIndirect;
    n.*t.direct = c.*t.companyDirect;
    n.*t.directText = c.*t.companyDirectText;
  }
}

// Before a new name's fields are shown: the user picks the company whose
// burdens it starts from. Leaving the choice with Esc or Ctrl+Esc leaves that
// key as the last key, so the form's first point closes the form.
void startFromCompany(Kostra& k) {
  SHOWCO1(k);
  k.REQUEST = request::Add;
  copyCompanyBurdens(k);
}

// Deletes the name in the buffer with every item record of its estimate,
// found through the estimate number key (items of other estimates stay), and
// all that the files beside the five keep for it (the owner's schedule, its
// items' production, its lines' quotes, every link that makes it a base or an alternate), in
// one all-or-nothing step: when any write fails, or the program is killed on
// the way, all of it stays. A failure shows the stop box.
void deleteNameWithItems(Kostra& k) {
  EstimateFile& est = k.EST;
  Step step({&est, &k.BNM, &k.OWN, &k.ALT, &k.PRD, &k.QUO});
  if (k.errors.ok()) {
    est.clearLow();
    est.ESTNO = k.BNM.NAMNO;
    const std::string wanted = est.ESTBYNO.valueOf(est.record());
    est.setAt(est.ESTBYNO, 0);
    while (k.errors.ok() && !est.eof()) {
      est.next();
      if (!k.errors.ok() || est.ESTBYNO.valueOf(est.record()) != wanted) break;  // past this estimate's items
      if (est.ESTNO == k.BNM.NAMNO) est.remove();
    }
  }
  if (k.errors.ok()) removeOwnerItemsOf(k, k.BNM.NAMNO.text());  // the owner's schedule goes with its items
  // Its links as a base or an alternate go with it; the other estimates stay.
  if (k.errors.ok()) removeLinksOf(k, k.BNM.NAMNO);
  if (k.errors.ok()) removeProductionsOf(k, k.BNM.NAMNO.text());  // its items' crews and production
  if (k.errors.ok()) removeQuotesOf(k, k.BNM.NAMNO.text());       // the quotes of its lines
  if (k.errors.ok()) k.BNM.remove();
  if (k.errors.ok()) step.commit();
  // Deleted all the same: the records are gone, only their keys lag behind.
  if (k.errors.ok() && step.keysBehind().any()) showStopBox(k.ui, step.keysBehind().text());
  if (k.errors.code == err::InUse || k.errors.code == err::Busy || k.errors.code == err::ReadOnly) {
    // Another user has the estimate open, or a step of theirs holds its
    // records (a shared database): said under the list until the next key,
    // nothing deleted.
    const std::string said = k.errors.text.substr(0, ScreenBuffer::Cols);
    k.ui.beep();
    k.ui.showUntilNextKey(25, (ScreenBuffer::Cols - static_cast<int>(said.size())) / 2 + 1, said,
                          attr(Yellow, Black));
    return;
  }
  if (!k.errors.ok()) showStopBox(k.ui, k.errors.text);
}

}  // namespace

void DSPLYNAMS(Kostra& k) {
  NamesFile& n = k.BNM;
  FormSpec layout{.uniqueKey = {.key = &n.ESTNAMKY, .on = &n.NAMNO},
                .beforeFirstStep =
                    [&k] {
                      if (k.REQUEST == request::Add) startFromCompany(k);
                    },
                // A deletion takes the items with the name, all or none, so
                // that no later estimate of its number inherits them; it is
                // done here, and with REQUEST 0 the form closes without
                // writing again.
                .beforeWrite =
                    [&k] {
                      if (k.REQUEST != request::Delete) return;
                      deleteNameWithItems(k);
                      k.REQUEST = request::Done;
                    }};
  burdenRatesOf(n).addChecks(layout);
  UpdateForm form(k, n, std::move(layout));

  // A burden row a cost type, then the two burdens of their own; what
  // follows them moves down with them.
  constexpr int FirstTypeRow = 10;
  const int allRow = FirstTypeRow + static_cast<int>(CostTypes.size()), bidRow = allRow + 1;
  const int commentRow = bidRow + 2;
  std::vector<Element> e = {
      text(2, 28, "ESTIMATE NAMES").colour(LightCyan, Blue),
      display(3, 19, k.MSGLINE).colour(LightGreen, Blue),
      separator(4, Frame::Double),
      text(5, 12, "Number"),
      text(6, 12, "Name"),
      separator(7, Frame::Single).junctionDown(55),
      text(8, 4, "BURDENS"),
      text(8, 20, "DESCRIPTIONS"),
      text(8, 48, "DIRECT"),
      vline(8, 55, 1),
      text(8, 57, "INDIRECT"),
      separator(9, Frame::Single).crossing(55),
      vline(FirstTypeRow, 55, bidRow - FirstTypeRow + 1),
      text(allRow, 12, "Burden on All Direct Costs"),
      text(bidRow, 12, std::string(1, BidLetter) + " Items"),
      separator(bidRow + 1, Frame::Single).junctionUp(55),
      text(commentRow, 9, "Comments:"),
      separator(commentRow + 1, Frame::Single),
      text(commentRow + 2, 14, "DELETIONS WILL DELETE ALL RELATED RECORDS").colour(LightCyan, Blue),
      invisible(),                                                     // first point
      entry(5, 22, n.NAMNO).required().upper().leftJustify(),
      entry(6, 22, n.NAMDSC).required().leftJustify(),
  };
  int row = FirstTypeRow;
  for (const CostType& t : CostTypes) {  // a burden row a cost type
    e.push_back(text(row, 6, std::string(1, t.letter)));
    e.push_back(entry(row, 13, n.*t.directText).leftJustify());
    e.push_back(rateEntry(row, 48, n.*t.direct));
    e.push_back(rateEntry(row, 59, n.*t.indirect));
    ++row;
  }
  e.push_back(rateEntry(allRow, 59, n.*NamesAllIndirect));
  e.push_back(rateEntry(bidRow, 59, n.*NamesBidIndirect));
  e.push_back(entry(commentRow, 20, n.NAMCOMNT).leftJustify());
  e.push_back(invisible());                                            // last point: writes
  e.push_back(confirmation());

  Window w(k.ui, WindowSpec{commentRow + 3, 67}.colour(Yellow, Blue).frame(Frame::Double), std::move(e));
  form.run(w);
}

}  // namespace kostra
