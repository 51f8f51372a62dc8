#include "reports/procedures/estimate_reader.h"

#include <string>

namespace kostra {

EstimateReader::EstimateReader(EstimateFile& items, const StringValue& estimateNo, std::function<bool()> wanted)
    : items_(items), estimateNo_(estimateNo), wanted_(std::move(wanted)) {}

bool EstimateReader::first() {
  const std::string number = estimateNo_.text();
  items_.clearLow();
  items_.ESTNO = number;
  items_.setAt(items_.ESTKY);
  return readOn();
}

bool EstimateReader::next() { return readOn(); }

bool EstimateReader::readOn() {
  const std::string number = estimateNo_.text();
  while (!items_.eof()) {
    items_.next();
    if (!(items_.ESTNO == number)) return false;  // past the estimate's last key
    if (!wanted_ || wanted_()) return true;
  }
  return false;
}

}  // namespace kostra
