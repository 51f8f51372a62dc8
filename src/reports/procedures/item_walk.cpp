/*
 * Turns a flat run of records into item steps by reading one record ahead and comparing its item
 * number with the one saved when the item started.
 */
#include "reports/procedures/item_walk.h"

namespace kostra {

ItemWalk::ItemWalk(EstimateFile& items, const StringValue& estimateNo, std::function<bool()> wanted)
    : items_(items), reader_(items, estimateNo, std::move(wanted)) {}

bool ItemWalk::inCurrentItem() const { return started_ && items_.ESTITM == itemNumber_; }

bool ItemWalk::run(ItemSteps& steps) {
  started_ = false;
  bool found = reader_.first();
  if (found) steps.read();
  steps.begin();
  if (!found) return true;

  auto startItem = [&] {
    itemNumber_ = items_.ESTITM;
    started_ = true;
    return steps.startItem();
  };
  if (!startItem()) return false;
  bool itemsFirstRecord = true;
  while (found) {
    if (itemsFirstRecord) {
      itemsFirstRecord = false;
      steps.bidRecord();
    } else if (!steps.costLine()) {
      return false;
    }
    if (!steps.recordDone()) return false;
    found = reader_.next();
    if (found) steps.read();
    // The buffer already holds the next item's record here, so endItem must use figures kept from
    // earlier steps. With items 0010, 0010, 0020, the third read ends 0010 and then starts 0020.
    if (found && !inCurrentItem()) {
      if (!steps.endItem() || !startItem()) return false;
      itemsFirstRecord = true;
    }
  }
  return steps.endItem();
}

}  // namespace kostra
