#pragma once
#include <functional>

#include "run/kostra.h"
#include "reports/report.h"

// The flow every file listing shares: clear the file's buffer, start the
// report, read the file from the start of its key and print one detail band
// per record until the end of the file or the stop key. No totals.

namespace kostra {

struct Listing {
  DataFile& file;
  Key& key;
  ReportLayout layout;
  Band detail;
  std::function<bool()> wanted = {};  // the records listed; every record when empty
};

void printListing(Kostra& k, const Listing& listing);

}  // namespace kostra
