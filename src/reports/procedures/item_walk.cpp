/*
 * Drives the steps with one record of look-ahead: an item ends only once the next record shows
 * another item number or the source has no more.
 */
#include "reports/procedures/item_walk.h"

namespace kostra {

ItemWalk::ItemWalk(EstimateFile& items, const StringValue& estimateNo, std::function<bool()> wanted)
    : items_(items), reader_(std::in_place, items, estimateNo, std::move(wanted)) {
  // The lambda holds this walk's address, so a copied walk would read through the original's
  // reader_.
  read_ = [this](bool first) { return first ? reader_->first() : reader_->next(); };
}

ItemWalk::ItemWalk(EstimateFile& items, RecordSource read) : items_(items), read_(std::move(read)) {}

bool ItemWalk::inCurrentItem() const { return started_ && items_.ESTITM == itemNumber_; }

bool ItemWalk::run(ItemSteps& steps) {
  started_ = false;
  bool found = read_(true);
  if (found) steps.read();
  steps.begin();
  // Without records neither startItem nor endItem runs, so endItem can count on a started item.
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
    found = read_(false);
    if (found) steps.read();
    // Records of items 1, 1, 2 give startItem, bidRecord, costLine, endItem, startItem, bidRecord,
    // endItem.
    if (found && !inCurrentItem()) {
      if (!steps.endItem() || !startItem()) return false;
      itemsFirstRecord = true;
    }
  }
  return steps.endItem();
}

}  // namespace kostra
