#include "reports/procedures/estimate_reader.h"

#include <string>

namespace kostra {

namespace {

// The estimate number as the key orders it (letters folded to upper case).
std::string keyedNumber(EstimateFile& items) {
  return items.ESTKY.valueOf(items.record()).substr(0, static_cast<size_t>(items.ESTNO.length()));
}

}  // namespace

EstimateReader::EstimateReader(EstimateFile& items, const StringValue& estimateNo, std::function<bool()> wanted)
    : items_(items), estimateNo_(estimateNo), wanted_(std::move(wanted)) {}

bool EstimateReader::first() {
  items_.clearLow();
  items_.ESTNO = estimateNo_.text();
  keyedNumber_ = keyedNumber(items_);
  items_.setAt(items_.ESTKY);
  return readOn();
}

bool EstimateReader::next() { return readOn(); }

// The key folds case, so a number that differs from the estimate's only in
// the case of a letter sorts among its records: such a record is skipped, as
// a scan of the whole file would skip it, and only a different key value
// ends the estimate.
bool EstimateReader::readOn() {
  const std::string number = estimateNo_.text();
  while (!items_.eof()) {
    items_.next();
    if (keyedNumber(items_) != keyedNumber_) return false;  // past the estimate's last key
    if (!(items_.ESTNO == number)) continue;
    if (!wanted_ || wanted_()) return true;
  }
  return false;
}

}  // namespace kostra
