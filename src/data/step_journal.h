#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/os_file.h"

// The journal of an all-or-nothing step (see step.h): the bytes that the
// step's writes overwrite in each data file, as they were before, so that a
// step cut short is put back whole. Its byte layout is given in step.h.

namespace kostra {

// Bytes of a file at an offset.
struct Region {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

namespace journal {

inline constexpr const char* FileName = "KOSTRA.JNL";

// One data file's share of a step: its size and the bytes it had before.
struct Part {
  std::string fileName;  // "ESTIMATE.DAT", in the journal's folder
  uint64_t oldSize = 0;
  std::vector<Region> before;
};

// Writes the journal of a step and makes it durable (the folder too): 0 or an errno.
int write(FileSystem& fs, const std::filesystem::path& path, const std::vector<Part>& parts);
// The step is done (its writes all made, or all put back): the journal no
// longer counts, on disk, and is removed. 0 or an errno; on failure it may
// still count.
int retire(FileSystem& fs, const std::filesystem::path& path);

// Puts back, into the data file `data` (open and locked by the caller), what
// a step that did not complete had overwritten in it, when the journal at
// `path` holds such a part for `fileName`; the part is then marked as put
// back. With no data file (one made anew) the part is only marked. `restored`
// says whether anything was put back. 0 or an errno; EACCES when something
// must be put back and `writable` is false.
int restore(FileSystem& fs, const std::filesystem::path& path, const std::string& fileName, OsFile* data,
            bool writable, bool& restored);
// The files of which the journal at `path` holds parts not put back yet.
std::vector<std::string> pending(FileSystem& fs, const std::filesystem::path& path);

// Writes the regions back, cuts the file to oldSize and syncs: 0 or an errno.
int putBack(OsFile& data, const std::vector<Region>& before, uint64_t oldSize);

}  // namespace journal
}  // namespace kostra
