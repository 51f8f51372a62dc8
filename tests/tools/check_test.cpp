// kostra check [--repair]: sound files, a damaged deleted-record chain, stale
// and wrong key files and values that cannot be shown; then the repair and a
// clean check, with every live record still there.

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/file_format.h"
#include "tools/tool_fixture.h"

namespace kostra::testing {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A data file's bytes, changed in place as damage would change them.
class RawFile {
 public:
  // Reads the whole file once. The setters and cut() change only this copy; the file on disk stays
  // as it was until save().
  explicit RawFile(std::filesystem::path path) : path_(std::move(path)), bytes_(readFile(path_)) {}
  uint32_t header(size_t at) const { return format::get32(data() + at); }
  void setHeader(size_t at, uint32_t v) { format::put32(data() + at, v); }
  // A record opens with its status byte, so the four bytes of its link start one byte in.
  uint32_t link(uint32_t recno) const { return format::get32(data() + slot(recno) + 1); }
  void setLink(uint32_t recno, uint32_t v) { format::put32(data() + slot(recno) + 1, v); }
  uint8_t status(uint32_t recno) const { return data()[slot(recno)]; }
  void setStatus(uint32_t recno, uint8_t v) { data()[slot(recno)] = v; }
  // Takes bytes off the end and leaves the header's count alone. `bytes` must not exceed the
  // loaded size, or the unsigned subtraction wraps.
  void cut(size_t bytes) { bytes_.resize(bytes_.size() - bytes); }
  void save() const { writeFile(path_, bytes_); }

 private:
  // Record numbers count from 1 and are not checked here; 0 would wrap round to a huge offset.
  // With the first record at 272 and a length of 52, record 3 starts at 272 + 2 * 52 = 376. The
  // length covers the status byte and the link as well as the fields.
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

// Builds a small folder of known records and holds the steps the tests share. damage() closes the
// files and changes them, check() runs the program on them, and expectRepairedBy() mends and
// reopens them, after which masterNumbers() can read them through `k` again.
class CheckTool : public ToolTest {
 protected:
  // Five master items, the second and the fourth deleted: the chain runs
  // from the header to record 4, then to record 2.
  CheckTool() {
    // The items fill records 1 to 5 in this order, and the tests rely on those numbers. The record
    // deleted last heads the chain, so deleting A4 after A2 makes record 4 the first to be reused.
    for (const char* n : {"A1", "A2", "A3", "A4", "A5"}) addMaster(n, "M", std::string("ITEM ") + n, "EA", 1, 2);
    for (const char* n : {"A2", "A4"}) removeMaster(n);
    addName("00100", "SCHOOL GYM");
    addLine("00100", "1", 1, "A1", "B", "BID", 1, 100);
    addLine("00100", "1", 2, "A3", "M", "STEEL", 2, 10);
    addCompany("01", "ACME BUILDERS");
    addCustomer("C1", "CITY OF SPRINGFIELD");
  }

  // get() finds the record whose number stands in MASTER, and remove() then acts on that record.
  // This is a void function of its own because ASSERT_TRUE returns from where it stands, which a
  // constructor does not allow; a failure here does not stop the constructor.
  void removeMaster(const std::string& number) {
    k->BDM.MASTER = number;
    k->BDM.get(k->BDM.MASKY);
    k->BDM.remove();
    ASSERT_TRUE(k->errors.ok());
  }

  // Changes the files through `how` and leaves them closed, as the damage
  // would meet the next program (which would rebuild a stale key file).
  void damage(const std::function<void()>& how) {
    // Closed first, so that no file object still open writes over what `how` changes. Nothing here
    // opens them again: a test that goes on to use `k` must call reopen().
    closeFiles();
    how();
  }
  // Neither closes nor reopens the fixture's files, unlike a test's own steps around it: call it
  // after damage() or closeFiles() and before reopen().
  ToolResult check(const std::vector<std::string>& args = {"check"}) { return runKostra(folder(), args); }

  // Walks the key from its start, so the numbers come in key order, not in record order: an item
  // put in record 4 as B1 is listed after A5. A record its key does not reach is absent from the
  // result, which makes this a test of the key file too. An empty file gives an empty list.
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
    // Status 0 means that nothing was left unmended, so this does not suit damage the repair must
    // leave in part. The second run goes without --repair, to show that the mending reached the
    // files.
    const ToolResult repair = check({"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_TRUE(has(repair.out, says)) << repair.out;
    const ToolResult again = check();
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(has(again.out, "all five data files are sound")) << again.out;
    reopen();
  }
};

// Deleted records are not among the records counted: five items less two give "3 records, 2
// deleted". The whole output is compared, so a change of wording or of file order shows here.
TEST_F(CheckTool, SoundFilesPassWithTheirCounts) {
  const ToolResult r = tool({"check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "BDMASTER.DAT: 3 records, 2 deleted: sound\n"
            "ESTIMATE.DAT: 2 records, 0 deleted: sound\n"
            "CODATA.DAT: 1 record, 0 deleted: sound\n"
            "BIDNAMES.DAT: 1 record, 0 deleted: sound\n"
            "CUSTMRS.DAT: 1 record, 0 deleted: sound\n"
            "all five data files are sound\n");
  EXPECT_EQ(tool({"check", "--repair"}).out, r.out);  // nothing to mend
}

// One way to break the chain. `name` ends up in the test's name, so it may hold only letters and
// digits; `damage` changes the loaded bytes and leaves saving to the test; each text in `says`
// must appear in the report.
struct ChainDamage {
  const char* name;
  std::function<void(RawFile&)> damage;
  std::vector<std::string> says;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChainDamage. Without it a failing case would be printed as raw bytes.
void PrintTo(const ChainDamage& d, std::ostream* os) { *os << d.name; }

class CheckToolChain : public CheckTool, public ::testing::WithParamInterface<ChainDamage> {};

// The sound chain is header, 4, 2, end, with a count of 2. A link from 4 to 3 stops the walk after
// record 4, so one deleted record (2) is left out; a first record of 99 or 0 leaves out both. In
// the loop 4, 2, 4 both have been reached, so only the repeat is expected. The wrong count leaves
// every link whole and must be found by counting the deleted records.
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
  // The same steps serve every case: whichever part of the chain was broken, the repair must
  // report a chain of both deleted records.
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
  // The raw bytes are read from disk, so the program's own files are closed before that.
  closeFiles();
  const RawFile after(at("BDMASTER.DAT"));
  // The header's count takes in live and deleted records alike: three live and two reused make 5.
  // Had the new items been appended, it would be 7.
  EXPECT_EQ(after.header(format::at::Records), 5u);
  EXPECT_EQ(after.header(format::at::Deleted), 0u);
  reopen();
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5", "B1", "B2"}));
}

// Names each case after its damage, such as Loop, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Damage, CheckToolChain, ::testing::ValuesIn(ChainDamages),
                         [](const auto& each) { return std::string(each.param.name); });

TEST_F(CheckTool, AStaleKeyFileIsFoundThenRebuilt) {
  // The copy is taken while the files are closed and holds the keys A1, A3 and A5. A6 is added
  // afterwards, so putting the copy back leaves a key file one change behind its data file.
  closeFiles();
  std::filesystem::copy_file(at("BDMASTER.K01"), at("old.k01"));
  reopen();
  addMaster("A6", "L", "ADDED LATER", "HR", 1, 1);
  // copy_file refuses a target that exists unless overwrite_existing is given.
  damage([&] { std::filesystem::copy_file(at("old.k01"), at("BDMASTER.K01"), std::filesystem::copy_options::overwrite_existing); });

  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "BDMASTER.K01 (BDM:MASKY) is out of date with the data file, or damaged")) << r.out;
  expectRepairedBy("BDMASTER.DAT: rebuilt the key file BDMASTER.K01 from its 4 records");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5", "A6"}));
}

// A key file from another history of the same data file, left complete at
// the same change: opening does not notice it, the check compares the entries.
TEST_F(CheckTool, KeyEntriesThatDisagreeWithTheRecordsAreListed) {
  // Two histories start from one saved state. The first adds X1 and its key file is set aside; the
  // state is restored; the second adds Y1. The first key file is then put beside the second data
  // file, with as many changes behind it as that file has.
  closeFiles();
  std::filesystem::copy_file(at("BDMASTER.DAT"), at("saved.dat"));
  std::filesystem::copy_file(at("BDMASTER.K01"), at("saved.k01"));
  reopen();
  addMaster("X1", "E", "ONE HISTORY", "EA", 1, 1);  // takes record 4
  closeFiles();
  std::filesystem::copy_file(at("BDMASTER.K01"), at("other.k01"));
  const auto overwrite = std::filesystem::copy_options::overwrite_existing;
  // Data and key file go back together. With only one of them restored, the pair would already
  // disagree before the second history began.
  std::filesystem::copy_file(at("saved.dat"), at("BDMASTER.DAT"), overwrite);
  std::filesystem::copy_file(at("saved.k01"), at("BDMASTER.K01"), overwrite);
  reopen();
  addMaster("Y1", "E", "ANOTHER HISTORY", "EA", 1, 1);  // takes record 4 too
  damage([&] { std::filesystem::copy_file(at("other.k01"), at("BDMASTER.K01"), overwrite); });

  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  // The one difference shows from both sides: record 4 now holds Y1, which the key lacks, while
  // the key's entry for record 4 still says X1.
  EXPECT_TRUE(has(r.out, "BDMASTER.K01 (BDM:MASKY): 1 record the key misses\n    record 4: Y1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "BDMASTER.K01 (BDM:MASKY): 1 entry without its record\n    an entry for record 4: X1\n"))
      << r.out;
  expectRepairedBy("rebuilt the key file BDMASTER.K01 from its 4 records");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5", "Y1"}));
}

// The key file's first leaf (block 1 of 512 bytes, entries from byte 13 of
// it: record number and key value) with its first two entries swapped.
TEST_F(CheckTool, KeysOutOfOrderAreFoundThenRebuilt) {
  damage([&] {
    std::string k01 = readFile(at("BDMASTER.K01"));
    // The first entry starts at 512 + 13 = 525 and takes 10 bytes, a record number of 4 and a key
    // value of 6. The entry of A1 (525 to 534) changes places with that of A3 (535 to 544).
    const size_t first = 512 + 13, entry = 4 + 6;
    // Checks the offsets before anything is swapped, so a change of the key file's layout fails
    // here and not in a puzzling report. It leaves only the lambda; the test goes on.
    ASSERT_EQ(k01.substr(first + 4, 2), "A1");
    std::swap_ranges(k01.begin() + first, k01.begin() + first + entry, k01.begin() + first + entry);
    writeFile(at("BDMASTER.K01"), k01);
  });
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "BDMASTER.K01 (BDM:MASKY): 1 entry out of order\n    an entry for record 1: A1\n")) << r.out;
  // Each entry still matches its record, so the order is wrong but no record may be reported as
  // missing from the key.
  EXPECT_FALSE(has(r.out, "misses")) << r.out;
  expectRepairedBy("rebuilt the key file BDMASTER.K01 from its 3 records");
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5"}));
}

// Two records with the number of a unique key: the repair keeps both and says
// that the user must renumber one.
TEST_F(CheckTool, RecordsSharingAUniqueKeyValueAreKept) {
  damage([&] {
    std::string dat = readFile(at("BDMASTER.DAT"));
    // 272 + 2 * 52 + 5 = 381, where the item number of record 3 begins, behind the status byte and
    // the four bytes of the link.
    const size_t record3 = 272 + 2 * 52 + 5;  // after the header, two records and the prefix
    ASSERT_EQ(dat.substr(record3, 2), "A3");
    dat.replace(record3, 2, "A1");
    writeFile(at("BDMASTER.DAT"), dat);
  });
  const ToolResult r = check({"check", "--repair"});
  // The key file is rebuilt, yet the status stays 1 because the shared number remains. That is why
  // expectRepairedBy(), which wants 0, is not used.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "1 record holds a value of this unique key that another record holds too\n    record 3: A1"))
      << r.out;
  EXPECT_TRUE(has(r.out, "rebuilt the key file BDMASTER.K01 from its 3 records")) << r.out;
  EXPECT_TRUE(has(r.out, "left as they are: records that share a unique key value")) << r.out;
  reopen();
  // Both records are reached through the rebuilt key, although it is a unique one.
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A1", "A5"}));
}

TEST_F(CheckTool, MissingAndForeignKeyFilesAreRebuilt) {
  // Two kinds of damage in two data files: a key file that is gone, and a well-formed one that
  // belongs to another file's key.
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
  // Only K02 was missing, but the three key files of ESTIMATE.DAT are rebuilt together.
  EXPECT_TRUE(has(repair.out, "ESTIMATE.DAT: rebuilt the key files ESTIMATE.K01 ESTIMATE.K02 ESTIMATE.K03 from its 2 records"))
      << repair.out;
  // The foreign key file is renamed, not overwritten, so its contents are still there after the
  // repair.
  EXPECT_TRUE(has(repair.out, "CODATA.DAT: moved CODATA.K01, the key file of another key, aside as CODATA.K01.bad"))
      << repair.out;
  EXPECT_TRUE(std::filesystem::exists(at("CODATA.K01.bad")));
  EXPECT_EQ(check().status, 0);
  reopen();
  // Looks the company up by its number, which works only if the rebuilt CODATA.K01 leads to its
  // record.
  k->COD.CONOBR = "01";
  k->COD.get(k->COD.CODKY);
  EXPECT_TRUE(k->errors.ok());
}

TEST_F(CheckTool, AValueThatCannotBeShownIsReportedAndLeftAsItIs) {
  k->BDM.MASTER = "A3";
  k->BDM.get(k->BDM.MASKY);
  // The item number is left alone, so keys and chain still agree with the record and the amount is
  // the only thing to report.
  k->BDM.MAMT = std::numeric_limits<double>::infinity();
  k->BDM.put();
  ASSERT_TRUE(k->errors.ok());
  const ToolResult r = tool({"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "  record 3 (A3): BDM:MAMT is infinite\n")) << r.out;
  const ToolResult repair = tool({"check", "--repair"});
  // No amount can be worked out to replace the infinite one, so the repair keeps the record and
  // goes on reporting failure.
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
  // With nothing it can mend, the repair must not even begin. The next checks confirm that it
  // neither makes the absent file nor changes the foreign one.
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
  // 294 new items and the three live ones make 297. Two of them take the deleted records' places
  // and 292 are appended, so the file holds 5 + 292 = 297 records and none is deleted.
  for (int i = 1; i <= 294; ++i) csv += "B" + std::to_string(i) + ",M,MORE,EA,1,1\r\n";
  writeFile(at("more.csv"), csv);
  ASSERT_EQ(tool({"import", "master", "--csv", "more.csv"}).status, 0);  // 297 records, none deleted
  damage([&] {
    RawFile f(at("BDMASTER.DAT"));
    // With a count of 2, records 3 to 297 lie past it: 297 - 2 = 295.
    f.setHeader(format::at::Records, 2);
    f.save();
  });
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "295 records lie past the header's count of 2, where no key and no addition sees them: 3 4 5"))
      << r.out;
  expectRepairedBy("BDMASTER.DAT: counted again the 295 records past the header's count");
  EXPECT_EQ(masterNumbers().size(), 297u);
  addMaster("C1", "E", "NEW ONE", "EA", 1, 1);
  addMaster("C2", "E", "NEW TWO", "EA", 1, 1);
  addMaster("C3", "E", "NEW THREE", "EA", 1, 1);
  // Reopening before the count makes it rest on what was written to the files, not on what the
  // program held in memory.
  closeFiles();
  reopen();
  EXPECT_EQ(masterNumbers().size(), 300u);
}

TEST_F(CheckTool, ARecordInUseMarkedDeletedByDamageIsInUseAgain) {
  damage([&] {
    RawFile f(at("BDMASTER.DAT"));
    // Sets one bit and keeps the others. The link, the chain and the header's count of 2 are not
    // touched, so three records now carry the mark while the chain names two.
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
  // The additions reuse records 4 and 2. Had record 3 been linked into the chain as deleted, a
  // later addition could have overwritten A3.
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "A5", "B1", "B2"}));
}

TEST_F(CheckTool, ALastRecordCutShortIsDroppedAndTheRestKept) {
  damage([&] {
    RawFile f(at("BDMASTER.DAT"));
    // The file shrinks from 272 + 5 * 52 = 532 bytes to 531, which leaves record 5 (A5) with 51 of
    // its 52.
    f.cut(1);
    f.save();
  });
  const ToolResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "the header counts 5 records; the file ends inside record 5 (51 of its 52 bytes are there)"))
      << r.out;
  expectRepairedBy("BDMASTER.DAT: dropped record 5, cut short at the end of the file (51 of its 52 bytes); every "
                   "whole record is kept");
  // A5 is lost with its record, since a record is kept whole or not at all.
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3"}));
  addMaster("B1", "E", "NEW ONE", "EA", 1, 1);
  EXPECT_EQ(masterNumbers(), (std::vector<std::string>{"A1", "A3", "B1"}));
}

}  // namespace
}  // namespace kostra::testing

namespace kostra::testing {
namespace {

// A FIFO (or anything else that is not a regular file) in place of any file
// of the folder is refused at once, with the file named, by every tool.
TEST_F(CheckTool, AFifoInPlaceOfAnyFileIsRefusedAtOnce) {
  closeFiles();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder()))
    if (e.path().extension() == ".DAT" || e.path().extension().string().rfind(".K", 0) == 0)
      names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Five data files and seven key files. The count guards against a filter that matches too little
  // and so tests nothing.
  ASSERT_EQ(names.size(), 12u);
  names.push_back("KOSTRA.JNL");
  names.push_back("BDMASTER.JNL");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::filesystem::path p = at(name), kept = at(name + ".kept");
    // Remembers whether the name was in use, since the two .JNL names added to the list need not
    // exist; only a file that was moved away is moved back.
    const bool there = std::filesystem::exists(p);
    if (there) std::filesystem::rename(p, kept);
    // mkfifo fails on a name that exists, so the real file must be out of the way first. Opening a
    // FIFO to read waits until someone opens it to write, so a tool that simply opened it would
    // hang here.
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
    // The commands do not depend on which file was replaced: exporting the customers must fail
    // even when the FIFO stands for a file of the master items.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"export", "master", "--csv"}, {"export", "customers", "--csv"}}) {
      const ToolResult r = runKostra(folder(), args);
      EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args) << r.out << r.err;
      EXPECT_TRUE(has(r.out + r.err, "not a regular file")) << ::testing::PrintToString(args) << r.out << r.err;
    }
    std::filesystem::remove(p);
    if (there) std::filesystem::rename(kept, p);
  }
  // Shows that the loop put each file back and that the refused runs left them sound.
  EXPECT_EQ(check().status, 0);
}

}  // namespace
}  // namespace kostra::testing
