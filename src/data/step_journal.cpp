/*
 * Turns the old bytes of a step's files into one checksummed journal, and writes them back when
 * the step was cut short. write() encodes and syncs the parts; restorePending() goes through those
 * not yet put back and hands each to restore(), which decodes the journal again, calls putBack()
 * and marks the part's flag byte. Data is synced before its flag, so an interrupted put-back is
 * simply repeated. retire() ends a journal by zeroing its magic, which decode() then refuses.
 */
#include "data/step_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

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
constexpr uint16_t Version = 1;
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
  // The zero fill also sets every flag to ToPutBack.
  std::vector<uint8_t> j(FlagsAt + parts.size(), 0);
  std::memcpy(j.data(), Magic, sizeof Magic);
  put16(j.data() + 8, Version);
  put16(j.data() + 10, static_cast<uint32_t>(parts.size()));
  // The pointer returned holds only until the next append, since resize() may move the bytes.
  auto append = [&j](size_t n) {
    j.resize(j.size() + n);
    return j.data() + j.size() - n;
  };
  for (const Part& p : parts) {
    *append(1) = static_cast<uint8_t>(p.fileName.size());
    std::memcpy(append(p.fileName.size()), p.fileName.data(), p.fileName.size());
    put64(append(8), p.oldSize);
    put32(append(4), static_cast<uint32_t>(p.before.size()));
    for (const Region& r : p.before) {
      put64(append(8), r.offset);
      put32(append(4), static_cast<uint32_t>(r.bytes.size()));
      std::memcpy(append(r.bytes.size()), r.bytes.data(), r.bytes.size());
    }
  }
  // The length goes in before the checksum, which covers it, and counts the 4 checksum bytes still
  // to come. One part "ESTIMATE.DAT" with one region of 100 bytes: 17 + 13 + 8 + 4 + 12 + 100 =
  // 154, so 158 is stored.
  put32(j.data() + 12, static_cast<uint32_t>(j.size() + 4));
  const uint32_t sum = checksum(j, parts.size(), j.size());
  put32(append(4), sum);
  return j;
}

struct Decoded {
  std::vector<Part> parts;
  std::vector<uint8_t> flags;
};

// The journal's parts, or nothing when it is not a whole journal of ours
// (never written to the end, retired, or damaged).
std::optional<Decoded> decode(const std::vector<uint8_t>& j) {
  if (j.size() < FlagsAt + 4 || std::memcmp(j.data(), Magic, sizeof Magic) != 0 || get16(j.data() + 8) != Version)
    return std::nullopt;
  const size_t count = get16(j.data() + 10), length = get32(j.data() + 12);
  // A file cut short or with bytes added fails the first test. The second keeps the flags and the
  // checksum inside the buffer for the reads below.
  if (length != j.size() || FlagsAt + count + 4 > length) return std::nullopt;
  if (get32(j.data() + length - 4) != checksum(j, count, length - 4)) return std::nullopt;
  Decoded d;
  d.flags.assign(j.begin() + FlagsAt, j.begin() + static_cast<long>(FlagsAt + count));
  size_t at = FlagsAt + count;
  const size_t end = length - 4;
  // Steps through the parts; null when fewer than n bytes are left before the checksum. Comparing
  // with end - at, not at + n with end, cannot overflow. Taking 0 bytes succeeds, so an empty
  // region decodes.
  auto take = [&](size_t n) -> const uint8_t* {
    if (n > end - at) return nullptr;
    const uint8_t* p = j.data() + at;
    at += n;
    return p;
  };
  for (size_t i = 0; i < count; ++i) {
    Part p;
    const uint8_t* n = take(1);
    const uint8_t* name = n ? take(*n) : nullptr;
    const uint8_t* head = name ? take(12) : nullptr;
    if (!head) return std::nullopt;
    p.fileName.assign(reinterpret_cast<const char*>(name), *n);
    p.oldSize = get64(head);
    const uint32_t regions = get32(head + 8);
    for (uint32_t r = 0; r < regions; ++r) {
      const uint8_t* rh = take(12);
      const uint8_t* bytes = rh ? take(get32(rh + 8)) : nullptr;
      if (!bytes) return std::nullopt;
      p.before.push_back({get64(rh), std::vector<uint8_t>(bytes, bytes + get32(rh + 8))});
    }
    d.parts.push_back(std::move(p));
  }
  if (at != end) return std::nullopt;
  return d;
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
  const std::vector<uint8_t> j = encode(parts);
  std::unique_ptr<OsFile> f;
  if (int rc = fs.open(path, OpenMode::Create, f)) return rc;
  if (int rc = f->write(0, j.data(), j.size())) return rc;
  // First the contents, then the folder entry that names them: a kill after the data writes begin
  // must find both on disk.
  if (int rc = f->sync()) return rc;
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

int restore(FileSystem& fs, const std::filesystem::path& path, const std::string& fileName, OsFile* data,
            bool writable, bool& restored) {
  restored = false;
  std::unique_ptr<OsFile> f;
  std::vector<uint8_t> bytes;
  if (int rc = readAll(fs, path, writable, f, bytes)) return rc;
  std::optional<Decoded> d = decode(bytes);
  if (!d) return 0;
  bool marked = false;
  for (size_t i = 0; i < d->parts.size(); ++i) {
    const Part& p = d->parts[i];
    // A part already put back must be passed over: its file may have taken newer changes since,
    // which the old bytes would overwrite.
    if (p.fileName != fileName || d->flags[i] != ToPutBack) continue;
    if (!writable) return EACCES;
    if (data)
      if (int rc = putBack(*data, p.before, p.oldSize)) return rc;
    // Part i has its flag at byte 16 + i. A kill before this sync leaves it 0, and the next call
    // puts the same bytes back again.
    const uint8_t done = PutBack;
    if (int rc = f->write(FlagsAt + i, &done, 1)) return rc;
    if (int rc = f->sync()) return rc;
    d->flags[i] = PutBack;
    marked = true;
    restored = data != nullptr;
  }
  // Every part put back: the journal has done its work.
  if (marked && std::all_of(d->flags.begin(), d->flags.end(), [](uint8_t b) { return b == PutBack; })) {
    f.reset();
    return retire(fs, path);
  }
  return 0;
}

int restorePending(FileSystem& fs, const std::filesystem::path& path) {
  std::unique_ptr<OsFile> f;
  std::vector<uint8_t> bytes;
  if (int rc = readAll(fs, path, false, f, bytes)) return rc;
  const std::optional<Decoded> d = decode(bytes);
  if (!d) return 0;
  for (size_t i = 0; i < d->parts.size(); ++i) {
    const std::string& name = d->parts[i].fileName;
    if (d->flags[i] != ToPutBack) continue;
    // Only a file of the journal's own folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return EINVAL;
    std::unique_ptr<OsFile> data;
    // A data file that no longer exists leaves `data` null, and restore() then only marks its
    // part, so the journal can still be finished.
    int rc = fs.open(path.parent_path() / name, OpenMode::ReadWrite, data);
    if (rc && rc != ENOENT) return rc;
    if (data)
      if ((rc = data->lock())) return rc;
    bool restored = false;
    if ((rc = restore(fs, path, name, data.get(), true, restored))) return rc;
  }
  return 0;
}

}  // namespace kostra::journal
