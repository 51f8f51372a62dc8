#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"

// The owner's bid schedule of an estimate as the owner item file keeps it:
// one row for each bid item that came from the owner's schedule, with the
// owner's code, full description, unit and quantity, in the owner's order.

namespace kostra {

struct OwnerItem {
  std::string item;     // OWN:ITEM: the estimate's item it is priced by, as stored (PC characters, 4 bytes)
  std::string code;     // the rest without trailing blanks, PC characters
  std::string description;
  std::string unit;
  std::string section;
  double quantity = 0;
  int seq = 0;
  uint32_t record = 0;  // its record number in the owner item file
};

// Every owner row of the estimate (its number as stored, 5 bytes or fewer)
// in the owner's order. The file's record buffer is left cleared.
std::vector<OwnerItem> ownerItemsOf(DataFiles& files, std::string_view estimateNo);

// The owner row of one item of the estimate; none when the item has none.
std::optional<OwnerItem> ownerItemOf(DataFiles& files, std::string_view estimateNo, std::string_view item);

// Removes every owner row of the estimate, within the caller's step (the
// estimate's name deleted with its items). The error state tells of a
// failing remove.
void removeOwnerItemsOf(DataFiles& files, std::string_view estimateNo);

}  // namespace kostra
