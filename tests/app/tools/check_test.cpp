// kostra check [--repair]: sound files, a damaged deleted-record chain, stale
// and wrong key files and values that cannot be shown; then the repair and a
// clean check, with every live record still there.

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/file_check.h"
#include "data/file_format.h"
#include "faults/raw_records.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A data file's bytes, changed in place as damage would change them.
class RawFile {
 public:
  explicit RawFile(std::filesystem::path path) : path_(std::move(path)), bytes_(readFile(path_)) {}
  uint32_t header(size_t at) const { return format::get32(data() + at); }
  void setHeader(size_t at, uint32_t v) { format::put32(data() + at, v); }
  uint32_t link(uint32_t recno) const { return format::get32(data() + slot(recno) + 1); }
  void setLink(uint32_t recno, uint32_t v) { format::put32(data() + slot(recno) + 1, v); }
  uint8_t status(uint32_t recno) const { return data()[slot(recno)]; }
  void setStatus(uint32_t recno, uint8_t v) { data()[slot(recno)] = v; }
  void setRecordBytes(uint32_t recno, size_t at, const std::string& v) {
    bytes_.replace(slot(recno) + format::PrefixSize + at, v.size(), v);
  }
  void cut(size_t bytes) { bytes_.resize(bytes_.size() - bytes); }
  void save() const { writeFile(path_, bytes_); }

 private:
  size_t slot(uint32_t recno) const {
    const uint32_t first = format::get32(data() + format::at::FirstRecord);
    const uint32_t length = format::get16(data() + format::at::RecordLength);
    return first + size_t{recno - 1} * length;
  }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(bytes_.data()); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }

  std::filesystem::path path_;
  std::string bytes_;
};

class CheckTool : public ToolTest {
 protected:
  // Five master items, the second and the fourth deleted: the chain runs
  // from the header to record 4, then to record 2.
  CheckTool() {
    for (const char* n : {"A1", "A2", "A3", "A4", "A5"}) addMaster(n, "M", std::string("ITEM ") + n, "EA", 1, 2);
    for (const char* n : {"A2", "A4"}) removeMaster(n);
    addName("00100", "SCHOOL GYM");
    addLine("00100", "1", 1, "A1", "B", "BID", 1, 100);
    addLine("00100", "1", 2, "A3", "M", "STEEL", 2, 10);
    addCompany("01", "ACME BUILDERS");
    addCustomer("C1", "CITY OF SPRINGFIELD");
  }

  void removeMaster(const std::string& number) {
    k->BDM.MASTER = number;
    k->BDM.get(k->BDM.MASKY);
    k->BDM.remove();
    ASSERT_TRUE(k->errors.ok());
  }

  // Changes the files through `how` and leaves them closed, as the damage
  // would meet the next program (which would rebuild a stale key file).
  void damage(const std::function<void()>& how) {
    closeFiles();
    how();
  }
  ToolResult check(const std::vector<std::string>& args = {"check"}) { return runKostra(folder(), args); }

  std::vector<std::string> masterNumbers() {
    std::vector<std::string> out;
    MasterFile& m = k->BDM;
    m.set(m.MASKY);
    while (!m.eof()) {
      m.next();
      out.push_back(m.MASTER.trimmed());
    }
    return out;
  }

  // A repair that mends everything: it says so, and the next check is clean.
  // Then the files are open again.
  void expectRepairedBy(const std::string& says) {
    const ToolResult repair = check({"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_TRUE(has(repair.out, says)) << repair.out;
    const ToolResult again = check();
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(has(again.out, "all data files are sound")) << again.out;
    reopen();
  }
};

TEST_F(CheckTool, SoundFilesPassWithTheirCounts) {
  const ToolResult r = tool({"check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "BDMASTER.DAT: 3 records, 2 deleted: sound\n"
            "ESTIMATE.DAT: 2 records, 0 deleted: sound\n"
            "CODATA.DAT: 1 record, 0 deleted: sound\n"
            "BIDNAMES.DAT: 1 record, 0 deleted: sound\n"
            "CUSTMRS.DAT: 1 record, 0 deleted: sound\n"
            "OWNERITM.DAT: 0 records, 0 deleted: sound\n"
            "QUOTES.DAT: 0 records, 0 deleted: sound\n"
            "CREWS.DAT: 0 records, 0 deleted: sound\n"
            "CREWMEM.DAT: 0 records, 0 deleted: sound\n"
            "PRODUCTN.DAT: 0 records, 0 deleted: sound\n"
            "ALTERNAT.DAT: 0 records, 0 deleted: sound\n"
            "BIDRESLT.DAT: 0 records, 0 deleted: sound\n"
            "BIDCOMP.DAT: 0 records, 0 deleted: sound\n"
            "all data files are sound\n");
  EXPECT_EQ(tool({"check", "--repair"}).out, r.out);  // nothing to mend
}

struct ChainDamage {
  const char* name;
  std::function<void(RawFile&)> damage;
  std::vector<std::string> says;
};

void PrintTo(const ChainDamage& d, std::ostream* os) { *os << d.name; }

class CheckToolChain : public CheckTool, public ::testing::WithParamInterface<ChainDamage> {};

const ChainDamage ChainDamages[] = {
    {"LinkToARecordInUse", [](RawFile& f) { f.setLink(4, 3); },
     {"deleted-record chain broken: deleted record 4 names record 3, which is in use",
      "1 deleted record is not in the chain"}},
    {"FirstPastTheEnd", [](RawFile& f) { f.setHeader(format::at::FirstFree, 99); },
     {"the header's first reusable record names record 99, past the last record (5)",
      "2 deleted records are not in the chain"}},
    {"Loop", [](RawFile& f) { f.setLink(2, 4); },
     {"deleted record 2 names record 4, which the chain has passed already"}},
    {"HeaderCount", [](RawFile& f) { f.setHeader(format::at::Deleted, 7); },
     {"the header counts 7 deleted records; the file holds 2"}},
    {"Unlinked", [](RawFile& f) { f.setHeader(format::at::FirstFree, 0); },
     {"2 deleted records are not in the chain"}},
};

TEST_P(CheckToolChain, IsFoundThenMendedAndItsRecordsAreReusedAgain) {
  damage([&] {
    RawFile f(at("BDMASTER.DAT"));
    GetParam().damage(f);
    f.save();
  });
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "BDMASTER.DAT: 3 records, 2 deleted: NOT SOUND")) << r.out;
  for (const std::string& says : GetParam().says) EXPECT_TRUE(has(r.out, says)) << says << "\n" << r.out;
  EXPECT_TRUE(has(r.out, "1 data file is not sound; kostra check --repair")) << r.out;

  expectRepairedBy("BDMASTER.DAT: mended the deleted-record chain: it now links all 2 deleted records");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5"}));
  // The two new items take the deleted records' places: the file grows no record.
  addMaster("B1", "E", "NEW ONE", "EA", 1, 1);
  addMaster("B2", "E", "NEW TWO", "EA", 1, 1);
  closeFiles();
  const RawFile after(at("BDMASTER.DAT"));
  EXPECT_EQ(after.header(format::at::Records), 5u);
  EXPECT_EQ(after.header(format::at::Deleted), 0u);
  reopen();
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5", "B1", "B2"}));
}

INSTANTIATE_TEST_SUITE_P(Damage, CheckToolChain, ::testing::ValuesIn(ChainDamages),
                         [](const auto& each) { return std::string(each.param.name); });

TEST_F(CheckTool, AStaleKeyFileIsFoundThenRebuilt) {
  closeFiles();
  std::filesystem::copy_file(at("BDMASTER.K01"), at("old.k01"));
  reopen();
  addMaster("A6", "L", "ADDED LATER", "HR", 1, 1);
  damage([&] { std::filesystem::copy_file(at("old.k01"), at("BDMASTER.K01"), std::filesystem::copy_options::overwrite_existing); });

  // Nothing is lost: the next start builds it again, so it is no damage.
  const ToolResult r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "BDMASTER.DAT: 4 records, 1 deleted: sound, its key files behind it\n")) << r.out;
  EXPECT_TRUE(has(r.out, "BDMASTER.K01 (BDM:MASKY) is not up to date with the data file")) << r.out;
  EXPECT_TRUE(has(r.out, "1 key file is behind its data file, as a step cut short leaves them: nothing is lost"))
      << r.out;
  expectRepairedBy("BDMASTER.DAT: rebuilt the key file BDMASTER.K01 from its 4 records");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5", "A6"}));
}

// A copy cut short after its data files were written and before its key
// files were (a kill, or the disk full there): the key files as they were
// before it. Every reader shows the whole copy; check says nothing is lost
// and the next start rebuilds the keys, and exits 0.
TEST_F(CheckTool, KeyFilesACopyCutShortLeftBehindAreToldFromDamage) {
  closeFiles();
  const std::vector<std::string> keyFiles{"ESTIMATE.K01", "ESTIMATE.K02", "ESTIMATE.K03", "BIDNAMES.K01"};
  std::map<std::string, std::string> before;
  for (const std::string& name : keyFiles) before[name] = readFile(at(name));
  ASSERT_EQ(check({"copy", "estimate", "--from", "00100", "--to", "00150"}).status, 0);
  for (const auto& [name, bytes] : before) writeFile(at(name), bytes);

  const ToolResult r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "ESTIMATE.DAT: 4 records, 0 deleted: sound, its key files behind it\n")) << r.out;
  EXPECT_TRUE(has(r.out, "4 key files are behind their data files, as a step cut short leaves them: nothing is "
                         "lost, and the next start builds them again from the records\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "not sound")) << r.out;
  const ToolResult copy = check({"export", "estimate", "--estimate", "00150", "--csv"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_TRUE(has(copy.out, "STEEL")) << copy.out;
  for (const auto& [name, bytes] : before) EXPECT_EQ(readFile(at(name)), bytes) << "a look writes nothing";
  reopen();  // as the next start does
  EXPECT_EQ(check().out.find("behind"), std::string::npos);
}

// A key file left clean for this very header fits it on opening; the
// check still compares every entry with the records. Made by hand here: a key
// file of another history of the same data file, its header altered to claim
// the data file as it is now (a copy of the data file that diverged alone
// never carries the same header, and its key file is rebuilt on opening).
std::vector<uint8_t> bytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void claimTheDataFile(const std::filesystem::path& keyFile, const std::filesystem::path& dataFile) {
  std::vector<uint8_t> k = bytesOf(keyFile);
  const std::vector<uint8_t> d = bytesOf(dataFile);
  std::memcpy(k.data() + 151, d.data() + 25, 4);
  format::put32(k.data() + 155, format::fnv1a(d.data(), format::HeaderSize));
  format::put32(k.data() + 508, format::fnv1a(k.data(), 508));
  std::ofstream(keyFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(k.data()),
                                                                   static_cast<std::streamsize>(k.size()));
}

TEST_F(CheckTool, KeyEntriesThatDisagreeWithTheRecordsAreListed) {
  closeFiles();
  std::filesystem::copy_file(at("BDMASTER.DAT"), at("saved.dat"));
  std::filesystem::copy_file(at("BDMASTER.K01"), at("saved.k01"));
  reopen();
  addMaster("X1", "E", "ONE HISTORY", "EA", 1, 1);  // takes record 4
  closeFiles();
  std::filesystem::copy_file(at("BDMASTER.K01"), at("other.k01"));
  const auto overwrite = std::filesystem::copy_options::overwrite_existing;
  std::filesystem::copy_file(at("saved.dat"), at("BDMASTER.DAT"), overwrite);
  std::filesystem::copy_file(at("saved.k01"), at("BDMASTER.K01"), overwrite);
  reopen();
  addMaster("Y1", "E", "ANOTHER HISTORY", "EA", 1, 1);  // takes record 4 too
  damage([&] {
    std::filesystem::copy_file(at("other.k01"), at("BDMASTER.K01"), overwrite);
    claimTheDataFile(at("BDMASTER.K01"), at("BDMASTER.DAT"));
  });

  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "BDMASTER.K01 (BDM:MASKY): 1 record the key misses\n    record 4: Y1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "BDMASTER.K01 (BDM:MASKY): 1 entry without its record\n    an entry for record 4: X1\n"))
      << r.out;
  expectRepairedBy("rebuilt the key file BDMASTER.K01 from its 4 records");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5", "Y1"}));
}

// The key file's first leaf (block 1 of 512 bytes, entries from byte 13 of
// it: record number and key value) with its first two entries swapped.
// The checksum a key node carries in its bytes 11 and 12: CRC-16/CCITT, from
// 0xFFFF, of the block's number (4 bytes, low first) and its other bytes.
void resealKeyNode(std::string& file, uint32_t block) {
  uint16_t c = 0xFFFF;
  auto feed = [&c](uint8_t byte) {
    c = static_cast<uint16_t>(c ^ byte << 8);
    for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
  };
  for (int i = 0; i < 4; ++i) feed(static_cast<uint8_t>(block >> (8 * i)));
  const size_t at = size_t{block} * 512;
  for (size_t i = 0; i < 512; ++i)
    if (i != 11 && i != 12) feed(static_cast<uint8_t>(file[at + i]));
  file[at + 11] = static_cast<char>(c & 0xFF);
  file[at + 12] = static_cast<char>(c >> 8);
}

// A step journal of other copies of the files (here one naming the master
// file's present size, under a header it never had): a look says so and
// writes nothing; a repair sets it aside, and every check then says what to do.
TEST_F(CheckTool, AStepJournalOfOtherFilesIsSetAsideAndTheCheckSaysWhatToDo) {
  closeFiles();
  const std::vector<uint8_t> master = bytesOf(at("BDMASTER.DAT"));
  std::vector<uint8_t> otherHeader(master.begin(), master.begin() + 85);
  otherHeader[29] ^= 0xFF;
  const std::vector<uint8_t> journal = test::handMadeJournal(
      2, "BDMASTER.DAT", master.size(), {{0, otherHeader}, {85, std::vector<uint8_t>(187, 0)}});
  std::ofstream(at("KOSTRA.JNL"), std::ios::binary)
      .write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));

  ToolResult r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "KOSTRA.JNL: a step journal that does not belong to these files")) << r.out;
  EXPECT_TRUE(has(r.out, "nothing of it was put back, the files are as they were found; the next start sets it aside"))
      << r.out;
  EXPECT_EQ(bytesOf(at("KOSTRA.JNL")), journal) << "a look moves nothing";

  r = check({"check", "--repair"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "set aside as KOSTRA.JNL.aside\n")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(at("KOSTRA.JNL")));
  EXPECT_EQ(bytesOf(at("KOSTRA.JNL.aside")), journal);
  EXPECT_EQ(bytesOf(at("BDMASTER.DAT")), master) << "nothing of it written";

  r = check();
  EXPECT_TRUE(has(r.out, "KOSTRA.JNL.aside: a step journal set aside, not written into these files; if they are not "
                         "the files you meant to have, put back the ones you meant"))
      << r.out;
  EXPECT_TRUE(has(r.out, "then rename KOSTRA.JNL.aside back to KOSTRA.JNL: the next start puts the step back whole. "
                         "Never delete it while those files are back\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "delete KOSTRA.JNL.aside")) << r.out;
}

// Once the files a journal set aside came from are back, the check says it
// fits them, and a repair puts it back whole rather than calling them sound.
TEST_F(CheckTool, AJournalSetAsideThatFitsTheFilesAgainIsPutBackByTheRepair) {
  closeFiles();
  const std::vector<uint8_t> master = bytesOf(at("BDMASTER.DAT"));
  std::vector<uint8_t> slot(master.begin() + 272, master.begin() + 272 + 10);
  slot[6] ^= 0x01;
  const std::vector<uint8_t> journal = test::handMadeJournal(
      1, "BDMASTER.DAT", master.size(), {{0, std::vector<uint8_t>(master.begin(), master.begin() + 85)}, {272, slot}});
  std::ofstream(at("KOSTRA.JNL.aside"), std::ios::binary)
      .write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));

  ToolResult r = check();
  EXPECT_TRUE(has(r.out, "KOSTRA.JNL.aside: a step journal set aside that fits these files now (the files it came "
                         "from are back): kostra check --repair puts it back\n"))
      << r.out;
  EXPECT_EQ(bytesOf(at("BDMASTER.DAT")), master) << "a look writes nothing";

  r = check({"check", "--repair"});
  EXPECT_TRUE(has(r.out, "KOSTRA.JNL.aside: fits these files now; renamed back to KOSTRA.JNL and put back into them"))
      << r.out;
  std::vector<uint8_t> expected = master;
  std::copy(slot.begin(), slot.end(), expected.begin() + 272);
  EXPECT_EQ(bytesOf(at("BDMASTER.DAT")), expected);
  EXPECT_FALSE(std::filesystem::exists(at("KOSTRA.JNL.aside")));
  EXPECT_FALSE(std::filesystem::exists(at("KOSTRA.JNL")));
}

// A tool that writes, finding a journal that is damaged, keeps it aside and
// says so; the check then says what to do with it.
TEST_F(CheckTool, AWriterFindingADamagedJournalKeepsItAsideAndSaysSo) {
  closeFiles();
  const std::vector<uint8_t> journal = {'K', 'O', 'S', 'T', 'R', 'A', 'S', 'T', 2, 0, 1, 0, 99, 0, 0, 0, 0, 7, 7, 7};
  std::ofstream(at("KOSTRA.JNL"), std::ios::binary)
      .write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
  writeFile(at("one.csv"), "number,type,description,unit,quantity,amount\r\nD1,M,ONE MORE,EA,1,1\r\n");
  const ToolResult r = tool({"import", "master", "--csv", "one.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "KOSTRA.JNL does not belong to these files or is damaged: nothing of it was put back, it is "
                         "kept as KOSTRA.JNL.aside"))
      << r.err;
  EXPECT_EQ(bytesOf(at("KOSTRA.JNL.aside")), journal) << "kept whole, not written over";
  EXPECT_TRUE(has(check().out, "KOSTRA.JNL.aside: a step journal set aside, not written into these files")) << r.out;
}

TEST_F(CheckTool, KeysOutOfOrderAreFoundThenRebuilt) {
  damage([&] {
    std::string k01 = readFile(at("BDMASTER.K01"));
    const size_t first = 512 + 13, entry = 4 + 6;
    ASSERT_EQ(k01.substr(first + 4, 2), "A1");
    std::swap_ranges(k01.begin() + first, k01.begin() + first + entry, k01.begin() + first + entry);
    resealKeyNode(k01, 1);  // damage that the block's checksum does not tell
    writeFile(at("BDMASTER.K01"), k01);
  });
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "BDMASTER.K01 (BDM:MASKY): 1 entry out of order\n    an entry for record 1: A1\n")) << r.out;
  EXPECT_FALSE(has(r.out, "misses")) << r.out;
  expectRepairedBy("rebuilt the key file BDMASTER.K01 from its 3 records");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5"}));
}

// Two records with the number of a unique key: the repair keeps both and says
// that the user must renumber one.
TEST_F(CheckTool, RecordsSharingAUniqueKeyValueAreKept) {
  damage([&] {
    std::string dat = readFile(at("BDMASTER.DAT"));
    const size_t record3 = 272 + 2 * 52 + 5;  // after the header, two records and the prefix
    ASSERT_EQ(dat.substr(record3, 2), "A3");
    dat.replace(record3, 2, "A1");
    writeFile(at("BDMASTER.DAT"), dat);
  });
  const ToolResult r = check({"check", "--repair"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "1 record holds a value of this unique key that another record holds too\n    record 3: A1"))
      << r.out;
  EXPECT_TRUE(has(r.out, "rebuilt the key file BDMASTER.K01 from its 3 records")) << r.out;
  EXPECT_TRUE(has(r.out, "left as they are: records that share a unique key value")) << r.out;
  reopen();
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A1", "A5"}));
}

TEST_F(CheckTool, MissingAndForeignKeyFilesAreRebuilt) {
  damage([&] {
    std::filesystem::remove(at("ESTIMATE.K02"));
    std::filesystem::copy_file(at("CUSTMRS.K01"), at("CODATA.K01"), std::filesystem::copy_options::overwrite_existing);
  });
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "ESTIMATE.K02 (EST:ESTMASKY) is missing")) << r.out;
  EXPECT_TRUE(has(r.out, "CODATA.K01 (COD:CODKY) is the key file of another key")) << r.out;
  EXPECT_TRUE(has(r.out, "2 data files are not sound")) << r.out;

  const ToolResult repair = check({"check", "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.out;
  EXPECT_TRUE(has(repair.out, "ESTIMATE.DAT: rebuilt the key files ESTIMATE.K01 ESTIMATE.K02 ESTIMATE.K03 from its 2 records"))
      << repair.out;
  EXPECT_TRUE(has(repair.out, "CODATA.DAT: moved CODATA.K01, the key file of another key, aside as CODATA.K01.bad"))
      << repair.out;
  EXPECT_TRUE(std::filesystem::exists(at("CODATA.K01.bad")));
  EXPECT_EQ(check().status, 0);
  reopen();
  k->COD.CONOBR = "01";
  k->COD.get(k->COD.CODKY);
  EXPECT_TRUE(k->errors.ok());
}

TEST_F(CheckTool, AValueThatCannotBeShownIsReportedAndLeftAsItIs) {
  k->BDM.MASTER = "A3";
  k->BDM.get(k->BDM.MASKY);
  k->BDM.MAMT = std::numeric_limits<double>::infinity();
  k->BDM.put();
  ASSERT_TRUE(k->errors.ok());
  const ToolResult r = tool({"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "  record 3 (A3): BDM:MAMT is infinite\n")) << r.out;
  const ToolResult repair = tool({"check", "--repair"});
  EXPECT_EQ(repair.status, 1);
  EXPECT_TRUE(has(repair.out, "BDMASTER.DAT: left as they are: 1 value that cannot be shown")) << repair.out;
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5"}));
}

// A data file that is not there or not a data file is reported, and the
// repair leaves it alone.
TEST_F(CheckTool, AMissingOrForeignDataFileIsNotSound) {
  closeFiles();
  std::filesystem::remove(at("CUSTMRS.DAT"));
  writeFile(at("CODATA.DAT"), "NAME,NUMBER\r\nACME,01\r\n");
  const ToolResult r = check({"check", "--repair"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "CUSTMRS.DAT: not there (the program makes it, empty, at its next start)")) << r.out;
  EXPECT_TRUE(has(r.out, "CODATA.DAT: cannot be read: INVALID DATA FILE")) << r.out;
  EXPECT_FALSE(has(r.out, "repairing")) << r.out;
  EXPECT_TRUE(has(r.out, "2 data files are not sound; what is left is not for --repair to mend")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(at("CUSTMRS.DAT")));
  EXPECT_EQ(readFile(at("CODATA.DAT")), "NAME,NUMBER\r\nACME,01\r\n");
  std::filesystem::remove(at("CODATA.DAT"));  // made anew, empty, for the fixture's end
  reopen();
}

// The repair trusts the file's bytes over a damaged header and status byte:
// every record in use stays reachable, and later additions overwrite none.
TEST_F(CheckTool, AHeaderCountTooSmallLosesNoRecordToTheRepair) {
  std::string csv = "number,type,description,unit,quantity,amount\r\n";
  for (int i = 1; i <= 294; ++i) csv += "B" + std::to_string(i) + ",M,MORE,EA,1,1\r\n";
  writeFile(at("more.csv"), csv);
  ASSERT_EQ(tool({"import", "master", "--csv", "more.csv"}).status, 0);  // 297 records, none deleted
  damage([&] {
    RawFile f(at("BDMASTER.DAT"));
    f.setHeader(format::at::Records, 2);
    f.save();
  });
  // Until the repair no one uses the file: an addition would write over
  // record 3, which the count no longer covers.
  const std::string before = readFile(at("BDMASTER.DAT"));
  writeFile(at("one.csv"), "number,type,description,unit,quantity,amount\r\nD1,M,ONE MORE,EA,1,1\r\n");
  const ToolResult refused = runKostra(folder(), {"import", "master", "--csv", "one.csv"});
  EXPECT_NE(refused.status, 0);
  EXPECT_TRUE(has(refused.err, "BDMASTER: INVALID DATA FILE")) << refused.err;
  EXPECT_TRUE(readFile(at("BDMASTER.DAT")) == before) << "nothing written";
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "295 records lie past the header's count of 2, where no key and no addition sees them: 3 4 5"))
      << r.out;
  // Records past the count may be half a step while a journal names the
  // file: the repair leaves the file as it is and says why.
  const std::vector<uint8_t> journal = test::handMadeJournal(
      2, "BDMASTER.DAT", before.size(), {{0, std::vector<uint8_t>(85, 7)}});
  std::ofstream(at("KOSTRA.JNL.aside"), std::ios::binary)
      .write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
  const ToolResult kept = check({"check", "--repair"});
  EXPECT_TRUE(has(kept.out, "BDMASTER.DAT: left as it is, the 295 records past the header's count not counted in: "
                            "KOSTRA.JNL.aside names this file"))
      << kept.out;
  EXPECT_TRUE(readFile(at("BDMASTER.DAT")) == before) << "nothing written";
  std::filesystem::remove(at("KOSTRA.JNL.aside"));
  expectRepairedBy("BDMASTER.DAT: counted again the 295 records past the header's count");
  EXPECT_EQ(masterNumbers().size(), 297u);
  addMaster("C1", "E", "NEW ONE", "EA", 1, 1);
  addMaster("C2", "E", "NEW TWO", "EA", 1, 1);
  addMaster("C3", "E", "NEW THREE", "EA", 1, 1);
  closeFiles();
  reopen();
  EXPECT_EQ(masterNumbers().size(), 300u);
}

TEST_F(CheckTool, ARecordInUseMarkedDeletedByDamageIsInUseAgain) {
  damage([&] {
    RawFile f(at("BDMASTER.DAT"));
    f.setStatus(3, f.status(3) | 0x10);
    f.save();
  });
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "record 3 is marked deleted, but no deletion put it in the chain of deleted records")) << r.out;
  expectRepairedBy("BDMASTER.DAT: record 3, marked deleted by damage, is in use again");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5"}));
  addMaster("B1", "E", "NEW ONE", "EA", 1, 1);
  addMaster("B2", "E", "NEW TWO", "EA", 1, 1);
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5", "B1", "B2"}));
}

// The same damage met by a reader: it stops, naming the record, and points
// to the repair, instead of failing as if the file could not be read.
TEST_F(CheckTool, AReaderMeetingARecordMarkedDeletedByDamageNamesItAndPointsToTheRepair) {
  damage([&] {
    RawFile f(at("ESTIMATE.DAT"));
    f.setStatus(2, f.status(2) | 0x10);
    f.save();
  });
  for (const std::vector<std::string>& reader :
       {std::vector<std::string>{"export", "estimate", "--estimate", "00100", "--csv"},
        std::vector<std::string>{"totals", "--estimate", "00100"},
        std::vector<std::string>{"print", "main-estimate", "--estimate", "00100", "--to", "file:main.prn"}}) {
    const ToolResult r = check(reader);
    EXPECT_EQ(r.status, 3) << reader[0];
    EXPECT_TRUE(has(r.err, "ESTIMATE.DAT: 36 INVALID DATA FILE (record 2 is damaged: its keys name it, but the data "
                           "file holds it as deleted; kostra check --repair mends it)"))
        << r.err;
    EXPECT_EQ(r.out, "") << "no export, totals or printout without the record";
  }
  expectRepairedBy("ESTIMATE.DAT: record 2, marked deleted by damage, is in use again");
  EXPECT_EQ(check({"totals", "--estimate", "00100"}).status, 0);
}

TEST_F(CheckTool, ALastRecordCutShortIsDroppedAndTheRestKept) {
  damage([&] {
    RawFile f(at("BDMASTER.DAT"));
    f.cut(1);
    f.save();
  });
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "the header counts 5 records; the file ends inside record 5 (51 of its 52 bytes are there)"))
      << r.out;
  expectRepairedBy("BDMASTER.DAT: dropped record 5, cut short at the end of the file (51 of its 52 bytes); every "
                   "whole record is kept");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3"}));
  addMaster("B1", "E", "NEW ONE", "EA", 1, 1);
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "B1"}));
}

}  // namespace
}  // namespace kostra::testing

namespace kostra::testing {
namespace {

// A key file's entries straight from its bytes: the leaves as a rebuild lays
// them out, from block 1 along their links, each entry a record number (4
// bytes, low first) and the key value.
using Entry = std::pair<std::string, uint32_t>;  // value, record number: sorts in key order

class RawKeyFile {
 public:
  RawKeyFile(std::filesystem::path path, size_t entrySize)
      : path_(std::move(path)), bytes_(readFile(path_)), size_(entrySize) {}
  size_t leafAt(size_t nth) const {
    uint32_t b = 1;
    for (size_t i = 0; i < nth; ++i) b = format::get32(node(b) + 3);
    return b;
  }
  uint32_t count(uint32_t leaf) const { return format::get16(node(leaf) + 1); }
  char* entry(uint32_t leaf, size_t i) { return bytes_.data() + size_t{leaf} * 512 + 13 + i * size_; }
  Entry entryAt(uint32_t leaf, size_t i) const {
    const char* e = bytes_.data() + size_t{leaf} * 512 + 13 + i * size_;
    return {std::string(e + 4, size_ - 4), format::get32(reinterpret_cast<const uint8_t*>(e))};
  }
  std::vector<Entry> entries() const {
    std::vector<Entry> out;
    for (uint32_t b = 1; b != 0; b = format::get32(node(b) + 3))
      for (size_t i = 0; i < count(b); ++i) out.push_back(entryAt(b, i));
    return out;
  }
  void save(std::initializer_list<uint32_t> changedLeaves) {
    for (uint32_t b : changedLeaves) resealKeyNode(bytes_, b);
    writeFile(path_, bytes_);
  }

 private:
  const uint8_t* node(uint32_t b) const { return reinterpret_cast<const uint8_t*>(bytes_.data()) + size_t{b} * 512; }
  std::filesystem::path path_;
  std::string bytes_;
  size_t size_;
};

// What a check of one key must find, worked out from the records' bytes and
// the key file's bytes alone.
struct Findings {
  std::vector<Entry> missed, stray, outOfOrder, shared;
  bool operator==(const Findings&) const = default;
};

Findings expectedFindings(const Key& key, const std::map<uint32_t, std::string>& live, std::vector<Entry> entries) {
  Findings f;
  std::vector<Entry> want;
  for (const auto& [recno, bytes] : live)
    want.push_back({key.valueOf(reinterpret_cast<const uint8_t*>(bytes.data())), recno});
  std::sort(want.begin(), want.end());
  for (size_t i = 1; i < entries.size(); ++i)
    if (!(entries[i - 1] < entries[i])) f.outOfOrder.push_back(entries[i]);
  std::sort(entries.begin(), entries.end());
  std::set_difference(want.begin(), want.end(), entries.begin(), entries.end(), std::back_inserter(f.missed));
  std::set_difference(entries.begin(), entries.end(), want.begin(), want.end(), std::back_inserter(f.stray));
  if (key.unique())
    for (size_t i = 1; i < want.size(); ++i)
      if (want[i].first == want[i - 1].first) f.shared.push_back(want[i]);
  return f;
}

Findings foundBy(const KeyCheck& c) {
  auto pairs = [](const std::vector<KeyEntry>& v) {
    std::vector<Entry> out;
    for (const KeyEntry& e : v) out.push_back({e.value, e.recno});
    return out;
  };
  return {pairs(c.missedRecords), pairs(c.strayEntries), pairs(c.outOfOrder), pairs(c.sharedValues)};
}

// Every kind of disagreement between key files and records, in a file of
// many leaves whose keys hold long runs of equal values: check lists exactly
// what a reader of the raw bytes finds.
TEST_F(CheckTool, EveryKindOfKeyDamageIsFoundInAFileOfManyLeaves) {
  EstimateFile& e = k->EST;
  e.setBulk(true);
  for (int i = 0; i < 3000; ++i) {
    e.clear();
    e.ESTNO = std::string("0020") + char('0' + i % 3);
    e.ESTITM = std::to_string(i / 30 + 1);
    e.ESTORD = i % 10 + 1;
    e.ESTMAST = std::string("M") + char('A' + i * 7 % 5);
    e.ESTYPE = "M";
    e.add();
    ASSERT_TRUE(k->errors.ok()) << i << ": " << k->errors.text;
  }
  for (uint32_t recno = 10; recno <= 3000; recno += 97) {
    e.get(recno);
    e.remove();
  }
  e.setBulk(false);
  e.rebuildKeys();
  ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  closeFiles();
  {
    DataFiles files(folder());
    const FileCheck c = checkFile(files.EST, folder());
    EXPECT_TRUE(c.sound());
    EXPECT_EQ(c.live, 3002u - 31u);
  }

  const test::RawRecords records = test::rawRecords(at("ESTIMATE.DAT"));
  ASSERT_TRUE(records.sound) << records.problem;
  ASSERT_FALSE(records.live.count(107));  // deleted
  // The unique key: a record given the item of another (a shared value, an
  // entry with the old value, a record without its entry), two entries swapped.
  {
    const uint32_t changed = 1000, other = changed + 30;  // the same estimate and order, the next item
    RawFile dat(at("ESTIMATE.DAT"));
    dat.setRecordBytes(changed, 5, records.live.at(other).substr(5, 4));
    dat.save();
    RawKeyFile k01(at("ESTIMATE.K01"), 4 + 11);
    const uint32_t leaf = static_cast<uint32_t>(k01.leafAt(3));
    std::swap_ranges(k01.entry(leaf, 2), k01.entry(leaf, 3), k01.entry(leaf, 3));
    k01.save({leaf});
  }
  // The key with duplicates: equal values out of record-number order, an
  // entry for a deleted record, a value changed, an entry written twice.
  RawKeyFile k02(at("ESTIMATE.K02"), 4 + 6);
  const uint32_t swapped = static_cast<uint32_t>(k02.leafAt(2)), deleted = static_cast<uint32_t>(k02.leafAt(5)),
                 changed = static_cast<uint32_t>(k02.leafAt(8)), twice = static_cast<uint32_t>(k02.leafAt(11));
  ASSERT_EQ(k02.entryAt(swapped, 0).first, k02.entryAt(swapped, 1).first);
  std::swap_ranges(k02.entry(swapped, 0), k02.entry(swapped, 1), k02.entry(swapped, 1));
  format::put32(reinterpret_cast<uint8_t*>(k02.entry(deleted, 3)), 107);
  k02.entry(changed, 2)[4 + 1] = 'Z';
  std::copy(k02.entry(twice, 4), k02.entry(twice, 5), k02.entry(twice, 5));
  k02.save({swapped, deleted, changed, twice});

  const test::RawRecords damaged = test::rawRecords(at("ESTIMATE.DAT"));
  DataFiles files(folder());
  const DataFile& file = files.EST;
  const FileCheck c = checkFile(files.EST, folder());
  ASSERT_TRUE(c.looked());
  ASSERT_EQ(c.keys.size(), 3u);
  Findings all;
  for (size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(c.keys[n].fileName);
    EXPECT_EQ(c.keys[n].state, KeyCheck::State::Sound);
    const std::string name = "ESTIMATE.K0" + std::to_string(n + 1);
    const Findings want = expectedFindings(*file.keys()[n], damaged.live,
                                           RawKeyFile(at(name), 4 + static_cast<size_t>(file.keys()[n]->length())).entries());
    const Findings found = foundBy(c.keys[n]);
    EXPECT_EQ(found.missed, want.missed);
    EXPECT_EQ(found.stray, want.stray);
    EXPECT_EQ(found.outOfOrder, want.outOfOrder);
    EXPECT_EQ(found.shared, want.shared);
    for (auto [from, to] : {std::pair{&want.missed, &all.missed}, {&want.stray, &all.stray},
                            {&want.outOfOrder, &all.outOfOrder}, {&want.shared, &all.shared}})
      to->insert(to->end(), from->begin(), from->end());
  }
  // The damage shows every kind of finding, in the unique key and in the other.
  EXPECT_GE(all.missed.size(), 3u);
  EXPECT_GE(all.stray.size(), 3u);
  EXPECT_GE(all.outOfOrder.size(), 3u);
  EXPECT_EQ(all.shared.size(), 1u);
  EXPECT_TRUE(foundBy(c.keys[2]) == Findings{});
  reopen();
}

// A FIFO (or anything else that is not a regular file) in place of any file
// of the folder is refused at once, with the file named, by every tool.
// The folder's lock file as a link to another file: never followed, and
// refused as what it is.
TEST_F(CheckTool, ALockFileThatIsALinkIsRefusedAsNotARegularFile) {
  closeFiles();
  writeFile(at("elsewhere.txt"), "keep me");
  std::filesystem::remove(at("KOSTRA.LCK"));
  std::filesystem::create_symlink("elsewhere.txt", at("KOSTRA.LCK"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check"}, {"export", "master", "--csv"}, {"copy", "estimate", "--from", "00100", "--to", "00200"}}) {
    const ToolResult r = runKostra(folder(), args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(has(r.err, "KOSTRA.LCK")) << r.err;
    EXPECT_TRUE(has(r.err, "not a regular file")) << r.err;
  }
  EXPECT_EQ(readFile(at("elsewhere.txt")), "keep me");
}

TEST_F(CheckTool, AFifoInPlaceOfAnyFileIsRefusedAtOnce) {
  closeFiles();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder()))
    if (e.path().extension() == ".DAT" || e.path().extension().string().rfind(".K", 0) == 0)
      names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 33u);  // the five with their 7 key files, and those beside them with 13
  names.push_back("KOSTRA.JNL");
  names.push_back("BDMASTER.JNL");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::filesystem::path p = at(name), kept = at(name + ".kept");
    const bool there = std::filesystem::exists(p);
    if (there) std::filesystem::rename(p, kept);
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"export", "master", "--csv"}, {"export", "customers", "--csv"}}) {
      const ToolResult r = runKostra(folder(), args);
      EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args) << r.out << r.err;
      EXPECT_TRUE(has(r.out + r.err, "not a regular file")) << ::testing::PrintToString(args) << r.out << r.err;
    }
    std::filesystem::remove(p);
    if (there) std::filesystem::rename(kept, p);
  }
  EXPECT_EQ(check().status, 0);
}

}  // namespace
}  // namespace kostra::testing
