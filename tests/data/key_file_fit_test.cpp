// A key file is trusted only for exactly the data file's state it was left
// clean for; otherwise it is rebuilt from the records, and nothing is lost.
// A change's journal is put back only into exactly the header it was written
// for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/file_format.h"
#include "data/network_fs.h"
#include "data/records.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFolder;

void addMaster(DataFiles& files, const std::string& number) {
  files.BDM.clear();
  files.BDM.MASTER = number;
  files.BDM.MTYPE = "M";
  files.BDM.MDESCR = "Item " + number;
  files.BDM.add();
  ASSERT_TRUE(files.errors.ok()) << number << ": " << files.errors.text;
}

// The master numbers in key order.
std::vector<std::string> byKey(DataFiles& files) {
  std::vector<std::string> out;
  files.BDM.set(files.BDM.MASKY);
  while (!files.BDM.eof()) {
    files.BDM.next();
    if (!files.errors.ok()) break;
    out.push_back(files.BDM.MASTER.trimmed());
  }
  return out;
}

// Opens the master file as the program does; the error of the open.
int openMaster(DataFiles& files) {
  files.BDM.open();
  const int code = files.errors.code;
  if (code == err::KeyFileMustBeRebuilt) files.BDM.rebuildKeys();
  EXPECT_TRUE(files.errors.ok()) << files.errors.text;
  return code;
}

std::vector<uint8_t> headerWithoutStamp(const std::filesystem::path& dataFile) {
  std::vector<uint8_t> h = test::readBytes(dataFile);
  h.resize(format::HeaderSize);
  for (size_t at : {format::at::StampLow, format::at::StampHigh}) std::fill(h.begin() + at, h.begin() + at + 4, 0);
  return h;
}

// Folder B a copy of A; one different item added to each within one second,
// so that their headers agree but for the file stamp; then A's data file
// copied into B. B's key file (of B's item) must not be taken as current.
TEST(KeyFileFit, TwoCopiesThatDivergedWithinOneSecondGetTheirKeysRebuilt) {
  TestFolder a, b;
  for (int attempt = 0;; ++attempt) {
    for (const TestFolder* dir : {&a, &b}) std::filesystem::remove_all(dir->path()), std::filesystem::create_directory(dir->path());
    {
      DataFiles files(a.path());
      files.BDM.create();
      for (const char* n : {"M1", "M2", "M3"}) addMaster(files, n);
    }
    std::filesystem::copy(a.path(), b.path(), std::filesystem::copy_options::recursive);
    {
      DataFiles inA(a.path()), inB(b.path());
      addMaster(inA, "X1");
      addMaster(inB, "Y1");
    }
    if (headerWithoutStamp(a / "BDMASTER.DAT") == headerWithoutStamp(b / "BDMASTER.DAT")) break;
    ASSERT_LT(attempt, 3) << "the two changes never fell within one second";
  }
  std::filesystem::copy_file(a / "BDMASTER.DAT", b / "BDMASTER.DAT", std::filesystem::copy_options::overwrite_existing);

  DataFiles files(b.path());
  EXPECT_EQ(openMaster(files), err::KeyFileMustBeRebuilt);
  EXPECT_EQ(byKey(files), (std::vector<std::string>{"M1", "M2", "M3", "X1"}));
  files.BDM.clear();
  files.BDM.MASTER = "X1";
  files.BDM.add();
  EXPECT_EQ(files.errors.code, err::DuplicateKey) << "an existing number is refused";
  files.closeAll();
  // The key file as rebuilt names the data file's header.
  const std::vector<uint8_t> key = test::readBytes(b / "BDMASTER.K01"), data = test::readBytes(b / "BDMASTER.DAT");
  EXPECT_EQ(format::get32(key.data() + 155), format::fnv1a(data.data(), format::HeaderSize));
}

// A damaged byte in a key file's header block (its checksum no longer fits):
// the keys are rebuilt from the records, none is lost.
TEST(KeyFileFit, ADamagedHeaderByteRebuildsTheKeysAndLosesNothing) {
  TestFolder dir;
  std::vector<std::string> numbers;
  {
    DataFiles files(dir.path());
    files.BDM.create();
    for (int i = 0; i < 400; ++i) {
      char n[8];
      std::snprintf(n, sizeof n, "N%04d", i);
      numbers.push_back(n);
      addMaster(files, n);
    }
  }
  const std::vector<uint8_t> sound = test::readBytes(dir / "BDMASTER.K01");
  struct Case {
    const char* what;
    size_t at;
  } cases[] = {{"root block", 128}, {"height", 132}, {"first free block", 142}, {"entries a leaf holds", 146}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = sound;
    damaged[c.at] ^= 0x01;
    test::writeBytes(dir / "BDMASTER.K01", damaged);
    DataFiles files(dir.path());
    EXPECT_EQ(openMaster(files), err::KeyFileMustBeRebuilt);
    EXPECT_EQ(byKey(files), numbers);
  }
}

// A key file left clean without a sync (the program killed after a save) is
// trusted while the system runs on, and rebuilt once it has started again,
// when a power cut may have kept its header and lost some of its blocks.
TEST(KeyFileFit, KeysLeftCleanWithoutASyncAreTrustedOnlyInTheSameBoot) {
  TestFolder dir;
  std::vector<std::string> numbers{"A1", "B2"};
  {
    DataFiles files(dir.path());
    files.BDM.create();
    for (const std::string& n : numbers) addMaster(files, n);
    // As a kill leaves them: the files as they are now, not closed.
    for (const char* name : {"BDMASTER.DAT", "BDMASTER.K01", "BDMASTER.JNL"})
      std::filesystem::copy_file(dir / name, dir / (std::string(name) + ".kept"));
  }
  auto killedHere = [&] {
    for (const char* name : {"BDMASTER.DAT", "BDMASTER.K01", "BDMASTER.JNL"})
      std::filesystem::copy_file(dir / (std::string(name) + ".kept"), dir / name,
                                 std::filesystem::copy_options::overwrite_existing);
  };
  killedHere();
  std::vector<uint8_t> key = test::readBytes(dir / "BDMASTER.K01");
  ASSERT_EQ(key[150], 3) << "left clean for this boot";
  {
    DataFiles files(dir.path());
    EXPECT_EQ(openMaster(files), 0) << "the same boot: trusted";
    EXPECT_EQ(byKey(files), numbers);
  }
  killedHere();
  key[159] ^= 0x01;  // another boot's
  format::put32(key.data() + 508, format::fnv1a(key.data(), 508));
  test::writeBytes(dir / "BDMASTER.K01", key);
  DataFiles files(dir.path());
  EXPECT_EQ(openMaster(files), err::KeyFileMustBeRebuilt);
  EXPECT_EQ(byKey(files), numbers);
}

// On a network file system the file server holds the pages, and may lose
// them while this system runs on: key files there are synced at every clean
// point, and one left clean for this boot is rebuilt.
TEST(KeyFileFit, KeysOnANetworkFileSystemAreNeverTrustedForTheBoot) {
  struct OnNfs {
    OnNfs() : was(keyFilesStatFs()) {
      keyFilesStatFs() = [](const char*, struct statfs* out) {
        out->f_type = 0x6969;
        return 0;
      };
    }
    ~OnNfs() { keyFilesStatFs() = was; }
    StatFsCall was;
  };
  TestFolder dir;
  std::vector<std::string> numbers{"A1", "B2"};
  {
    DataFiles files(dir.path());
    files.BDM.create();
    addMaster(files, numbers[0]);
    // As a kill leaves them: the files as they are now, not closed.
    for (const char* name : {"BDMASTER.DAT", "BDMASTER.K01", "BDMASTER.JNL"})
      std::filesystem::copy_file(dir / name, dir / (std::string(name) + ".kept"));
  }
  for (const char* name : {"BDMASTER.DAT", "BDMASTER.K01", "BDMASTER.JNL"})
    std::filesystem::copy_file(dir / (std::string(name) + ".kept"), dir / name,
                               std::filesystem::copy_options::overwrite_existing);
  std::vector<uint8_t> key = test::readBytes(dir / "BDMASTER.K01");
  ASSERT_EQ(key[150], 3) << "on a local disk: left clean for this boot";
  {
    OnNfs nfs;
    DataFiles files(dir.path());
    EXPECT_EQ(openMaster(files), err::KeyFileMustBeRebuilt) << "left clean for a boot, on a network: rebuilt";
    files.BDM.rebuildKeys();
    addMaster(files, numbers[1]);
    key = test::readBytes(dir / "BDMASTER.K01");
    EXPECT_EQ(key[150], 1) << "a save on a network leaves its key file synced clean";
    EXPECT_EQ(byKey(files), numbers);
  }
}

// The journal of a change in one copy, put beside another copy whose change
// counter has reached the same count: not put back (it names another header).
TEST(KeyFileFit, AChangesJournalOfAnotherCopyIsNotPutBack) {
  TestFolder a, b;
  {
    DataFiles files(a.path());
    files.BDM.create();
    for (const char* n : {"M1", "M2"}) addMaster(files, n);
  }
  std::filesystem::copy(a.path(), b.path(), std::filesystem::copy_options::recursive |
                                               std::filesystem::copy_options::overwrite_existing);
  {
    DataFiles inB(b.path());
    addMaster(inB, "Y1");
  }
  const std::vector<uint8_t> other = test::readBytes(b / "BDMASTER.DAT");
  {
    DataFiles inA(a.path());
    addMaster(inA, "X1");
  }
  const std::vector<uint8_t> mine = test::readBytes(a / "BDMASTER.DAT");
  ASSERT_EQ(format::get32(mine.data() + 25), format::get32(other.data() + 25)) << "the same change count";
  // As the change in B would have left it, had it been cut short there.
  std::vector<uint8_t> j = {'K', 'O', 'S', 'T', 'R', 'A', 'J', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  format::put32(j.data() + 8, format::get32(other.data() + 25));
  format::put64(j.data() + 12, mine.size());
  std::vector<uint8_t> region(10);
  format::put16(region.data() + 8, format::HeaderSize);
  j.insert(j.end(), region.begin(), region.end());
  j.insert(j.end(), other.begin(), other.begin() + format::HeaderSize);
  j.resize(j.size() + 4);
  format::put32(j.data() + j.size() - 4, format::fnv1a(j.data(), j.size() - 4));
  test::writeBytes(a / "BDMASTER.JNL", j);

  DataFiles files(a.path());
  openMaster(files);
  files.closeAll();
  EXPECT_EQ(test::readBytes(a / "BDMASTER.DAT"), mine);
}

// A change's journal naming the file's very header, but a size before that
// cannot hold the records that header counts: not put back, nothing cut.
TEST(KeyFileFit, AChangesJournalWhoseSizeBeforeLosesRecordsIsNotPutBack) {
  TestFolder a;
  {
    DataFiles files(a.path());
    files.BDM.create();
    for (const char* n : {"M1", "M2", "M3"}) addMaster(files, n);
  }
  const std::vector<uint8_t> mine = test::readBytes(a / "BDMASTER.DAT");
  std::vector<uint8_t> j = {'K', 'O', 'S', 'T', 'R', 'A', 'J', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  format::put32(j.data() + 8, format::get32(mine.data() + 25));
  format::put64(j.data() + 12, 121);
  std::vector<uint8_t> region(10);
  format::put16(region.data() + 8, format::HeaderSize);
  j.insert(j.end(), region.begin(), region.end());
  j.insert(j.end(), mine.begin(), mine.begin() + format::HeaderSize);
  j.resize(j.size() + 4);
  format::put32(j.data() + j.size() - 4, format::fnv1a(j.data(), j.size() - 4));
  test::writeBytes(a / "BDMASTER.JNL", j);

  DataFiles files(a.path());
  openMaster(files);
  files.closeAll();
  EXPECT_EQ(test::readBytes(a / "BDMASTER.DAT"), mine);
}

}  // namespace
}  // namespace kostra
