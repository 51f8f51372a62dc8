#include "data/key_sort.h"

#include <array>
#include <cstring>
#include <thread>

namespace kostra {
namespace {

// An entry's bytes, moved as two overlapping words where it is short (as
// most are): a call to memcpy for every entry of every pass costs more than
// the move.
inline void copyEntry(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

// A stable radix sort on the key value's bytes, last byte first; the record
// number in front of each entry is not a sort byte, so equal values keep the
// record-number order they were gathered in. Bytes that are the same in
// every entry (blank padding, a common prefix) cost nothing.
void sortEntries(std::vector<uint8_t>& entries, size_t entrySize) {
  const size_t n = entries.size() / entrySize;
  if (n < 2) return;
  const size_t keyBytes = entrySize - 4;
  std::vector<std::array<size_t, 256>> counts(keyBytes, std::array<size_t, 256>{});
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = entries.data() + i * entrySize + 4;
    for (size_t b = 0; b < keyBytes; ++b) ++counts[b][e[b]];
  }
  std::vector<uint8_t> other(entries.size());
  uint8_t* src = entries.data();
  uint8_t* dst = other.data();
  for (size_t b = keyBytes; b-- > 0;) {
    std::array<size_t, 256>& c = counts[b];
    bool constant = false;
    for (size_t v : c)
      if (v == n) constant = true;
    if (constant) continue;
    size_t sum = 0;
    for (size_t& v : c) {
      size_t k = v;
      v = sum;
      sum += k;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* e = src + i * entrySize;
      copyEntry(dst + c[e[4 + b]]++ * entrySize, e, entrySize);
    }
    std::swap(src, dst);
  }
  if (src != entries.data()) entries.swap(other);
}

void sortEntries(std::vector<std::vector<uint8_t>>& entries, const std::vector<size_t>& entrySizes) {
  size_t total = 0;
  for (const auto& e : entries) total += e.size();
  if (entries.size() < 2 || total < (size_t{4} << 20)) {
    for (size_t k = 0; k < entries.size(); ++k) sortEntries(entries[k], entrySizes[k]);
    return;
  }
  std::vector<std::thread> workers;
  for (size_t k = 1; k < entries.size(); ++k)
    workers.emplace_back([&entries, &entrySizes, k] { sortEntries(entries[k], entrySizes[k]); });
  sortEntries(entries[0], entrySizes[0]);
  for (auto& w : workers) w.join();
}

}  // namespace kostra
