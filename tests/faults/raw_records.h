#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The records of a data file read straight from its bytes, with nothing of
// the keyed-file layer: the header's counts, every slot up to the count, the
// live ones by record number. A file that does not hold together (a count
// past its end, a slot with a status no write makes) is reported as such.

namespace kostra::test {

struct RawRecords {
  bool sound = false;
  std::string problem;                      // why not sound
  uint32_t slots = 0, deleted = 0;          // the header's counts
  std::map<uint32_t, std::string> live;     // record number -> record bytes (prefix left out)
};

RawRecords rawRecords(const std::filesystem::path& dataFile);

// A step journal (KOSTRA.JNL) of one part written by hand, in layout 1 or 2,
// its length and checksum as the layer would write them.
struct JournalRegion {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> handMadeJournal(uint16_t version, const std::string& name, uint64_t oldSize,
                                     const std::vector<JournalRegion>& regions,
                                     const std::vector<uint8_t>& headerAfter = {});
// A journal's bytes without their checksum, with their length and checksum written.
std::vector<uint8_t> sealedJournal(std::vector<uint8_t> j);

}  // namespace kostra::test
