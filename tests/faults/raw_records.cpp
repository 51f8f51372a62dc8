/*
 * Reads the records of a data file straight from its bytes, without going through DataFile, and
 * builds journals byte by byte. rawRecords sets `sound` only after the header, every record's
 * status and the chain of deleted records agree; an earlier return leaves `problem` set and `live`
 * perhaps half filled. handMadeJournal lays out the fields and leaves the length and checksum to
 * sealedJournal.
 */
#include "raw_records.h"

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace kostra::test {
namespace {

// Little-endian, taken from the last byte down: 2C 01 gives 0x01, then 0x012C, or 300. The caller
// must keep at + n within b.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

}  // namespace

RawRecords rawRecords(const std::filesystem::path& dataFile) {
  RawRecords out;
  std::ifstream in(dataFile, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 85 || b[0] != 0x43 || b[1] != 0x33) {
    out.problem = "no header";
    return out;
  }
  out.slots = le(b, 5, 4);
  out.deleted = le(b, 9, 4);
  const uint32_t length = le(b, 19, 2), first = le(b, 21, 4), firstFree = le(b, 33, 4);
  // The product is taken in 64 bits so that a huge record count can't wrap round and pass. A
  // length of at least 5 keeps `length - 5` below from wrapping.
  if (length < 5 || first < 85 || uint64_t{first} + uint64_t{out.slots} * length > b.size()) {
    out.problem = "the header counts records past the end of the file";
    return out;
  }
  std::set<uint32_t> deleted;
  for (uint32_t n = 1; n <= out.slots; ++n) {
    const size_t at = first + size_t{n - 1} * length;
    const uint8_t status = b[at];
    // The deleted bit is tested first. A live record needs 0x01 and may add only 0x04 and 0x40, so
    // 0x41 passes and 0x03 is a problem.
    if (status & 0x10) {
      deleted.insert(n);
    } else if ((status & 0x01) && !(status & ~0x45)) {
      out.live[n].assign(reinterpret_cast<const char*>(&b[at + 5]), length - 5);
    } else {
      out.problem = "record " + std::to_string(n) + " has status " + std::to_string(status);
      return out;
    }
  }
  // The chain of deleted records reaches each of them once.
  std::set<uint32_t> seen;
  // The link to the next deleted record is the four bytes after the status, and 0 ends the chain.
  // The body checks `at` before the link is read, so a number out of range is never followed, and
  // a second visit ends a loop.
  for (uint32_t at = firstFree; at != 0; at = le(b, first + size_t{at - 1} * length + 1, 4)) {
    if (!deleted.count(at) || !seen.insert(at).second) {
      out.problem = "the deleted-record chain is broken at " + std::to_string(at);
      return out;
    }
  }
  if (seen.size() != deleted.size() || deleted.size() != out.deleted) {
    out.problem = "the deleted records, their chain and the header's count disagree";
    return out;
  }
  out.sound = true;
  return out;
}

std::vector<uint8_t> sealedJournal(std::vector<uint8_t> j) {
  const size_t parts = j[10] | j[11] << 8;
  // Room for the checksum is made first, so the stored length includes it.
  j.resize(j.size() + 4);
  const uint32_t length = static_cast<uint32_t>(j.size());
  for (int i = 0; i < 4; ++i) j[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
  uint32_t sum = 2166136261u;  // FNV-1a over all but the part flags and the checksum
  // Leaving out the part flags lets them change without spoiling the checksum.
  for (size_t i = 0; i + 4 < j.size(); ++i)
    if (i < 16 || i >= 16 + parts) sum = (sum ^ j[i]) * 16777619u;
  for (int i = 0; i < 4; ++i) j[j.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (8 * i));
  return j;
}

std::vector<uint8_t> handMadeJournal(uint16_t version, const std::string& name, uint64_t oldSize,
                                     const std::vector<JournalRegion>& regions,
                                     const std::vector<uint8_t>& headerAfter) {
  // One part: bytes 10 and 11 hold the count, 12 to 15 wait for the length, and 16 is the part's
  // flag.
  std::vector<uint8_t> j = {'K', 'O', 'S', 'T', 'R', 'A', 'S', 'T', static_cast<uint8_t>(version), 0, 1, 0,
                            0,   0,   0,   0,   0};
  auto put = [&j](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) j.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  j.push_back(static_cast<uint8_t>(name.size()));
  j.insert(j.end(), name.begin(), name.end());
  put(oldSize, 8);
  if (version == 2) {
    put(oldSize, 8);
    std::vector<uint8_t> after = headerAfter;
    // Brings the header to exactly 85 bytes, with zeros added to a shorter one.
    after.resize(85);
    j.insert(j.end(), after.begin(), after.end());
  }
  put(regions.size(), 4);
  for (const JournalRegion& r : regions) {
    put(r.offset, 8);
    put(r.bytes.size(), 4);
    j.insert(j.end(), r.bytes.begin(), r.bytes.end());
  }
  return sealedJournal(j);
}

}  // namespace kostra::test
