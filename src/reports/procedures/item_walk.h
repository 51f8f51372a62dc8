#pragma once
#include <functional>
#include <optional>

#include "data/records.h"
#include "reports/procedures/estimate_reader.h"

// The walk over one estimate's items that the item reports and the totals
// share: the estimate's records in EST:ESTKY order, read by key; the first
// record of each item (whatever its type) is the item's bid record, every
// later record of the item one of its cost lines. A new item starts where
// EST:ESTITM changes.

namespace kostra {

// What a walk does at each of its steps. A step that returns false ends the
// walk at once (a report stopped by its stop key).
class ItemSteps {
 public:
  virtual ~ItemSteps() = default;
  // Each record as soon as it is read, before it is handled (so an item's
  // first record is read while the item before it is still the current one).
  virtual void read() {}
  // The first record has been looked for, found or not.
  virtual void begin() {}
  // An item's first record, before it is handled as the bid record.
  virtual bool startItem() { return true; }
  // The item's first record.
  virtual void bidRecord() {}
  // A later record of the item.
  virtual bool costLine() { return true; }
  // After each record has been handled.
  virtual bool recordDone() { return true; }
  // After the item's last record.
  virtual bool endItem() { return true; }
};

class ItemWalk {
 public:
  // `wanted` picks the records the walk sees (all of the estimate's when empty).
  ItemWalk(EstimateFile& items, const StringValue& estimateNo, std::function<bool()> wanted = {});
  // A walk over records the caller puts in the buffer, in EST:ESTKY order:
  // `read(true)` the first, `read(false)` each next; false when there is none.
  using RecordSource = std::function<bool(bool first)>;
  ItemWalk(EstimateFile& items, RecordSource read);
  ItemWalk(const ItemWalk&) = delete;

  // Walks every wanted record of the estimate; false when a step ended the
  // walk, true at its end (also for an estimate without records).
  bool run(ItemSteps& steps);
  // Whether the record in the buffer belongs to the item the walk is in;
  // false before the first item.
  bool inCurrentItem() const;

 private:
  EstimateFile& items_;
  std::optional<EstimateReader> reader_;
  RecordSource read_;
  StringVar itemNumber_{4};
  bool started_ = false;
};

}  // namespace kostra
