/*
 * Runs the form that adds, changes or deletes one quote of a cost line. UPDQUOTE first reads the
 * estimate's quotes, then gives UpdateForm the checks built by the small functions here and runs
 * it on a window whose entries stand on the fields of the QUO buffer. The checks hold references
 * to the line and to the stored quotes, so both must outlive form.run(). A quote marked as carried
 * loses its mark when what it asks is changed.
 */
#include <cmath>
#include <cstdio>

#include "data/kept_buffer.h"
#include "estimates/quote_board.h"
#include "screen/stop_box.h"
#include "screen/form.h"

namespace kostra {

namespace {

std::string receivedNow(Kostra& k) {
  const DateTime t = k.platform.clock.now();
  char text[32];
  // Zero-padded to 16 characters, the shape isReceivedTime() asks for, so the default passes the
  // check on its own field.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

// The order a quote covers: the line's own, or 0 for every line of the
// item of the line's type.
FieldCheck coverCheck(Kostra& k, const QuotedLine& line) {
  return [&k, &line](UpdateForm& form) {
    const int order = k.QUO.ORDER.get();
    // For a line of order 3, the orders 3 and 0 pass and 2 is refused.
    if (order != 0 && order != line.order) form.refuse("ORDER " + std::to_string(line.order) + " OR 0 (ALL)");
  };
}

FieldCheck priceCheck(Kostra& k) {
  return [&k](UpdateForm& form) {
    const double price = k.QUO.PRICE;
    // NaN is not below 0, so it takes the isfinite test to refuse it.
    if (!std::isfinite(price) || price < 0) form.refuse("A PRICE OF 0 OR MORE");
  };
}

FieldCheck plugCheck(Kostra& k) {
  return [&k](UpdateForm& form) {
    // A plug may be below 0, as it can take money off the price; planCarry() refuses a leveled
    // price that ends up below 0.
    if (!std::isfinite(static_cast<double>(k.QUO.PLUG))) form.refuse("NOT A NUMBER");
  };
}

// One vendor, one quote a line: not one for this line and one for every line of its type.
FieldCheck overlapCheck(Kostra& k, const QuotedLine& line, const std::vector<LeveledQuote>& stored) {
  return [&k, &line, &stored](UpdateForm& form) {
    QuoteFile& q = k.QUO;
    // The stored list also holds the quote being changed, and its record number keeps it from
    // clashing with itself. A new quote has no record yet, and 0 excepts none.
    const uint32_t self = k.REQUEST == request::Add ? 0 : q.pointer();
    if (overlappingQuote(stored, line.item, q.ORDER.get(), line.type, q.VENDOR.text(), self))
      form.refuse(q.ORDER.get() == 0 ? "QUOTES ONE OF THESE ALREADY" : "QUOTES ALL OF THIS TYPE");
  };
}

// The estimate's quotes, read before the form starts; the buffer and the
// record it stands on are the form's again afterwards.
std::vector<LeveledQuote> otherQuotes(Kostra& k) {
  QuoteFile& q = k.QUO;
  const bool adding = k.REQUEST == request::Add;
  // Noted before estimateQuotes() reads through the same file.
  const uint32_t at = q.pointer();
  std::vector<LeveledQuote> stored = estimateQuotes(k, k.SELESTNO.text());
  // The record is not put back here: UPDQUOTE sees the error and opens no form.
  if (!k.errors.ok()) return stored;
  if (adding) {
    q.clearCurrent();
  } else {
    // get() makes the record current again but overwrites the buffer; typed puts the contents back
    // when the block ends.
    const KeptBuffer typed(q);
    q.get(at);
  }
  return stored;
}

FieldCheck receivedCheck(Kostra& k) {
  return [&k](UpdateForm& form) {
    if (!isReceivedTime(k.QUO.RECEIVED.trimmed())) form.refuse("YYYY-MM-DD HH:MM, PLEASE");
  };
}

}  // namespace

void UPDQUOTE(Kostra& k, const QuotedLine& line) {
  QuoteFile& quo = k.QUO;
  const std::vector<LeveledQuote> stored = otherQuotes(k);
  if (!k.errors.ok()) return showStopBox(k.ui, k.errors.text);
  const std::string allOfType = "0: every " + std::string(trimRight(line.type)) + " line of item " +
                                std::string(trimRight(line.item));
  // For display only; the record gets its item and type from line in the check on Vendor.
  StringVar item{4}, type{1};
  // What the quote asked when the form opened: a carried quote whose price
  // changes is no longer what its lines hold, and loses its mark in the same write.
  struct Asked {
    // These fields decide the leveled price and the lines it covers. A new note or received time
    // is not among them and keeps the mark.
    int order = 0;
    std::string basis;
    double price = 0, plug = 0;
    bool operator==(const Asked&) const = default;
  };
  auto asked = [&quo] { return Asked{quo.ORDER.get(), quo.BASIS.text(), quo.PRICE, quo.PLUG}; };
  Asked opened;
  item = line.item;
  type = line.type;
  UpdateForm form(k, quo,
                  {.uniqueKey = {.key = &quo.QUOKY, .on = &quo.VENDOR},
                   .beforeFirstStep =
                       [&] {
                         // Noted before anything is typed, so a price changed from 10 to 12
                         // differs from it in beforeWrite.
                         opened = asked();
                         if (k.REQUEST != request::Add) return;
                         // Defaults for a new quote only; a stored one keeps its own order, basis
                         // and time.
                         quo.ORDER = line.order;
                         quo.BASIS = "U";
                         quo.RECEIVED = receivedNow(k);
                       },
                   .beforeWrite =
                       [&] {
                         // Only the mark goes. The amounts in the estimate lines stay as they are
                         // until a quote is carried again.
                         if (k.REQUEST == request::Change && !(asked() == opened)) quo.CARRIED = " ";
                       },
                   // The unique key and the record take the line's estimate, item and type.
                   .checksOn = {{&quo.ORDER, coverCheck(k, line)},
                                {&quo.VENDOR,
                                 [&](UpdateForm& f) {
                                   // None of these three has an entry on the form, so they are
                                   // filled on the field where the key is checked.
                                   quo.ESTNO = k.SELESTNO;
                                   quo.ITEM = line.item;
                                   quo.TYPE = line.type;
                                   overlapCheck(k, line, stored)(f);
                                 }},
                                {&quo.PRICE, priceCheck(k)},
                                {&quo.PLUG, plugCheck(k)},
                                {&quo.RECEIVED, receivedCheck(k)}}});

  auto prompt = [](int row, const char* s) { return text(row, 4, s).colour(White, Green); };
  // Order is asked before Vendor because the overlap check on Vendor reads the order typed.
  Window w(k.ui, WindowSpec{17, 58}.colour(LightCyan, Green).frame(Frame::Double),
           {text(2, 25, "QUOTE").colour(Yellow, Green),
            display(3, 4, k.MSGLINE).colour(White, Green),
            separator(4, Frame::Double),
            prompt(5, "ESTIMATE NO."),
            display(5, 17, k.SELESTNO),
            text(5, 24, "Item"),
            display(5, 29, item),
            text(5, 35, "Type"),
            display(5, 40, type),
            separator(6, Frame::Single),
            prompt(7, "Order"),
            text(7, 20, "(" + allOfType + ")"),
            prompt(8, "Vendor"),
            prompt(9, "Basis"),
            text(9, 23, "U unit price, L lump sum"),
            prompt(10, "Price"),
            prompt(11, "Plug"),
            prompt(12, "Plug for"),
            prompt(13, "Note"),
            prompt(14, "Received"),
            prompt(15, "Carried"),
            display(15, 15, quo.CARRIED),
            invisible(),                                                      // 1 first point
            entry(7, 15, quo.ORDER, "##0").insert(),                          // 2
            entry(8, 15, quo.VENDOR).required().leftJustify().selectOnArrival(),                // 3
            option(9, 15, quo.BASIS, choicesAcross(9, 18, 2, {"U", "L"})),     // 4
            entry(10, 15, quo.PRICE, "#########0.0000").insert(),              // 5
            entry(11, 15, quo.PLUG, "-########0.0000").insert(),               // 6
            entry(12, 15, quo.PLUGNOTE).selectOnArrival(),                                       // 7
            entry(13, 15, quo.NOTE).selectOnArrival(),                                           // 8
            entry(14, 15, quo.RECEIVED).selectOnArrival(),                                       // 9
            invisible(),                                                       // 10 last point: writes
            confirmation()});                                                  // 11
  form.run(w);
}

}  // namespace kostra
