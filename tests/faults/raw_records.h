#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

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

}  // namespace kostra::test
