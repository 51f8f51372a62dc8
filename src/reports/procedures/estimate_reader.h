#pragma once
#include <functional>
#include <string>

#include "data/records.h"

// Reads the records of one estimate in EST:ESTKY order. It positions the item
// file on the estimate's first key and stops at the first record of the next
// estimate, so its cost follows the size of the estimate, not of the file; the
// records it gives are those a scan of the whole file would give, in the same
// order.

namespace kostra {

class EstimateReader {
 public:
  // `wanted` picks the records a report prints (all of the estimate's when empty).
  EstimateReader(EstimateFile& items, const StringValue& estimateNo, std::function<bool()> wanted = {});

  // Reads the estimate's first wanted record into the record buffer; false
  // when there is none (the buffer then holds what the last read left).
  bool first();
  // Reads the next wanted record; false at the end of the estimate.
  bool next();

 private:
  bool readOn();

  EstimateFile& items_;
  const StringValue& estimateNo_;
  std::function<bool()> wanted_;
  std::string keyedNumber_;  // the estimate number as its key value holds it
};

}  // namespace kostra
