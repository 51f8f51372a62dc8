// The key files and the journals as bytes: every field of their layouts read
// at its offset by a reader of its own, from files the keyed-file layer wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/records.h"
#include "data/step.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::readBytes;
using test::TestFileSystem;
using test::TestFolder;

using Bytes = std::vector<uint8_t>;

// Values are stored low byte first, so the bytes 34 12 read as 0x1234. The checked at() throws on
// a file that is too short instead of reading past its end.
uint32_t u16(const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t u32(const Bytes& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
// The high half is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
// undefined.
uint64_t u64(const Bytes& b, size_t at) { return u32(b, at) | uint64_t{u32(b, at + 4)} << 32; }
// Unlike the integer readers, text and slice do no range check: at + n must lie within b.
std::string text(const Bytes& b, size_t at, size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// FNV-1a: each byte is xored in before the multiplication, which wraps modulo 2^32. The order
// matters, and empty input gives the starting value.
uint32_t fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  while (n--) h = (h ^ *p++) * 16777619u;
  return h;
}

// CRC-16/CCITT bit by bit, initial value 0xFFFF.
uint16_t crc16(uint16_t crc, const uint8_t* p, size_t n) {
  // The running value comes in and goes out unchanged in form, so one check can be carried over
  // several separate pieces, as nodeCheck does.
  while (n--) {
    crc ^= static_cast<uint16_t>(*p++ << 8);
    // The shift binds tighter than the xor, and the cast drops the bit pushed out of the 16.
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return crc;
}

constexpr size_t Block = 512;
// Record n starts at MasterFirst + (n - 1) * MasterSlot, so record 2 is at 324.
constexpr size_t MasterSlot = 52, MasterFirst = 272, KeyLength = 6;

// The number is padded to six digits, 7 becoming "000007", so that key order is also numeric
// order. n may have at most six digits, because 6 - no.size() is unsigned.
void addMaster(MasterFile& m, int n) {
  m.clear();
  std::string no = std::to_string(n);
  no.insert(0, 6 - no.size(), '0');
  m.MASTER = no;
  m.MTYPE = "M";
  m.MDESCR = "Item " + no;
  m.MUNIT = "EA";
  m.MQTY = n;
  m.add();
}

// The master's key file after `records` additions, with the data file's bytes.
struct MasterKeys {
  TestFolder dir;
  Bytes data, keys;
  // The file is closed before its bytes are read, and the header test expects the mark of a clean
  // close. EXPECT is used because the ASSERT macros cannot return from a constructor.
  explicit MasterKeys(int records) {
    DataFiles files(dir.path());
    files.BDM.create();
    for (int n = 1; n <= records; ++n) addMaster(files.BDM, n);
    EXPECT_TRUE(files.errors.ok()) << files.errors.text;
    files.BDM.close();
    data = readBytes(dir / "BDMASTER.DAT");
    keys = readBytes(dir / "BDMASTER.K01");
  }
  Bytes block(uint32_t n) const { return slice(keys, n * Block, Block); }
};

// The check covers the block's number as well as its content, so a node's bytes found under
// another number should not match. Bytes 11 and 12 are skipped because the check itself is stored
// there.
uint16_t nodeCheck(uint32_t number, const Bytes& node) {
  uint8_t le[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number >> 16),
                   static_cast<uint8_t>(number >> 24)};
  uint16_t crc = crc16(0xFFFF, le, 4);
  crc = crc16(crc, node.data(), 11);
  return crc16(crc, node.data() + 13, Block - 13);
}

// The record numbers of a leaf, checking each entry's key value against the
// record it names.
std::vector<uint32_t> leafRecords(const MasterKeys& f, const Bytes& leaf) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < u16(leaf, 1); ++i) {
    // Entries follow 13 bytes of kind, count, next, previous and check. Each takes 10 bytes,
    // record number first, so the third starts at 33.
    const size_t at = 13 + i * (4 + KeyLength);
    const uint32_t recno = u32(leaf, at);
    // Record numbers count from 1, and the key value lies 5 bytes into the slot: for record 3 that
    // is 272 + 2 * 52 + 5 = 381.
    EXPECT_EQ(text(leaf, at + 4, KeyLength), text(f.data, MasterFirst + (recno - 1) * MasterSlot + 5, KeyLength));
    out.push_back(recno);
  }
  return out;
}

TEST(KeyFileBytes, HeaderBlockFieldsSitAtTheirOffsets) {
  MasterKeys f(3);
  ASSERT_EQ(f.keys.size(), 2 * Block);
  const Bytes h = f.block(0);
  EXPECT_EQ(text(h, 0, 8), "KOSTRAKY");
  EXPECT_EQ(u16(h, 8), 2u) << "version";
  EXPECT_EQ(u16(h, 10), Block);
  EXPECT_EQ(h[12], 1) << "key number";
  EXPECT_EQ(h[13], 0x20) << "flags, as in the data file's key descriptor";
  EXPECT_EQ(h[14], KeyLength);
  EXPECT_EQ(h[15], 1) << "components";
  // The component as the data file's descriptor area has it, after the key descriptor.
  EXPECT_EQ(slice(h, 16, 6), slice(f.data, 85 + 6 * 27 + 19, 6));
  EXPECT_EQ(u32(h, 128), 1u) << "root";
  EXPECT_EQ(u16(h, 132), 1u) << "height";
  EXPECT_EQ(u32(h, 134), 2u) << "blocks";
  EXPECT_EQ(u32(h, 138), 3u) << "entries";
  EXPECT_EQ(u32(h, 142), 0u) << "free list";
  // 499 is what a 512-byte block leaves after the 13 bytes before the entries. That makes 49
  // entries in a leaf and 35 in an inner node, whose entries carry 4 more bytes for the child.
  EXPECT_EQ(u16(h, 146), 499 / (4 + KeyLength));
  EXPECT_EQ(u16(h, 148), 499 / (8 + KeyLength));
  EXPECT_EQ(h[150], 1) << "left clean";
  EXPECT_EQ(u32(h, 151), u32(f.data, 25)) << "the data file's change counter";
  EXPECT_EQ(u32(h, 155), fnv1a(f.data.data(), 85)) << "the data file's header";
  // The unused bytes must be zero right up to 508, where the checksum over everything before it
  // starts.
  EXPECT_EQ(slice(h, 159, 349), Bytes(349, 0));
  EXPECT_EQ(u32(h, 508), fnv1a(h.data(), 508));
}

TEST(KeyFileBytes, OneLeafHoldsTheEntriesInKeyOrder) {
  MasterKeys f(3);
  const Bytes leaf = f.block(1);
  EXPECT_EQ(leaf[0], 1) << "leaf";
  // Block 0 is the header, so 0 can stand for no neighbour.
  EXPECT_EQ(u32(leaf, 3), 0u) << "next";
  EXPECT_EQ(u32(leaf, 7), 0u) << "previous";
  EXPECT_EQ(u16(leaf, 11), nodeCheck(1, leaf));
  EXPECT_EQ(leafRecords(f, leaf), (std::vector<uint32_t>{1, 2, 3}));
}

// Past one leaf's 49 entries the root is an inner node over a chain of leaves.
TEST(KeyFileBytes, InnerNodeNamesEachLeafByItsSmallestEntry) {
  const int records = 120;
  MasterKeys f(records);
  const Bytes h = f.block(0);
  ASSERT_EQ(u16(h, 132), 2u) << "height";
  ASSERT_EQ(u32(h, 134) * Block, f.keys.size());
  const uint32_t rootNo = u32(h, 128);
  const Bytes root = f.block(rootNo);
  EXPECT_EQ(root[0], 2) << "inner";
  EXPECT_EQ(u16(root, 11), nodeCheck(rootNo, root));
  std::vector<uint32_t> all;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < u16(root, 1); ++i) {
    // An inner entry is the child's block number followed by the same 10 bytes as a leaf entry, 14
    // in all.
    const size_t at = 13 + i * (8 + KeyLength);
    const uint32_t child = u32(root, at);
    const Bytes leaf = f.block(child);
    ASSERT_EQ(leaf[0], 1) << "child " << i;
    EXPECT_EQ(u16(leaf, 11), nodeCheck(child, leaf));
    if (i > 0) {  // the first child takes whatever is smaller than the second's
      EXPECT_EQ(slice(root, at + 4, 4 + KeyLength), slice(leaf, 13, 4 + KeyLength)) << "smallest entry of child " << i;
    }
    EXPECT_EQ(u32(leaf, 7), previous) << "previous leaf";
    // Links are checked in both directions. The first leaf has no predecessor, and previous is
    // still 0 there, which would name the header block.
    if (i > 0) {
      EXPECT_EQ(u32(f.block(previous), 3), child) << "next leaf";
    }
    previous = child;
    for (uint32_t r : leafRecords(f, leaf)) all.push_back(r);
  }
  EXPECT_EQ(u32(f.block(previous), 3), 0u) << "the last leaf ends the chain";
  std::vector<uint32_t> expected;
  for (uint32_t n = 1; n <= records; ++n) expected.push_back(n);
  // Joined in root order, the leaves must give 1 to 120 with no number lost, repeated or out of
  // place.
  EXPECT_EQ(all, expected);
}

// The journal beside the data file keeps what the last change overwrote, and what it wrote.
TEST(JournalBytes, TheLastChangeLeavesTheOldHeaderAndRecord) {
  TestFolder dir;
  DataFiles files(dir.path());
  files.BDM.create();
  addMaster(files.BDM, 1);
  addMaster(files.BDM, 2);
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  const Bytes before = readBytes(dir / "BDMASTER.DAT");
  files.BDM.get(1);
  files.BDM.MDESCR = "Changed";
  files.BDM.put();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;

  const Bytes after = readBytes(dir / "BDMASTER.DAT");
  const Bytes j = readBytes(dir / "BDMASTER.JNL");
  EXPECT_EQ(text(j, 0, 8), "KOSTRAJ2");
  EXPECT_EQ(u32(j, 8), u32(before, 25)) << "change counter before the change";
  EXPECT_EQ(u64(j, 12), before.size());
  EXPECT_EQ(slice(j, 20, 85), slice(after, 0, 85)) << "the header the change writes";
  size_t at = 105;
  // Reads one region at the shared position: 8 bytes of offset, 2 of length, then the data. It
  // moves at past them, so calls must follow the journal's order.
  auto region = [&](const Bytes& file, uint64_t offset, size_t length) {
    EXPECT_EQ(u64(j, at), offset);
    ASSERT_EQ(u16(j, at + 8), length);
    EXPECT_EQ(slice(j, at + 10, length), slice(file, offset, length));
    at += 10 + length;
  };
  ASSERT_EQ(u16(j, at), 2u) << "regions before";
  at += 2;
  region(before, 0, 85);
  region(before, MasterFirst, MasterSlot);
  // Only the record is listed here, as the new header already stands at 20. The count is at 105 +
  // 2 + 95 + 62 = 264.
  ASSERT_EQ(u16(j, at), 1u) << "regions after";
  at += 2;
  region(after, MasterFirst, MasterSlot);
  ASSERT_EQ(j.size(), at + 4);
  EXPECT_EQ(u32(j, at), fnv1a(j.data(), at));
}

// The step journal, caught as the step starts writing its data files.
TEST(JournalBytes, StepJournalHoldsEachFilesOldBytes) {
  TestFolder dir;
  TestFileSystem fs;
  DataFiles files(dir.path());
  for (DataFile* f : {static_cast<DataFile*>(&files.BDM), static_cast<DataFile*>(&files.CUS)}) {
    f->useFileSystem(fs);
    f->create();
  }
  addMaster(files.BDM, 1);
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  // Both files are read before the step begins; these copies are what the journal's old bytes are
  // compared with.
  const Bytes master = readBytes(dir / "BDMASTER.DAT");
  const Bytes customers = readBytes(dir / files.CUS.fileName());

  Bytes j;
  // Only the first write to the master file takes a copy, since j is no longer empty afterwards.
  // The journal must be complete on disk by then.
  fs.beforeWrite = [&](const std::string& path) {
    // (an open file keeps the name it was made under)
    if (j.empty() && path.find("BDMASTER.DAT") != std::string::npos) j = readBytes(dir / "KOSTRA.JNL");
  };
  {
    Step step({&files.BDM, &files.CUS});
    files.BDM.get(1);
    files.BDM.MDESCR = "Changed";
    files.BDM.put();
    addMaster(files.BDM, 2);
    step.commit();
  }
  // The hook refers to j, which is destroyed before files and fs, so it must not stay set.
  fs.beforeWrite = nullptr;
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;

  ASSERT_GE(j.size(), 20u);
  EXPECT_EQ(text(j, 0, 8), "KOSTRAST");
  EXPECT_EQ(u16(j, 8), 2u) << "version";
  const uint32_t parts = u16(j, 10);
  EXPECT_EQ(u32(j, 12), j.size());
  for (uint32_t p = 0; p < parts; ++p) EXPECT_EQ(j[16 + p], 0) << "part " << p << " still to be put back";
  // One state byte per part precedes the first name, hence the start at 16 + parts.
  size_t at = 16 + parts;
  bool sawMaster = false;
  for (uint32_t p = 0; p < parts; ++p) {
    const std::string name = text(j, at + 1, j[at]);
    at += 1 + name.size();
    const Bytes& old = name == "BDMASTER.DAT" ? master : customers;
    if (name == "BDMASTER.DAT") sawMaster = true;
    else EXPECT_EQ(name, files.CUS.fileName()) << "only files of the step";
    EXPECT_EQ(u64(j, at), old.size()) << name;
    const uint64_t sizeAfter = u64(j, at + 8);
    const Bytes headerAfter = slice(j, at + 16, 85);
    // The state the step leaves: the header it writes, with a new file stamp.
    EXPECT_EQ(sizeAfter, name == "BDMASTER.DAT" ? old.size() + MasterSlot : old.size()) << name;
    if (name == "BDMASTER.DAT") {
      EXPECT_EQ(headerAfter, slice(readBytes(dir / name), 0, 85)) << "the header the step wrote";
      EXPECT_NE(slice(headerAfter, 29, 4), slice(old, 29, 4)) << "a new file stamp";
    }
    const uint32_t regions = u32(j, at + 16 + 85);
    // Skips both sizes, the header and the region count. The first region is then only peeked at,
    // and the loop reads it again.
    at += 16 + 85 + 4;
    EXPECT_EQ(u64(j, at), 0u) << "the first region: the header before";
    EXPECT_EQ(u32(j, at + 8), 85u);
    for (uint32_t r = 0; r < regions; ++r) {
      const uint64_t offset = u64(j, at);
      const uint32_t length = u32(j, at + 8);
      at += 12;
      // Bytes past the old end (the added record) have nothing to keep.
      const size_t kept = offset >= old.size() ? 0 : std::min<size_t>(length, old.size() - offset);
      EXPECT_EQ(slice(j, at, kept), slice(old, offset, kept)) << name << " region " << r;
      // The full length is skipped even where less was compared: an added record's region still
      // takes its 52 bytes in the journal.
      at += length;
    }
  }
  EXPECT_TRUE(sawMaster);
  ASSERT_EQ(j.size(), at + 4);
  Bytes summed(j.begin(), j.begin() + 16);
  // The state bytes are left out of the sum, so changing one does not invalidate it. With two
  // parts, bytes 0 to 15 and those from 18 on are summed.
  summed.insert(summed.end(), j.begin() + 16 + parts, j.begin() + static_cast<long>(at));
  EXPECT_EQ(u32(j, at), fnv1a(summed.data(), summed.size()));
}

}  // namespace
}  // namespace kostra
