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



// One pass of the sort: a byte of the key value, or two neighbours read as
// one 16-bit digit, the first more significant.
struct Digit {
  size_t at, width;
};

// Two neighbouring bytes make one pass where the pairs of values they take
// are at most this many: such a pass scatters to as few places as a pass on
// one byte (its writes stay in the processor's caches) and saves a pass over
// the whole array.
constexpr size_t PairLimit = 1024;

size_t distinctValues(const std::array<size_t, 256>& counts) {
  size_t d = 0;
  for (size_t v : counts) d += v != 0;
  return d;
}

// The passes, least significant first; a byte the same in every entry is none.
std::vector<Digit> digitsOf(const std::vector<std::array<size_t, 256>>& counts) {
  std::vector<Digit> out;
  for (size_t b = counts.size(); b-- > 0;) {
    const size_t d = distinctValues(counts[b]);
    if (d <= 1) continue;
    if (b > 0) {
      const size_t before = distinctValues(counts[b - 1]);
      if (before > 1 && d * before <= PairLimit) {
        out.push_back({b - 1, 2});
        --b;
        continue;
      }
    }
    out.push_back({b, 1});
  }
  return out;
}

// Counts become the place of each digit value's first entry.
void toStarts(size_t* counts, size_t values) {
  size_t sum = 0;
  for (size_t i = 0; i < values; ++i) {
    const size_t k = counts[i];
    counts[i] = sum;
    sum += k;
  }
}

}  // namespace

// A stable radix sort on the key value's bytes, last byte first; the record
// number in front of each entry is not a sort byte, so equal values keep the
// record-number order they were gathered in. Bytes that are the same in
// every entry (blank padding, a common prefix) cost nothing, and neighbours
// that take few values between them go in one pass.
void sortEntries(std::vector<uint8_t>& entries, size_t entrySize) {
  const size_t n = entries.size() / entrySize;
  if (n < 2) return;
  const size_t keyBytes = entrySize - 4;
  std::vector<std::array<size_t, 256>> counts(keyBytes, std::array<size_t, 256>{});
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = entries.data() + i * entrySize + 4;
    for (size_t b = 0; b < keyBytes; ++b) ++counts[b][e[b]];
  }
  const std::vector<Digit> digits = digitsOf(counts);
  // The pairs' counts, in one more reading of the entries.
  std::vector<std::vector<size_t>> pairCounts(digits.size());
  for (size_t d = 0; d < digits.size(); ++d)
    if (digits[d].width == 2) pairCounts[d].assign(size_t{1} << 16, 0);
  for (size_t d = 0; d < digits.size(); ++d) {
    if (digits[d].width != 2) continue;
    std::vector<size_t>& c = pairCounts[d];
    const uint8_t* e = entries.data() + 4 + digits[d].at;
    for (size_t i = 0; i < n; ++i, e += entrySize) ++c[size_t{e[0]} << 8 | e[1]];
  }

  std::vector<uint8_t> other(entries.size());
  uint8_t* src = entries.data();
  uint8_t* dst = other.data();
  for (size_t d = 0; d < digits.size(); ++d) {
    const size_t at = 4 + digits[d].at;
    if (digits[d].width == 1) {
      std::array<size_t, 256>& c = counts[digits[d].at];
      toStarts(c.data(), c.size());
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = src + i * entrySize;
        copyEntry(dst + c[e[at]]++ * entrySize, e, entrySize);
      }
    } else {
      std::vector<size_t>& c = pairCounts[d];
      toStarts(c.data(), c.size());
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = src + i * entrySize;
        copyEntry(dst + c[size_t{e[at]} << 8 | e[at + 1]]++ * entrySize, e, entrySize);
      }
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
