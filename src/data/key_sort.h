#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Sorting the entries of a key rebuild: (record number, key value) entries
// gathered in record-number order are put in key order, equal key values
// staying in record-number order.

namespace kostra {

void sortEntries(std::vector<uint8_t>& entries, size_t entrySize);
// Several keys at once, each on a thread of its own when they are large.
void sortEntries(std::vector<std::vector<uint8_t>>& entries, const std::vector<size_t>& entrySizes);

}  // namespace kostra
