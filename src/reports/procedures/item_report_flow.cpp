#include "reports/procedures/item_report_flow.h"

namespace kostra {

namespace {

// The bytes of a key value that its first `components` components make.
std::string keyPrefix(const Key& key, const uint8_t* record, size_t components) {
  size_t length = 0;
  for (size_t i = 0; i < components && i < key.components().size(); ++i)
    length += static_cast<size_t>(key.components()[i]->length());
  return key.valueOf(record).substr(0, length);
}

const Band& groupEnd() {
  static const Band band{layout::blank()};
  return band;
}

// Reads with `read`; a record found becomes the current one.
bool readRecord(Kostra& k, ItemReport& r, Report& report, const std::function<bool()>& read) {
  if (!read()) return false;
  report.refreshDate();
  r.estimateNo = k.EST.ESTNO;
  if (r.onRead) r.onRead();
  return true;
}

}  // namespace

std::string itemGroup(const EstimateFile& items) { return keyPrefix(items.ESTKY, items.record(), 2); }

std::string masterGroup(const EstimateFile& items) { return keyPrefix(items.ESTMASKY, items.record(), 1); }

void printItemReport(Kostra& k, ItemReport& r) {
  k.EST.clear();
  r.estimateNo = k.SELESTNO;
  Report report(k.platform, r.layout);

  bool found = readRecord(k, r, report, r.readFirst);
  report.open();
  std::string group = found && r.group ? r.group() : std::string();
  while (found) {
    if (!report.print(r.line)) return;  // stopped: the report is closed
    if (r.onPrinted) r.onPrinted();
    found = readRecord(k, r, report, r.readNext);
    if (found && r.group && r.group() != group) {
      if (!report.print(groupEnd())) return;
      group = r.group();
    }
  }
  if (r.group && !report.print(groupEnd())) return;  // the last group's end
  if (r.totals && !report.print(*r.totals)) return;
  report.close();
}

}  // namespace kostra
