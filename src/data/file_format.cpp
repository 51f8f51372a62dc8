/*
 * Builds and edits the byte images of a data file's header and descriptor area, and derives the
 * names of its key files and journal. Nothing here reads or writes a file: callers pass a header
 * or a declaration and get bytes, counts or a verdict back. A new file's image carries a time but
 * a zero file stamp. For a later change, counts go in through setCounts and stamp then renews time
 * and file stamp, which gives the header an identity inState can tell from older ones.
 */
#include "data/file_format.h"

#include <algorithm>
#include <ctime>
#include <sys/random.h>

#include <chrono>

namespace kostra::format {
namespace {

// Blanks the whole field first, so a short text is padded; a longer one is cut at n bytes, with no
// terminator.
void putText(uint8_t* p, std::string_view text, size_t n) {
  std::memset(p, ' ', n);
  std::memcpy(p, text.data(), std::min(n, text.size()));
}

// Time as hhmmss and hundredths (hhmmsscc), date as yyyymmdd: readable in a dump.
void stampTime(Header& h) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // 14:05:09 becomes 14050900: the clock is read in whole seconds, so the hundredths stay 00.
  uint32_t time = static_cast<uint32_t>(((local.tm_hour * 100 + local.tm_min) * 100 + local.tm_sec) * 100);
  uint32_t date = static_cast<uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
  put32(h.data() + at::Time, time);
  put32(h.data() + at::Date, date);
}

// Never 0, the stamp of a file no change has written yet. Drawn from the
// system each time: a generator of the process's own would give a process
// forked from it the same stamps.
uint64_t newFileStamp() {
  uint64_t v = 0;
  // A draw of 0 is repeated, since 0 is reserved for an unchanged file.
  while (v == 0) {
    if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
      // No system randomness (an old kernel): the clock's nanoseconds.
      v = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) *
          0x9E3779B97F4A7C15ull;
    }
  }
  return v;
}

}  // namespace

void stamp(Header& h) {
  stampTime(h);
  const uint64_t v = newFileStamp();
  put32(h.data() + at::StampLow, static_cast<uint32_t>(v));
  put32(h.data() + at::StampHigh, static_cast<uint32_t>(v >> 32));
}

bool inState(const Header& now, uint64_t size, const Header& before, uint64_t sizeBefore, const Header* after,
             uint64_t sizeAfter) {
  // A step may grow the file before its header is written, so any size between the two is
  // accepted, ends included. With sizes 1000 and 1104, a file of 1052 bytes still under the old
  // header matches.
  const uint64_t low = std::min(sizeBefore, sizeAfter), high = std::max(sizeBefore, sizeAfter);
  if (size < low || size > high) return false;
  return now == before || (after && now == *after);
}

uint64_t dataEndOf(const Header& h) {
  // The count is widened to 64 bits before multiplying, so a large file does not wrap. First
  // record at 500, 10 records and slots of 52 bytes give 1020.
  return get32(h.data() + at::FirstRecord) + uint64_t{get32(h.data() + at::Records)} * get16(h.data() + at::RecordLength);
}

Counts countsOf(const Header& h) {
  Counts c;
  c.records = get32(h.data() + at::Records);
  c.deleted = get32(h.data() + at::Deleted);
  c.firstFree = get32(h.data() + at::FirstFree);
  c.changes = get32(h.data() + at::Changes);
  return c;
}

// Leaves time and file stamp as they were; stamp must still be called for a change.
void setCounts(Header& h, const Counts& c) {
  put32(h.data() + at::Records, c.records);
  put32(h.data() + at::Deleted, c.deleted);
  put32(h.data() + at::FirstFree, c.firstFree);
  put32(h.data() + at::Changes, c.changes);
}

size_t descriptorAreaSize(const FileDeclaration& file) {
  size_t n = file.fields().size() * FieldDescriptorSize;
  for (const Key* k : file.keys()) n += KeyDescriptorSize + k->components().size() * ComponentSize;
  return n;
}

void componentBytes(const Field& f, uint8_t* out) {
  out[0] = static_cast<uint8_t>(f.type());
  put16(out + 1, static_cast<uint32_t>(f.number()));
  put16(out + 3, static_cast<uint32_t>(f.offset()));
  out[5] = static_cast<uint8_t>(f.length());
}

// The image holds no records, so its size equals the offset of record 1. The descriptor loops must
// advance by exactly what descriptorAreaSize counted, or they would write outside the buffer.
std::vector<uint8_t> newFile(const FileDeclaration& file) {
  const size_t area = descriptorAreaSize(file);
  std::vector<uint8_t> out(HeaderSize + area, 0);
  uint8_t* h = out.data();
  put16(h + at::Signature, Signature);
  put16(h + at::Attributes, Attributes);
  h[at::Keys] = static_cast<uint8_t>(file.keys().size());
  put16(h + at::Fields, static_cast<uint32_t>(file.fields().size()));
  put16(h + at::RecordLength, static_cast<uint32_t>(file.recordLength() + PrefixSize));
  put32(h + at::FirstRecord, static_cast<uint32_t>(HeaderSize + area));
  putText(h + at::RecordName, "RECORD", 12);
  putText(h + at::MemoName, "", 12);
  putText(h + at::Prefix, file.prefix(), 3);
  putText(h + at::Prefix + 3, "", 3);
  // The file stamp stays 0 until the first change.
  Header header;
  std::memcpy(header.data(), h, HeaderSize);
  stampTime(header);
  std::memcpy(h, header.data(), HeaderSize);

  uint8_t* p = h + HeaderSize;
  for (const Field* f : file.fields()) {
    p[0] = static_cast<uint8_t>(f->type());
    putText(p + 1, f->name(), 16);
    put16(p + 17, static_cast<uint32_t>(f->offset()));
    put16(p + 19, static_cast<uint32_t>(f->length()));
    p += FieldDescriptorSize;  // digits, places, array and picture numbers stay 0
  }
  for (const Key* k : file.keys()) {
    p[0] = static_cast<uint8_t>(k->components().size());
    putText(p + 1, k->name(), 16);
    p[17] = k->flags();
    p[18] = static_cast<uint8_t>(k->length());
    p += KeyDescriptorSize;
    for (const Field* f : k->components()) {
      componentBytes(*f, p);
      p += ComponentSize;
    }
  }
  return out;
}

std::string keyFileName(const FileDeclaration& file, int keyNumber) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string base = file.fileName();
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  // Two base-36 digits: key 1 gives .K01, key 36 gives .K10. Names are distinct up to key 1295.
  return base + ".K" + digits[(keyNumber / 36) % 36] + digits[keyNumber % 36];
}

std::string journalFileName(const FileDeclaration& file) {
  const std::string& name = file.fileName();
  // Without a dot, rfind gives npos and substr keeps the whole name.
  return name.substr(0, name.rfind('.')) + ".JNL";
}

}  // namespace kostra::format
