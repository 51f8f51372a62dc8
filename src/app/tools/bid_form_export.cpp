/*
 * Exports one estimate's bid form as CSV or JSON, to the path given with --out or else to standard
 * output. The options are checked first, then the files are opened to read, the estimate is chosen
 * and bidForm works out the rows; asCsv or asJson turns these into one complete string before
 * anything is written. Rows with problems stop the export unless a draft is asked for. Complaints
 * and notes go to standard error, so they do not mix with the exported data.
 */
#include "app/tools/bid_form_export.h"

#include <charconv>
#include <iostream>

#include "app/tools/choices.h"
#include "app/tools/csv.h"
#include "app/tools/output_file.h"
#include "app/tools/pc_text.h"
#include "app/tools/tool_error.h"
#include "app/tools/tool_run.h"
#include "reports/procedures/bid_form.h"

namespace kostra::tools {
namespace {

// With two places and a decimal comma 12.5 becomes "12,50". The JSON calls leave the dialect at
// its default, as a JSON number must have a point.
std::string decimals(double v, int places, const CsvDialect& d = {}) {
  if (v == 0) v = 0;  // no "-0.00"
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
  std::string out = ec == std::errc() ? std::string(buf, end) : std::string();
  if (d.decimalComma)
    if (const size_t point = out.find('.'); point != std::string::npos) out[point] = ',';
  return out;
}

std::string text(const std::string& pc) { return pcToUtf8(pc); }

std::string asCsv(const BidForm& form, bool draft, const CsvDialect& d) {
  std::string out = csvRecord({"code", "description", "unit", "quantity", "unit_price", "extension"}, d);
  // A row that is priced but not extended leaves its extension empty, where the JSON has null, so
  // that it is not read as an amount of zero.
  for (const BidFormRow& r : form.rows)
    out += csvRecord({guardFormula(text(r.owner.code)), guardFormula(text(r.owner.description)),
                      guardFormula(text(r.owner.unit)), numberCell(r.owner.quantity, d), decimals(r.unitPrice, 2, d),
                      r.priced && !r.extended ? std::string() : decimals(r.extension, 2, d)},
                     d);
  // The draft mark sits in the code column, so this row keeps the same six cells as the others.
  out += csvRecord({draft ? "DRAFT" : "", "TOTAL", "", "", "", decimals(form.total, 2, d)}, d);
  return out;
}

// The problem key is present only on a row that has one, so a reader must not count on finding it.
std::string asJson(const BidForm& form, bool draft) {
  std::string out = "{\"estimate\": " + jsonText(text(form.estimateNo)) + ", \"name\": " + jsonText(text(form.name)) +
                    ", \"draft\": " + (draft ? "true" : "false") + ",\n \"rows\": [";
  for (size_t i = 0; i < form.rows.size(); ++i) {
    const BidFormRow& r = form.rows[i];
    out += std::string(i ? "," : "") + "\n  {\"code\": " + jsonText(text(r.owner.code)) +
           ", \"description\": " + jsonText(text(r.owner.description)) + ", \"unit\": " + jsonText(text(r.owner.unit)) +
           ", \"quantity\": " + numberCell(r.owner.quantity) + ", \"unit_price\": " + decimals(r.unitPrice, 2) +
           ", \"extension\": " + (r.priced && !r.extended ? std::string("null") : decimals(r.extension, 2)) + ", \"item\": " + jsonText(text(r.owner.item)) +
           (r.problem.empty() ? std::string() : ", \"problem\": " + jsonText(text(r.problem))) + "}";
  }
  out += "],\n \"total\": " + decimals(form.total, 2) + ", \"estimate_total_bid\": " + decimals(form.estimateTotalBid, 2) +
         ", \"differences\": [";
  for (size_t i = 0; i < form.differences.size(); ++i)
    out += std::string(i ? ", " : "") + jsonText(text(form.differences[i]));
  return out + "]}\n";
}

}  // namespace

int exportBidForm(const Arguments& a) {
  if (!a.value("--estimate")) throw usageError("bidform needs --estimate");
  if (a.flag("--csv") && a.flag("--json")) throw usageError("--csv or --json, not both");
  if (!a.flag("--csv") && !a.flag("--json")) throw usageError("say the format: --csv or --json");
  const bool draft = a.flag("--draft");

  ToolRun run(std::filesystem::current_path(), "-");
  run.openToRead();
  Kostra& k = run.k();
  // Has to come before bidForm, which is given the number held in k.SELESTNO.
  chooseEstimate(k, *a.value("--estimate"));
  const std::optional<BidForm> form = bidForm(k, k.SELESTNO.text());
  if (!form) throw ToolError("there is no estimate number " + text(k.SELESTNO.text()));
  if (form->rows.empty())
    throw ToolError("estimate " + text(form->estimateNo) + " has no owner's schedule (kostra import schedule takes it in)");
  const std::vector<std::string> problems = form->problems();
  // All problems are listed before the refusal below, so the user can see them in one run.
  for (const std::string& p : problems) std::cerr << (draft ? "draft: " : "bidform: ") << text(p) << "\n";
  if (!problems.empty() && !draft)
    throw ToolError(std::to_string(problems.size()) + (problems.size() == 1 ? " row keeps" : " rows keep") +
                    " the bid form from being final; nothing was written (--draft writes it marked DRAFT)");
  // Differences are only reported: unlike problems they do not hold back a final form.
  for (const std::string& d : form->differences) std::cerr << "note: " << text(d) << "\n";

  const std::string out = a.flag("--json") ? asJson(*form, draft) : asCsv(*form, draft, dialectOf(a).value_or(CsvDialect{}));
  if (const std::optional<std::string> path = a.value("--out")) writeOutput(*path, out);
  else writeStandardOutput(out);
  return 0;
}

}  // namespace kostra::tools
