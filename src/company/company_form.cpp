// The company form (SHOWCODAT): adds, changes or deletes one company record,
// its name and address and the burden rates of every cost type.

#include <string>
#include <vector>

#include "company/company.h"
#include "company/rates.h"
#include "run/cost_types.h"
#include "screen/form.h"

namespace kostra {

// Builds the company window at run time from the CostTypes table and hands it to an UpdateForm,
// which runs it on the company record in k.COD. The entries are bound straight to that buffer's
// fields, so the company to change or delete must already be there. Row numbers are worked out
// first, then labels and entries are appended, with one label and three entries for each cost
// type.
void SHOWCODAT(Kostra& k) {
  CompanyFile& c = k.COD;
  FormSpec layout;
  // The checks have to be in layout before the next statement moves it into the form.
  burdenRatesOf(c).addChecks(layout);
  UpdateForm form(k, c, std::move(layout));

  auto field = [](Element e) { return e.colour(Yellow, Blue).active(Black, LightGrey); };
  auto rate = [&](int row, int col, RealField& f) { return field(entry(row, col, f, RatePattern).insert()); };
  auto description = [&](int row, StringField& f) { return field(entry(row, 14, f).leftJustify()); };
  // A row a cost type, then the two burdens of their own; what follows them
  // moves down with them.
  constexpr int FirstTypeRow = 12;
  // With five cost types allRow is 17, bidRow 18 and quoteRow 20, and the vertical rule of bidRow
  // - 9 = 9 rows runs from row 10 to row 18.
  const int allRow = FirstTypeRow + static_cast<int>(CostTypes.size()), bidRow = allRow + 1;
  const int quoteRow = bidRow + 2;
  std::vector<Element> e{text(2, 27, "Company Data & Burdens"),
            text(3, 4, "No."),
            display(3, 23, k.MSGLINE).colour(Yellow, Blue),
            separator(4, Frame::Single),
            text(5, 9, "Name   :"),
            text(6, 9, "Address:"),
            text(7, 9, "Address:"),
            text(8, 9, "Phone  :"),
            separator(9, Frame::Single).junctionDown(59),
            vline(10, 59, bidRow - 9),
            text(10, 4, "BURDENS   DESCRIPTIONS OF DIRECTS              DIRECT"),
            text(10, 61, "INDIRECT"),
            separator(11, Frame::Single).crossing(59)};
  int row = FirstTypeRow;
  for (const CostType& t : CostTypes) e.push_back(text(row++, 4, std::string(1, t.letter) + " Types"));
  e.insert(e.end(), {
      text(allRow, 4, "All Direct Costs"),
      text(bidRow, 4, "Bid Amounts"),
      separator(bidRow + 1, Frame::Single).junctionUp(59),
      text(quoteRow, 29, "PRICE QUOTE DESCRIPTIONS"),
      text(quoteRow + 1, 3, "Top:"),
      text(quoteRow + 2, 3, "Bottom:"),
      invisible(),                                                                            // first point
      entry(3, 8, c.CONOBR).required().upper().leftJustify().colour(White, Blue).active(Black, LightGrey),
      field(entry(5, 18, c.CONAM)),
      field(entry(6, 18, c.COADR1)),
      field(entry(7, 18, c.COADR2)),
      field(entry(8, 18, c.PHONE)),
  });
  // The label loop left row past the last type, so it starts again to put each type's entries
  // beside its label.
  row = FirstTypeRow;
  for (const CostType& t : CostTypes) {
    // The table holds pointers to members, and c.* turns each into the field of this record.
    e.insert(e.end(), {description(row, c.*t.companyDirectText), rate(row, 51, c.*t.companyDirect),
                       rate(row, 63, c.*t.companyIndirect)});
    ++row;
  }
  e.insert(e.end(), {
      rate(allRow, 63, c.*CompanyAllIndirect),
      rate(bidRow, 63, c.*CompanyBidIndirect),
      field(entry(quoteRow + 1, 12, c.TERMS)),
      field(entry(quoteRow + 2, 12, c.QBOTTOM)),
      invisible(),                                                                            // last point: writes
      confirmation(),
  });
  // Two rows follow the quote heading and one is left for the frame: quoteRow 20 gives 23 rows.
  Window w(k.ui, WindowSpec{quoteRow + 3, 71}.colour(Yellow, Blue).frame(Frame::Double), std::move(e));
  form.run(w);
}

}  // namespace kostra
