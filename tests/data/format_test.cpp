// The on-disk bytes of the data files: declarations, new files, and the
// records of additions, changes and deletions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/records.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::readBytes;
using test::TestFolder;

// What one data file is expected to declare: the offset of each field within a record, in field
// order, and the length a record takes on disk.
struct Layout {
  DataFile* file;
  std::vector<int> offsets;
  size_t descriptorArea, firstRecord;
  int diskLength;
};

// Nothing is created or opened here, so a folder that does not exist will do: the declarations
// alone give the answers.
TEST(Declarations, OffsetsKeysAndSizesAreTheDocumentedOnes) {
  DataFiles files("/nonexistent");
  std::vector<Layout> layouts = {
      {&files.BDM, {0, 6, 7, 27, 31, 39}, 187, 272, 52},
      {&files.EST, {0, 5, 9, 11, 17, 18, 38, 42, 50}, 330, 415, 63},
      {&files.COD,
       {0, 40, 42, 82, 122, 135, 193, 251, 259, 267, 275, 283, 291, 299, 307, 337, 345, 375, 383, 413, 421, 451, 459,
        489},
       673, 758, 502},
      {&files.BNM,
       {0, 5, 40, 80, 88, 96, 104, 112, 120, 128, 136, 144, 174, 182, 212, 220, 250, 258, 288, 296},
       565, 650, 331},
      {&files.CUS, {0, 10, 50, 90}, 133, 218, 135},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.file->fileName());
    ASSERT_EQ(l.file->fields().size(), l.offsets.size());
    for (size_t i = 0; i < l.offsets.size(); ++i) {
      const Field& f = *l.file->fields()[i];
      EXPECT_EQ(f.offset(), l.offsets[i]) << f.name();
      // Fields are numbered from 1, while the list of them is indexed from 0.
      EXPECT_EQ(static_cast<size_t>(f.number()), i + 1);
    }
    const Field& last = *l.file->fields().back();
    // The last field must end where the record ends, so no byte is left undeclared. For the master
    // file 39 + 8 = 47, and the 5 bytes of status and link in front of each record make the 52 on
    // disk.
    EXPECT_EQ(last.offset() + last.length(), l.file->recordLength());
    EXPECT_EQ(l.file->recordLength() + 5, l.diskLength);
  }
  struct KeyCase {
    const Key* key;
    int length;
    uint8_t flags;
    int number;
  } keys[] = {{&files.BDM.MASKY, 6, 0x20, 1},     {&files.EST.ESTKY, 11, 0x20, 1}, {&files.EST.ESTMASKY, 6, 0x30, 2},
              {&files.EST.ESTBYNO, 5, 0x30, 3},   {&files.COD.CODKY, 2, 0x30, 1},  {&files.BNM.ESTNAMKY, 5, 0x20, 1},
              {&files.CUS.CUSNDX, 10, 0x20, 1}};
  for (const KeyCase& k : keys) {
    EXPECT_EQ(k.key->length(), k.length) << k.key->name();
    EXPECT_EQ(k.key->flags(), k.flags) << k.key->name();
    EXPECT_EQ(k.key->number(), k.number) << k.key->name();
  }
}

// A new file holds no records, so its size is also the offset at which record 1 will begin; one
// number per file checks both.
TEST(NewFiles, HaveTheDocumentedSizesAndHeaders) {
  TestFolder dir;
  DataFiles files(dir.path());
  std::vector<std::pair<DataFile*, size_t>> sizes = {
      {&files.BDM, 272}, {&files.EST, 415}, {&files.COD, 758}, {&files.BNM, 650}, {&files.CUS, 218}};
  for (auto [file, size] : sizes) {
    file->create();
    ASSERT_TRUE(files.errors.ok()) << file->fileName() << " " << files.errors.text;
    std::vector<uint8_t> b = readBytes(dir / file->fileName());
    ASSERT_EQ(b.size(), size) << file->fileName();
    // Only the low two bytes of a four-byte offset are read, enough for these sizes: 272 is stored
    // as 0x10, 0x01.
    EXPECT_EQ(b[21] | b[22] << 8, static_cast<int>(size)) << "offset of record 1";
    EXPECT_EQ(b[19] | b[20] << 8, file->recordLength() + 5);
    EXPECT_EQ(b[4], file->keys().size());
    EXPECT_EQ(std::string(b.begin() + 61, b.begin() + 64), file->prefix());
    for (size_t k = 1; k <= file->keys().size(); ++k) {
      std::string name = file->messageName() + ".K0" + std::to_string(k);
      EXPECT_EQ(std::filesystem::file_size(dir / name), 1024u) << name << ": header block and one empty node";
    }
  }
}

// The bytes of the master file built by hand from the layout tables.
std::vector<uint8_t> expectedNewMaster() {
  // The helpers append at the end, low byte first, so the order of the calls below is the order of
  // the bytes in the file.
  std::vector<uint8_t> b;
  auto u8 = [&](int v) { b.push_back(static_cast<uint8_t>(v)); };
  auto u16 = [&](int v) { u8(v & 0xFF), u8(v >> 8); };
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) u8(static_cast<int>((v >> (8 * i)) & 0xFF)); };
  // Pads with blanks to n bytes, and would cut a longer text: "BDM:MASTER" gets six blanks to fill
  // its 16.
  auto text = [&](std::string s, size_t n) { s.resize(n, ' '); b.insert(b.end(), s.begin(), s.end()); };
  u8(0x43), u8(0x33), u16(0x00A0), u8(1), u32(0), u32(0), u16(6), u16(0), u16(0), u16(52), u32(272), u32(0), u32(0),
      u32(0), text("RECORD", 12), text("", 12), text("BDM", 3), text("", 3), u16(0), u16(0), u32(0), u32(0), u32(0),
      u16(0);
  struct F { const char* name; int type, offset, length; } fields[] = {
      {"BDM:MASTER", 3, 0, 6}, {"BDM:MTYPE", 3, 6, 1}, {"BDM:MDESCR", 3, 7, 20},
      {"BDM:MUNIT", 3, 27, 4}, {"BDM:MQTY", 2, 31, 8}, {"BDM:MAMT", 2, 39, 8}};
  // Each field takes 27 bytes. With 85 bytes of header before them and 25 for the key after them,
  // 85 + 6 * 27 + 25 = 272, the offset of record 1 given in the header.
  for (const F& f : fields) u8(f.type), text(f.name, 16), u16(f.offset), u16(f.length), u8(0), u8(0), u16(0), u16(0);
  u8(1), text("BDM:MASKY", 16), u8(0x20), u8(6), u8(3), u16(1), u16(0), u8(6);
  return b;
}

// Header bytes 75 to 82 hold the time and date of the last change.
// Without the time of the last change and the file stamp, which change at every write.
std::vector<uint8_t> withoutStamp(std::vector<uint8_t> b) {
  // The vector is a copy, so the caller's bytes keep their stamp. The expected header has zeros in
  // these ranges, which lets the two be compared whole.
  std::fill(b.begin() + 75, b.begin() + 83, 0);
  std::fill(b.begin() + 29, b.begin() + 33, 0);
  std::fill(b.begin() + 71, b.begin() + 75, 0);
  return b;
}

uint32_t u32at(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is made unsigned before its shift, since 0x80 or more moved up 24 bits as an int
  // would reach the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A whole slot as it lies on disk: status in byte 0, link in bytes 1 to 4, then the record from
// byte 5. Each position is thus the declared offset plus 5, as for the quantity: 31 + 5 = 36. The
// number may have at most 6 characters, or the padding length would wrap around.
std::vector<uint8_t> masterRecord(uint8_t status, uint32_t link, const std::string& master, double qty,
                                  double amt) {
  std::vector<uint8_t> r(52, ' ');
  r[0] = status;
  for (int i = 0; i < 4; ++i) r[1 + static_cast<size_t>(i)] = static_cast<uint8_t>(link >> (8 * i));
  std::string m = master + std::string(6 - master.size(), ' ');
  std::copy(m.begin(), m.end(), r.begin() + 5);
  r[11] = 'M';
  std::string d = "Item " + master;
  std::copy(d.begin(), d.end(), r.begin() + 12);
  std::string unit = "EA";
  std::copy(unit.begin(), unit.end(), r.begin() + 32);
  std::memcpy(r.data() + 36, &qty, 8);
  std::memcpy(r.data() + 44, &amt, 8);
  return r;
}

TEST(DataFileBytes, NewMasterFileIsByteForByteTheDocumentedOne) {
  TestFolder dir;
  DataFiles files(dir.path());
  files.BDM.create();
  ASSERT_TRUE(files.errors.ok());
  std::vector<uint8_t> b = readBytes(dir / "BDMASTER.DAT");
  EXPECT_EQ(withoutStamp(b), expectedNewMaster());
}

TEST(DataFileBytes, AddChangeDeleteAndReuse) {
  TestFolder dir;
  DataFiles files(dir.path());
  MasterFile& m = files.BDM;
  m.create();
  // An ASSERT that fails in here leaves only the lambda; the test itself goes on.
  auto add = [&](const std::string& no, double qty, double amt) {
    m.clear();
    m.MASTER = no;
    m.MTYPE = "M";
    m.MDESCR = "Item " + no;
    m.MUNIT = "EA";
    m.MQTY = qty;
    m.MAMT = amt;
    m.add();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  };
  add("100", 1, 2.5);
  add("200", 2, 3.5);
  add("300", 3, 4.5);
  ASSERT_EQ(m.pointer(), 3u);
  m.get(2);
  m.remove();
  ASSERT_TRUE(files.errors.ok());

  std::vector<uint8_t> b = readBytes(dir / "BDMASTER.DAT");
  ASSERT_EQ(b.size(), 272u + 3 * 52);
  // The deleted record still counts, because its slot stays in the file.
  EXPECT_EQ(u32at(b, 5), 3u) << "number of records";
  EXPECT_EQ(u32at(b, 9), 1u) << "deleted records";
  EXPECT_EQ(u32at(b, 33), 2u) << "first reusable record";
  // Slots count from 1: slot(2) is bytes 324 to 375. The lambda refers to b itself, so after b is
  // read again below it shows the new bytes.
  auto slot = [&](int n) { return std::vector<uint8_t>(b.begin() + 272 + (n - 1) * 52, b.begin() + 272 + n * 52); };
  EXPECT_EQ(slot(1), masterRecord(0x01, 0, "100", 1, 2.5));
  EXPECT_EQ(slot(2), masterRecord(0x11, 0, "200", 2, 3.5)) << "deleted: status 0x10 added, bytes kept";
  EXPECT_EQ(slot(3), masterRecord(0x01, 0, "300", 3, 4.5));

  // The add takes the slot the header names as reusable, so the file does not grow and both the
  // deleted count and the chain go back to 0.
  add("400", 4, 5.5);
  EXPECT_EQ(m.pointer(), 2u) << "the deleted record is reused";
  m.get(3);
  m.MQTY = 30;
  m.put();
  ASSERT_TRUE(files.errors.ok());
  b = readBytes(dir / "BDMASTER.DAT");
  ASSERT_EQ(b.size(), 272u + 3 * 52);
  EXPECT_EQ(u32at(b, 5), 3u);
  EXPECT_EQ(u32at(b, 9), 0u);
  EXPECT_EQ(u32at(b, 33), 0u);
  EXPECT_EQ(slot(2), masterRecord(0x01, 0, "400", 4, 5.5));
  EXPECT_EQ(slot(3), masterRecord(0x05, 0, "300", 30, 4.5)) << "changed: status 0x04 added";
  // Everything before the records but the counts, the change count and the stamp is as created.
  std::vector<uint8_t> created = expectedNewMaster();
  // These bytes are taken from the file because they rightly differ from a new one: records at 5,
  // deleted at 9, changes at 25, first reusable at 33. Their values are checked one by one with
  // u32at.
  for (size_t i : {5, 6, 7, 8, 9, 10, 11, 12, 25, 26, 27, 28, 33, 34, 35, 36}) created[i] = b[i];
  EXPECT_EQ(withoutStamp(std::vector<uint8_t>(b.begin(), b.begin() + 272)), created);
  // Three adds, one delete, the add that reused the slot and one put make six.
  EXPECT_EQ(u32at(b, 25), 6u) << "our change count: six writes since creation";
}

TEST(DataFileBytes, DeletedChainIsLastInFirstOut) {
  TestFolder dir;
  DataFiles files(dir.path());
  CustomerFile& c = files.CUS;
  c.create();
  for (const char* no : {"A", "B", "C", "D"}) {
    c.clear();
    c.CUSTNO = no;
    c.add();
  }
  // Each deleted record links to the one that was first before it and becomes first itself: 2,
  // then 4 to 2, then 1 to 4.
  for (uint32_t n : {2u, 4u, 1u}) {
    c.get(n);
    c.remove();
  }
  std::vector<uint8_t> b = readBytes(dir / "CUSTMRS.DAT");
  EXPECT_EQ(u32at(b, 33), 1u);
  EXPECT_EQ(u32at(b, 9), 3u);
  EXPECT_EQ(u32at(b, 218 + 0 * 135 + 1), 4u) << "record 1 links to 4";
  EXPECT_EQ(u32at(b, 218 + 3 * 135 + 1), 2u) << "record 4 links to 2";
  EXPECT_EQ(u32at(b, 218 + 1 * 135 + 1), 0u) << "record 2 ends the chain";
  std::vector<uint32_t> taken;
  for (const char* no : {"E", "F", "G", "H"}) {
    c.clear();
    c.CUSTNO = no;
    c.add();
    taken.push_back(c.pointer());
  }
  // The chain is used from its head, 1, 4, 2; once it is empty, the fourth add goes to the end as
  // record 5.
  EXPECT_EQ(taken, (std::vector<uint32_t>{1, 4, 2, 5}));
  EXPECT_EQ(c.records(), 5u);
}

}  // namespace
}  // namespace kostra
