#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/file_format.h"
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

// The name a journal that does not belong to the files beside it is given
// (renamed, never removed; a second one takes ".aside2", and so on).
inline constexpr const char* SetAsideName = "KOSTRA.JNL.aside";

// One data file's share of a step: its state before (its size, and its
// header as the first region of the bytes it had before) and the state the
// step leaves (file_format.h, "Whose file is it").
struct Part {
  std::string fileName;  // "ESTIMATE.DAT", in the journal's folder
  uint64_t oldSize = 0;
  std::vector<Region> before;  // the first: the whole header, at offset 0
  bool hasAfter = false;       // false in a journal of the first layout
  uint64_t newSize = 0;
  format::Header headerAfter{};
};

// The data files a folder declares (their fileName(), case as declared):
// the only files a journal's part may name. Any other name sets it aside.
void declareDataFile(const std::string& fileName);
bool isDeclaredDataFile(const std::string& fileName);

// Writes the journal of a step and makes it durable (the folder too): 0 or an errno.
int write(FileSystem& fs, const std::filesystem::path& path, const std::vector<Part>& parts);
// The step is done (its writes all made, or all put back): the journal no
// longer counts, on disk, and is removed. 0 or an errno; on failure it may
// still count.
int retire(FileSystem& fs, const std::filesystem::path& path);

// What became of a journal found beside the files.
struct Outcome {
  bool restored = false;  // something was put back into the file
  // The name the journal was set aside under, because a file it names is in
  // none of the states it belongs to, or it names a file outside its folder:
  // nothing of it was written. Empty when it was not set aside.
  std::string setAsideAs;
  bool damaged = false;  // set aside because it is no whole journal (its length or checksum)
};

// Puts back, into the data file `data` (open and locked by the caller), what
// a step that did not complete had overwritten in it, when the journal at
// `path` holds such a part for `fileName`; the part is then marked as put
// back. First every file of the journal still to be put back is checked to
// be in a state the journal belongs to; if one is not, the journal is set
// aside and nothing is written. With no data file (one made anew) the part is
// only marked. 0 or an errno; EACCES when something must be put back and
// `writable` is false (a journal that does not belong is then left for the
// next file that can be written).
int restore(FileSystem& fs, const std::filesystem::path& path, const std::string& fileName, OsFile* data,
            bool writable, Outcome& outcome);
// Puts back every part of the journal at `path` not put back yet, each file
// opened and locked for it (one that another program holds: EWOULDBLOCK), so
// that a new journal may take its place; or sets it aside as restore() does.
// 0 or an errno.
int restorePending(FileSystem& fs, const std::filesystem::path& path, Outcome& outcome);

// Whether the journal at `path` (one set aside, say) is whole, has parts
// still to be put back, and every file they name is now in a state it
// belongs to: renamed back to FileName it is put back at the next open.
int fitsNow(FileSystem& fs, const std::filesystem::path& path, bool& fits);
// Whether a journal in `folder` (FileName or one set aside) still has a part
// to put back into `fileName`, or is damaged so that it cannot tell which
// files it names; `which` is then its name. 0 or an errno.
int namesFile(FileSystem& fs, const std::filesystem::path& folder, const std::string& fileName, std::string& which);
// The journals set aside in `folder`, by name.
std::vector<std::string> setAsideIn(const std::filesystem::path& folder);

// Writes the regions back, cuts the file to oldSize and syncs: 0 or an errno.
int putBack(OsFile& data, const std::vector<Region>& before, uint64_t oldSize);

}  // namespace journal
}  // namespace kostra
