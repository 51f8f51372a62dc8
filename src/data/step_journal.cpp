#include "data/step_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "data/file_format.h"

namespace kostra::journal {
namespace {

using format::get16;
using format::get32;
using format::get64;
using format::put16;
using format::put32;
using format::put64;

constexpr char Magic[8] = {'K', 'O', 'S', 'T', 'R', 'A', 'S', 'T'};
// Layout 1 did not name the state a step leaves; its journals are still put
// back into files that hold exactly the header they name as before.
constexpr uint16_t FirstVersion = 1, Version = 2;
constexpr size_t FlagsAt = 16;
constexpr uint8_t ToPutBack = 0, PutBack = 1;

// FNV-1a over the journal without its flag bytes, which change as parts are put back.
uint32_t checksum(const std::vector<uint8_t>& j, size_t parts, size_t end) {
  // With two parts the flags are bytes 16 and 17, so the sum covers bytes 0 to 15 and then 18 up
  // to `end`.
  format::Fnv1a f;
  f.add(j.data(), std::min(end, FlagsAt));
  if (end > FlagsAt + parts) f.add(j.data() + FlagsAt + parts, end - FlagsAt - parts);
  return f.value;
}

std::vector<uint8_t> encode(const std::vector<Part>& parts) {
  std::vector<uint8_t> j(FlagsAt + parts.size(), 0);
  std::memcpy(j.data(), Magic, sizeof Magic);
  put16(j.data() + 8, Version);
  put16(j.data() + 10, static_cast<uint32_t>(parts.size()));
  auto append = [&j](size_t n) {
    j.resize(j.size() + n);
    return j.data() + j.size() - n;
  };
  for (const Part& p : parts) {
    *append(1) = static_cast<uint8_t>(p.fileName.size());
    std::memcpy(append(p.fileName.size()), p.fileName.data(), p.fileName.size());
    put64(append(8), p.oldSize);
    put64(append(8), p.newSize);
    std::memcpy(append(format::HeaderSize), p.headerAfter.data(), format::HeaderSize);
    put32(append(4), static_cast<uint32_t>(p.before.size()));
    for (const Region& r : p.before) {
      put64(append(8), r.offset);
      put32(append(4), static_cast<uint32_t>(r.bytes.size()));
      std::memcpy(append(r.bytes.size()), r.bytes.data(), r.bytes.size());
    }
  }
  put32(j.data() + 12, static_cast<uint32_t>(j.size() + 4));
  const uint32_t sum = checksum(j, parts.size(), j.size());
  put32(append(4), sum);
  return j;
}

std::mutex declaredLock;
std::set<std::string>& declaredNames() {
  static std::set<std::string> names;
  return names;
}

// What a part says of its file hangs together: its first region is the
// whole header before the step, the size before holds every record that
// header counts, and what it puts back lies inside the size before (a step
// only ever adds to a file).
bool consistent(const Part& p) {
  if (p.before.empty() || p.before[0].offset != 0 || p.before[0].bytes.size() != format::HeaderSize) return false;
  if (p.oldSize < format::HeaderSize || (p.hasAfter && p.newSize < p.oldSize)) return false;
  format::Header before{};
  std::memcpy(before.data(), p.before[0].bytes.data(), format::HeaderSize);
  if (p.oldSize < format::dataEndOf(before)) return false;
  for (const Region& r : p.before)
    if (r.offset > p.oldSize || r.bytes.size() > p.oldSize - r.offset) return false;
  return true;
}

struct Decoded {
  std::vector<Part> parts;
  std::vector<uint8_t> flags;
  bool belongsNowhere = false;  // whole, but a part names no file of its folder or contradicts itself
};

// The journal's parts, or nothing when it is not a whole journal of ours
// (never written to the end, retired, or damaged).
std::optional<Decoded> decode(const std::vector<uint8_t>& j) {
  if (j.size() < FlagsAt + 4 || std::memcmp(j.data(), Magic, sizeof Magic) != 0) return std::nullopt;
  const uint16_t version = get16(j.data() + 8);
  if (version != Version && version != FirstVersion) return std::nullopt;
  const size_t count = get16(j.data() + 10), length = get32(j.data() + 12);
  if (length != j.size() || FlagsAt + count + 4 > length) return std::nullopt;
  if (get32(j.data() + length - 4) != checksum(j, count, length - 4)) return std::nullopt;
  Decoded d;
  d.flags.assign(j.begin() + FlagsAt, j.begin() + static_cast<long>(FlagsAt + count));
  size_t at = FlagsAt + count;
  const size_t end = length - 4;
  auto take = [&](size_t n) -> const uint8_t* {
    if (n > end - at) return nullptr;
    const uint8_t* p = j.data() + at;
    at += n;
    return p;
  };
  const size_t sizes = version == Version ? 16 + format::HeaderSize : 8;
  for (size_t i = 0; i < count; ++i) {
    Part p;
    const uint8_t* n = take(1);
    const uint8_t* name = n ? take(*n) : nullptr;
    const uint8_t* head = name ? take(sizes + 4) : nullptr;
    if (!head) return std::nullopt;
    p.fileName.assign(reinterpret_cast<const char*>(name), *n);
    p.oldSize = get64(head);
    if (version == Version) {
      p.hasAfter = true;
      p.newSize = get64(head + 8);
      std::memcpy(p.headerAfter.data(), head + 16, format::HeaderSize);
    }
    const uint32_t regions = get32(head + sizes);
    for (uint32_t r = 0; r < regions; ++r) {
      const uint8_t* rh = take(12);
      const uint8_t* bytes = rh ? take(get32(rh + 8)) : nullptr;
      if (!bytes) return std::nullopt;
      p.before.push_back({get64(rh), std::vector<uint8_t>(bytes, bytes + get32(rh + 8))});
    }
    if (!isDeclaredDataFile(p.fileName) || !consistent(p)) d.belongsNowhere = true;
    d.parts.push_back(std::move(p));
  }
  if (at != end) return std::nullopt;
  return d;
}

// Bytes at the journal's name that are no whole journal and not a retired
// one (nor an empty file): a journal damaged, or something else in its place.
bool damaged(const std::vector<uint8_t>& j) {
  if (j.empty()) return false;
  const bool retired = j.size() >= sizeof Magic && std::all_of(j.begin(), j.begin() + sizeof Magic, [](uint8_t b) { return b == 0; });
  return !retired && !decode(j);
}

// The journal's bytes; empty when there is none. 0 or an errno.
int readAll(FileSystem& fs, const std::filesystem::path& path, bool writable, std::unique_ptr<OsFile>& file,
            std::vector<uint8_t>& out) {
  out.clear();
  int rc = fs.open(path, writable ? OpenMode::ReadWrite : OpenMode::ReadOnly, file);
  // A missing journal leaves `out` empty, which decode() takes as nothing to put back.
  if (rc == ENOENT) return 0;
  if (rc) return rc;
  uint64_t size = 0;
  if ((rc = file->size(size))) return rc;
  if (size > (uint64_t{1} << 32)) return 0;  // no journal of ours is that long
  out.resize(static_cast<size_t>(size));
  size_t got = 0;
  if ((rc = file->read(0, out.data(), out.size(), got))) return rc;
  // After a short read the size no longer matches the stored length, and decode() refuses it.
  out.resize(got);
  return 0;
}

}  // namespace

void declareDataFile(const std::string& fileName) {
  std::lock_guard<std::mutex> hold(declaredLock);
  declaredNames().insert(fileName);
}

bool isDeclaredDataFile(const std::string& fileName) {
  std::lock_guard<std::mutex> hold(declaredLock);
  return declaredNames().count(fileName) != 0;
}

int putBack(OsFile& data, const std::vector<Region>& before, uint64_t oldSize) {
  // Offsets are absolute, so running this twice gives the same file. The sync comes last because
  // restore() sets the flag on the strength of it.
  for (const Region& r : before)
    if (int rc = data.write(r.offset, r.bytes.data(), r.bytes.size())) return rc;
  uint64_t size = 0;
  if (int rc = data.size(size)) return rc;
  if (size != oldSize)
    if (int rc = data.truncate(oldSize)) return rc;
  return data.sync();
}

int write(FileSystem& fs, const std::filesystem::path& path, const std::vector<Part>& parts) {
  // Written whole under a fresh name and renamed into place: whatever had
  // the journal's name (another name of a data file, say) is never written.
  const std::vector<uint8_t> j = encode(parts);
  std::filesystem::path fresh = path;
  fresh += ".new";
  if (int rc = fs.remove(fresh); rc && rc != ENOENT) return rc;
  std::unique_ptr<OsFile> f;
  if (int rc = fs.open(fresh, OpenMode::CreateNew, f)) return rc;
  if (int rc = f->write(0, j.data(), j.size())) return rc;
  if (int rc = f->sync()) return rc;
  f.reset();
  if (int rc = fs.rename(fresh, path)) return rc;
  return fs.syncFolder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

int retire(FileSystem& fs, const std::filesystem::path& path) {
  std::unique_ptr<OsFile> f;
  int rc = fs.open(path, OpenMode::ReadWrite, f);
  // No journal counts as retired already.
  if (rc == ENOENT) return 0;
  if (rc) return rc;
  const uint8_t zeros[sizeof Magic] = {};
  if ((rc = f->write(0, zeros, sizeof zeros)) || (rc = f->sync())) return rc;
  f.reset();
  // Once retired on disk it no longer counts; removing it only tidies the folder.
  fs.remove(path);
  return 0;
}

namespace {

// Whether the data file is in a state the part belongs to. A missing file
// counts as one: it is made anew, and nothing is put back into it.
int fileFits(FileSystem& fs, const std::filesystem::path& folder, const Part& p, OsFile* open, bool& fits) {
  fits = false;
  std::unique_ptr<OsFile> own;
  if (!open) {
    int rc = fs.open(folder / p.fileName, OpenMode::ReadOnly, own);
    if (rc == ENOENT) {
      fits = true;
      return 0;
    }
    if (rc == NotARegularFile) return 0;
    if (rc) return rc;
    open = own.get();
  }
  uint64_t size = 0;
  if (int rc = open->size(size)) return rc;
  format::Header now{};
  size_t got = 0;
  if (int rc = open->read(0, now.data(), now.size(), got)) return rc;
  if (got < now.size()) return 0;
  format::Header before{};
  std::memcpy(before.data(), p.before[0].bytes.data(), format::HeaderSize);
  // A journal of the first layout names no state after: only the header
  // before counts, and any size the step can have grown the file to.
  const uint64_t sizeAfter = p.hasAfter ? p.newSize : UINT64_MAX;
  fits = format::inState(now, size, before, p.oldSize, p.hasAfter ? &p.headerAfter : nullptr, sizeAfter);
  return 0;
}

// Whether every part still to be put back fits its file (`data` is the
// open file named `fileName`).
int allFit(FileSystem& fs, const std::filesystem::path& path, const Decoded& d, const std::string& fileName,
           OsFile* data, bool& fit) {
  fit = !d.belongsNowhere;
  const std::filesystem::path folder = path.parent_path();
  for (size_t i = 0; i < d.parts.size() && fit; ++i) {
    if (d.flags[i] != ToPutBack) continue;
    const Part& p = d.parts[i];
    // A file made anew, with no data file given: nothing goes back into it.
    if (p.fileName == fileName && !data) continue;
    if (int rc = fileFits(fs, folder, p, p.fileName == fileName ? data : nullptr, fit)) return rc;
  }
  return 0;
}

// Renames the journal to the first free name of SetAsideName's: 0 or an errno.
int setAside(FileSystem& fs, const std::filesystem::path& path, std::string& as) {
  for (int n = 1; n < 1000; ++n) {
    as = std::string(SetAsideName) + (n == 1 ? "" : std::to_string(n));
    const std::filesystem::path to = path.parent_path() / as;
    int rc = fs.linkNew(path, to);
    if (rc == EEXIST) continue;
    if (rc) return rc;
    fs.remove(path);
    return fs.syncFolder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
  }
  as.clear();
  return EEXIST;
}

// A journal whose length or checksum does not fit may be the one of a step
// cut short: it is kept, under another name, never written over by the next
// step. A file that cannot be written leaves that to the next that can.
int setAsideDamaged(FileSystem& fs, const std::filesystem::path& path, bool writable, std::unique_ptr<OsFile>& f,
                    Outcome& outcome) {
  if (!writable) return 0;
  f.reset();
  outcome.damaged = true;
  return setAside(fs, path, outcome.setAsideAs);
}

}  // namespace

int restore(FileSystem& fs, const std::filesystem::path& path, const std::string& fileName, OsFile* data,
            bool writable, Outcome& outcome) {
  outcome = {};
  std::unique_ptr<OsFile> f;
  std::vector<uint8_t> bytes;
  if (int rc = readAll(fs, path, writable, f, bytes)) return rc;
  std::optional<Decoded> d = decode(bytes);
  if (!d) return damaged(bytes) ? setAsideDamaged(fs, path, writable, f, outcome) : 0;
  const auto pending = [&](size_t i) { return d->parts[i].fileName == fileName && d->flags[i] == ToPutBack; };
  bool mine = false;
  for (size_t i = 0; i < d->parts.size(); ++i) mine = mine || pending(i);
  // One that names no file of its folder is set aside by whichever file finds it.
  if (!mine && !d->belongsNowhere) return 0;
  bool fit = false;
  if (int rc = allFit(fs, path, *d, fileName, data, fit)) return rc;
  if (!fit) {
    // Nothing of it is written either way; a file that cannot be written
    // leaves the setting aside to the next that can.
    if (!writable) return 0;
    f.reset();
    return setAside(fs, path, outcome.setAsideAs);
  }
  if (!writable) return UnfinishedSave;
  bool marked = false;
  for (size_t i = 0; i < d->parts.size(); ++i) {
    if (!pending(i)) continue;
    const Part& p = d->parts[i];
    if (data)
      if (int rc = putBack(*data, p.before, p.oldSize)) return rc;
    const uint8_t done = PutBack;
    if (int rc = f->write(FlagsAt + i, &done, 1)) return rc;
    if (int rc = f->sync()) return rc;
    d->flags[i] = PutBack;
    marked = true;
    outcome.restored = outcome.restored || data != nullptr;
  }
  // Every part put back: the journal has done its work.
  if (marked && std::all_of(d->flags.begin(), d->flags.end(), [](uint8_t b) { return b == PutBack; })) {
    f.reset();
    return retire(fs, path);
  }
  return 0;
}

int restorePending(FileSystem& fs, const std::filesystem::path& path, Outcome& outcome) {
  outcome = {};
  std::unique_ptr<OsFile> f;
  std::vector<uint8_t> bytes;
  if (int rc = readAll(fs, path, false, f, bytes)) return rc;
  const std::optional<Decoded> d = decode(bytes);
  if (!d) return damaged(bytes) ? setAsideDamaged(fs, path, true, f, outcome) : 0;
  if (std::all_of(d->flags.begin(), d->flags.end(), [](uint8_t b) { return b != ToPutBack; })) return 0;
  bool fit = false;
  if (int rc = allFit(fs, path, *d, {}, nullptr, fit)) return rc;
  if (!fit) {
    f.reset();
    return setAside(fs, path, outcome.setAsideAs);
  }
  for (size_t i = 0; i < d->parts.size(); ++i) {
    const std::string& name = d->parts[i].fileName;
    if (d->flags[i] != ToPutBack) continue;
    std::unique_ptr<OsFile> data;
    int rc = fs.open(path.parent_path() / name, OpenMode::ReadWrite, data);
    if (rc && rc != ENOENT) return rc;
    if (data)
      if ((rc = data->lock())) return rc;
    Outcome one;
    if ((rc = restore(fs, path, name, data.get(), true, one))) return rc;
    if (!one.setAsideAs.empty()) {
      outcome.setAsideAs = one.setAsideAs;
      return 0;
    }
    outcome.restored = outcome.restored || one.restored;
  }
  return 0;
}

int fitsNow(FileSystem& fs, const std::filesystem::path& path, bool& fits) {
  fits = false;
  std::unique_ptr<OsFile> f;
  std::vector<uint8_t> bytes;
  if (int rc = readAll(fs, path, false, f, bytes)) return rc;
  const std::optional<Decoded> d = decode(bytes);
  if (!d || std::all_of(d->flags.begin(), d->flags.end(), [](uint8_t b) { return b != ToPutBack; })) return 0;
  return allFit(fs, path, *d, {}, nullptr, fits);
}

std::vector<std::string> setAsideIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(SetAsideName, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int namesFile(FileSystem& fs, const std::filesystem::path& folder, const std::string& fileName, std::string& which) {
  which.clear();
  std::vector<std::string> names{FileName};
  for (std::string& name : setAsideIn(folder)) names.push_back(std::move(name));
  for (const std::string& name : names) {
    std::unique_ptr<OsFile> f;
    std::vector<uint8_t> bytes;
    if (int rc = readAll(fs, folder / name, false, f, bytes)) return rc;
    const std::optional<Decoded> d = decode(bytes);
    bool named = !d && damaged(bytes);
    for (size_t i = 0; d && i < d->parts.size(); ++i)
      named = named || (d->parts[i].fileName == fileName && d->flags[i] == ToPutBack);
    if (named) {
      which = name;
      return 0;
    }
  }
  return 0;
}

}  // namespace kostra::journal
