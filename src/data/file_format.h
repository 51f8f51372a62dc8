#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/file_declaration.h"

// The on-disk form of a data file: the 85-byte header, the descriptor area
// written from the declaration, and the 5-byte prefix of every record.
// Numbers are little-endian; texts are padded with blanks.
//
// Header (at:: below names the offsets):
//   off size  meaning
//   0   2     signature 0x3343
//   2   2     attributes: 0x80 may be created, 0x20 deleted records reused;
//             0x02 (enciphered) and 0x04 (memo) must be clear
//   4   1     number of keys K
//   5   4     number of records, deleted ones included (highest record number)
//   9   4     number of deleted records
//   13  2     number of fields F
//   15  2     number of pictures (0)
//   17  2     number of arrays (0)
//   19  2     length of a record slot: prefix + record
//   21  4     offset of record 1 (header + descriptor area)
//   25  4     change counter: completed changes, 0 in a new file
//   29  4     file stamp, low half      } 0 in a new file; a new random
//   33  4     first reusable (deleted) record, 0 when none
//   37  12    "RECORD"
//   49  12    memo name (blank)
//   61  3     prefix of the field names ("BDM"), then 3 blanks
//   67  4     0
//   71  4     file stamp, high half     } value at every header write
//   75  4     time of the last change, hhmmsscc
//   79  4     date of the last change, yyyymmdd
//   83  2     0
//
// Descriptor area, from offset 85: F field descriptors, then K key
// descriptors each followed by its components.
//   field (27 bytes): 0 type (1); 1 name (16); 17 offset in the record (2);
//     19 length (2); 21 digits (1), 22 places (1), 23 array (2), 25 picture (2),
//     all 0
//   key (19 bytes): 0 number of components C (1); 1 name (16); 17 flags (1);
//     18 length of the key value (1)
//   component (6 bytes, C after each key): 0 field type (1); 1 field number,
//     1-based (2); 3 offset in the record (2); 5 length (1)
//
// Record slot n at (offset of record 1) + (n - 1) * (slot length):
//   0   1     status: 0x01 added, 0x04 changed, 0x10 deleted, 0x40 held
//   1   4     deleted: the next reusable record of the chain (0 ends it)
//   5   ...   the record as the declaration lays it out
//
// Whose file is it. Every file of ours that is applied to a data file, or
// trusted for it, names the data file's state it belongs to, and is used only
// for exactly that state; otherwise it is not applied (the step journal is
// set aside, a key file is rebuilt). A data file's state is its 85-byte
// header and its size. The header holds the file stamp, renewed with a
// random value at every header write, so that copies of one file that have
// diverged (a backup put back, another folder's file, an older state of the
// same file) never show the same header, even when their counts, change
// counter and time of the last change agree. So:
//  - the step journal (step.h) holds each file's header and size before the
//    step and the header and size the step leaves, and is put back only
//    when every file it names holds one of those two headers, with a size
//    between the two (the step writes its pages first and its header last);
//  - a change's journal (record_store.h) holds the header before the change
//    and is put back only while the file holds exactly that header;
//  - a key file (key_tree.h) holds the checksum of the header it was left
//    clean for, and is trusted only while the data file holds that header.

namespace kostra::format {

inline constexpr size_t HeaderSize = 85;
inline constexpr uint16_t Signature = 0x3343;
inline constexpr uint16_t Attributes = 0x00A0;  // may be created, deleted records reused
inline constexpr uint16_t AttrReuse = 0x20;
inline constexpr uint16_t AttrMustBeClear = 0x02 | 0x04;  // enciphered, memo
inline constexpr size_t FieldDescriptorSize = 27;
inline constexpr size_t KeyDescriptorSize = 19;
inline constexpr size_t ComponentSize = 6;
inline constexpr size_t PrefixSize = 5;

// Record status bits.
inline constexpr uint8_t StatusAdded = 0x01;
inline constexpr uint8_t StatusChanged = 0x04;
inline constexpr uint8_t StatusDeleted = 0x10;
inline constexpr uint8_t StatusHeld = 0x40;

// Header offsets.
namespace at {
inline constexpr size_t Signature = 0, Attributes = 2, Keys = 4, Records = 5, Deleted = 9, Fields = 13,
                        Pictures = 15, Arrays = 17, RecordLength = 19, FirstRecord = 21,
                        Changes = 25,  // our change counter; 0 in a new file
                        StampLow = 29, StampHigh = 71,  // the file stamp, in two halves
                        FirstFree = 33, RecordName = 37, MemoName = 49, Prefix = 61, Time = 75, Date = 79;
}

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The FNV-1a checksum of our own files (journals, key nodes, the history),
// taken a stretch at a time.
struct Fnv1a {
  uint32_t value = 2166136261u;
  void add(uint8_t byte) { value = (value ^ byte) * 16777619u; }
  void add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) add(p[i]);
  }
};
inline uint32_t fnv1a(const uint8_t* p, size_t n) {
  Fnv1a f;
  f.add(p, n);
  return f.value;
}

using Header = std::array<uint8_t, HeaderSize>;

// The counts of a header that change as records come and go.
struct Counts {
  uint32_t records = 0;    // highest record number given, deleted ones included
  uint32_t deleted = 0;
  uint32_t firstFree = 0;  // first reusable record, 0 when none
  uint32_t changes = 0;    // completed changes; key files remember the value they match
};

Counts countsOf(const Header& h);
void setCounts(Header& h, const Counts& c);
// Where the records the header counts end: every record slot it gives,
// deleted ones too. A file (or a journal's size before) shorter than that
// has lost records.
uint64_t dataEndOf(const Header& h);
// Writes the time and date of the last change (now) and a new file stamp
// into the header: every header write of a change goes through it.
void stamp(Header& h);
// Whether the data file whose header and size are given is in one of the
// states a journal names (see "Whose file is it" above): it holds the header
// `before` and a size from sizeBefore up to sizeAfter, or the header `after`
// (when given) and such a size.
bool inState(const Header& now, uint64_t size, const Header& before, uint64_t sizeBefore, const Header* after,
             uint64_t sizeAfter);

// The size of the descriptor area of a declaration.
size_t descriptorAreaSize(const FileDeclaration& file);
// A new data file: header with zero counts and the descriptor area.
std::vector<uint8_t> newFile(const FileDeclaration& file);

// "BDMASTER.K01" for key 1 of "BDMASTER.DAT".
std::string keyFileName(const FileDeclaration& file, int keyNumber);
// The journal of a data file's changes: "BDMASTER.JNL".
std::string journalFileName(const FileDeclaration& file);

// The 6 bytes of a key component as the key descriptor holds them.
void componentBytes(const Field& f, uint8_t* out);

}  // namespace kostra::format
