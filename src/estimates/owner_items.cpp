/*
 * Reads and removes an estimate's owner rows through the single record buffer of the owner item
 * file. Both lookups copy what they find into OwnerItem values before clearing that buffer, so
 * callers keep the rows.
 */
#include "estimates/owner_items.h"

#include <climits>

namespace kostra {

namespace {

OwnerItem fromBuffer(OwnerItemFile& own) {
  return {own.ITEM.text(),
          std::string(trimRight(own.CODE.text())),
          std::string(trimRight(own.DESCR.text())),
          std::string(trimRight(own.UNIT.text())),
          std::string(trimRight(own.SECTION.text())),
          own.QTY,
          own.SEQ.get(),
          own.pointer()};
}

}  // namespace

std::vector<OwnerItem> ownerItemsOf(DataFiles& files, std::string_view estimateNo) {
  OwnerItemFile& own = files.OWN;
  std::vector<OwnerItem> out;
  own.clear();
  own.ESTNO = estimateNo;
  // The lowest short sorts ahead of the estimate's rows, so the walk starts at its first one and
  // ends at the first row of another estimate.
  own.SEQ = SHRT_MIN;
  const std::string wanted = own.ESTNO.text();
  own.setAt(own.OWNSEQKY);
  while (files.errors.ok() && !own.eof()) {
    own.next();
    if (!files.errors.ok() || own.ESTNO.text() != wanted) break;
    out.push_back(fromBuffer(own));
  }
  own.clear();
  files.errors.clear();
  return out;
}

std::optional<OwnerItem> ownerItemOf(DataFiles& files, std::string_view estimateNo, std::string_view item) {
  OwnerItemFile& own = files.OWN;
  own.clear();
  own.ESTNO = estimateNo;
  own.ITEM = item;
  own.get(own.OWNKY);
  std::optional<OwnerItem> found;
  if (files.errors.ok()) found = fromBuffer(own);
  own.clear();
  files.errors.clear();
  return found;
}

void removeOwnerItemsOf(DataFiles& files, std::string_view estimateNo) {
  // The rows are collected before the first remove; each is then fetched again by record number.
  for (const OwnerItem& o : ownerItemsOf(files, estimateNo)) {
    files.OWN.get(o.record);
    if (files.errors.ok()) files.OWN.remove();
    if (!files.errors.ok()) return;
  }
}

}  // namespace kostra
