/*
 * Reads one record ahead of printing, so a file with no wanted record still opens and closes its
 * report without a detail line.
 */
#include "reports/procedures/listing_flow.h"

#include "reports/procedures/sequential_read.h"

namespace kostra {

void printListing(Kostra& k, const Listing& l) {
  l.file.clear();
  Report report(k.platform, l.layout);
  l.file.set(l.key);
  bool found = readNextWanted(l.file, l.wanted);
  report.open();
  while (found) {
    if (!report.print(l.detail)) return;  // stopped: the report is closed
    found = readNextWanted(l.file, l.wanted);
    report.refreshDate();
  }
  report.close();
}

}  // namespace kostra
