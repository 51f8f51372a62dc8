#pragma once
#include <map>
#include <vector>

#include "data/kept_buffer.h"
#include "reports/procedures/estimate_totals.h"

// What the estimate's own changes (reprice, carrying a quote) work out before
// they write: the main estimate's walk with some lines' amounts replaced.

namespace kostra {

// The main estimate's walk, keeping each record's extension as it is held
// (the bid extension of an item's first record, the line extension of the
// others), with the amounts of `amounts` (by record number) in place of the
// stored ones: the figures of the estimate as it would be with them.
class ExtensionWalk : public EstimateTotalling {
 public:
  ExtensionWalk(EstimateFile& items, const NamesFile& rates, const std::map<uint32_t, double>& amounts)
      : EstimateTotalling(items, rates), items_(items), amounts_(amounts) {}

  void read() override {
    if (auto it = amounts_.find(items_.pointer()); it != amounts_.end()) items_.ESTAMT = it->second;
    EstimateTotalling::read();
  }
  void bidRecord() override {
    EstimateTotalling::bidRecord();
    extension[items_.pointer()] = bidExtension;
  }
  bool costLine() override {
    EstimateTotalling::costLine();
    extension[items_.pointer()] = line.lineExtension;
    return true;
  }

  std::map<uint32_t, double> extension;

 private:
  EstimateFile& items_;
  const std::map<uint32_t, double>& amounts_;
};

}  // namespace kostra
