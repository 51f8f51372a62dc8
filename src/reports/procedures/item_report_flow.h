#pragma once
#include <functional>
#include <optional>
#include <string>

#include "run/kostra.h"
#include "reports/report.h"

// The flow the reports of an estimate's items share: read the first wanted
// record, open the report, print each record's line, a blank line after each
// group of records (when the report groups them) and the totals at the end.
// A report declares its layout and what it does with a record:
//
//   ItemReport r;
//   r.layout = {"PRESTM", heading, 53};
//   r.line = detail;
//   r.readFirst = [&] { return reader.first(); };
//   r.readNext = [&] { return reader.next(); };
//   r.group = [&] { return itemGroup(k.EST); };
//   printItemReport(k, r);

namespace kostra {

struct ItemReport {
  ItemReport() = default;
  ItemReport(const ItemReport&) = delete;

  ReportLayout layout;
  Band line;  // one wanted record
  // Read the first and the next wanted record into the item buffer; false
  // when there is none left.
  std::function<bool()> readFirst;
  std::function<bool()> readNext;
  // The value that groups the records; a group ends with a blank line. No
  // function: the records are not grouped and no blank line is printed.
  std::function<std::string()> group;
  std::function<void()> onRead;     // after each record read: the line's figures
  std::function<void()> onPrinted;  // after its line is printed: the totals
  std::optional<Band> totals;       // at the end, unless the report was stopped

  // The estimate number the headings show: the current record's, and the
  // chosen estimate's (SELESTNO) before any record is read, so a report
  // without records, or a page begun after the last one, never shows a
  // cleared number or one of another estimate read past the end.
  StringVar estimateNo{5};
};

// Clears the item buffer, starts the report and prints it to the end or until
// the stop key.
void printItemReport(Kostra& k, ItemReport& r);

// Group values as the key orders them (letters folded as the key folds them).
// The item of a record in EST:ESTKY order.
std::string itemGroup(const EstimateFile& items);
// The master number of a record in EST:ESTMASKY order.
std::string masterGroup(const EstimateFile& items);

}  // namespace kostra
