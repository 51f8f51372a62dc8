// What opening refuses, from small crafted files: a foreign or short data
// file, another declaration, missing, stale or foreign key files, a file
// another program holds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data/file_format.h"
#include "data/records.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::readBytes;
using test::TestFolder;
using test::writeBytes;

// Checks how opening answers to files that are damaged, missing, mismatched or in use. The fixture
// leaves a closed master file with two records and an empty estimate file; a test then alters
// bytes or swaps files on disk and opens them through a new DataFiles. Three outcomes are told
// apart: an error code with the file left closed, a code asking for a key rebuild with the file
// open, and a thrown Halt. Files have to be closed before their bytes are changed, as an open file
// is locked.
class Refusals : public ::testing::Test {
 protected:
  // A master file with two records, closed.
  Refusals() {
    DataFiles files(dir.path());
    files.BDM.create();
    for (const char* no : {"A1", "B2"}) {
      files.BDM.clear();
      files.BDM.MASTER = no;
      files.BDM.add();
    }
    files.EST.create();
    files.closeAll();
  }
  // Overwrites bytes in place and keeps the file's length, so at plus the number of bytes must
  // stay within the file.
  void patch(const std::string& name, size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = readBytes(dir / name);
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    writeBytes(dir / name, b);
  }
  // Returns the code that open leaves, 0 for success. A Halt passes through to the caller.
  int openMaster(DataFiles& files) {
    files.BDM.open();
    return files.errors.code;
  }
  TestFolder dir;
};

TEST_F(Refusals, MissingDataFile) {
  // Only the data file goes; its key file stays behind, and create must still succeed and give an
  // empty file.
  std::filesystem::remove(dir / "BDMASTER.DAT");
  DataFiles files(dir.path());
  EXPECT_EQ(openMaster(files), err::FileNotFound);
  EXPECT_EQ(files.errors.text, "FILE NOT FOUND");
  EXPECT_FALSE(files.BDM.isOpen());
  files.BDM.create();
  EXPECT_TRUE(files.errors.ok());
  EXPECT_EQ(files.BDM.records(), 0u);
}

TEST_F(Refusals, ShortOrForeignDataFileIsInvalid) {
  for (auto bytes : {std::vector<uint8_t>(84, 0x43), std::vector<uint8_t>{}}) {
    writeBytes(dir / "BDMASTER.DAT", bytes);
    // A new DataFiles in each round, so no state or lock carries over from the previous file.
    DataFiles files(dir.path());
    EXPECT_EQ(openMaster(files), err::InvalidDataFile) << bytes.size() << " bytes";
    EXPECT_EQ(files.errors.text, "INVALID DATA FILE");
  }
  TestFolder other;
  {
    DataFiles files(other.path());
    files.BDM.create();
  }
  // Starts from a well-formed file made in another folder, so the one changed byte is the sole
  // reason for the refusal.
  std::vector<uint8_t> b = readBytes(other / "BDMASTER.DAT");
  b[1] = 0x34;  // not the signature
  writeBytes(dir / "BDMASTER.DAT", b);
  DataFiles files(dir.path());
  EXPECT_EQ(openMaster(files), err::InvalidDataFile);
  EXPECT_FALSE(files.BDM.isOpen());
}

TEST_F(Refusals, AnotherDeclarationHalts) {
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {{"record length", 19, {53, 0}},
               {"number of keys", 4, {2}},
               {"enciphered", 2, {0xA2, 0}},
               {"memo bit 0x04", 2, {0xA4, 0}}};
  std::vector<uint8_t> good = readBytes(dir / "BDMASTER.DAT");
  for (const Case& c : cases) {
    // Each round starts again from the good bytes, so just one property differs from the
    // declaration at a time.
    writeBytes(dir / "BDMASTER.DAT", good);
    patch("BDMASTER.DAT", c.at, c.bytes);
    DataFiles files(dir.path());
    try {
      files.BDM.open();
      // Reached only if open returns, which would mean that the mismatch went unnoticed.
      ADD_FAILURE() << c.what << ": no halt";
    } catch (const Halt& h) {
      EXPECT_EQ(h.code, err::InvalidRecordDeclaration) << c.what;
      EXPECT_EQ(h.report(), "ERROR IN OPEN: BDMASTER.DAT: 47 INVALID RECORD DECLARATION") << c.what;
      // The halt comes on top of the error state and does not replace it: the same code is found
      // in both.
      EXPECT_EQ(files.errors.code, err::InvalidRecordDeclaration);
    }
    EXPECT_FALSE(files.BDM.isOpen());
  }
}

TEST_F(Refusals, MissingKeyFileIsRebuilt) {
  std::filesystem::remove(dir / "BDMASTER.K01");
  DataFiles files(dir.path());
  // Unlike the refusals above, this code comes with an open file, because keys can be built again
  // from the data.
  EXPECT_EQ(openMaster(files), err::KeyFileMustBeRebuilt);
  EXPECT_EQ(files.errors.text, "KEY FILE MUST BE REBUILT");
  EXPECT_TRUE(files.BDM.isOpen()) << "the data file stays usable";
  files.BDM.rebuildKeys();
  ASSERT_TRUE(files.errors.ok());
  files.BDM.clear();
  // Lower case on purpose: it must find the record that was added as "B2".
  files.BDM.MASTER = "b2";
  files.BDM.get(files.BDM.MASKY);
  EXPECT_TRUE(files.errors.ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "BDMASTER.K01"));
}

TEST_F(Refusals, StaleOrForeignKeyFileMustBeRebuilt) {
  std::vector<uint8_t> before = readBytes(dir / "BDMASTER.K01");
  {
    DataFiles files(dir.path());
    // No open is called here: the operation opens the file by itself, and the end of the block
    // releases it again.
    files.BDM.clear();
    files.BDM.MASTER = "C3";
    files.BDM.add();
  }
  // The old key file is well formed but knows two records where the data file now has three.
  writeBytes(dir / "BDMASTER.K01", before);  // a key file from before the addition
  {
    DataFiles files(dir.path());
    EXPECT_EQ(openMaster(files), err::KeyFileMustBeRebuilt) << "stale";
  }
  writeBytes(dir / "BDMASTER.K01", std::vector<uint8_t>(2048, 0x5A));  // not one of ours
  DataFiles files(dir.path());
  EXPECT_EQ(openMaster(files), err::KeyFileMustBeRebuilt) << "foreign";
  // An operation rebuilds what open reported.
  files.BDM.set(files.BDM.MASKY);
  std::string seen;
  while (!files.BDM.eof()) {
    files.BDM.next();
    seen += files.BDM.MASTER.trimmed();
  }
  // C3 was in neither of the key files put back, so finding it in its place shows that the order
  // was built from the data.
  EXPECT_EQ(seen, "A1B2C3");
}

// A header that counts a record in use as deleted (and names it as the first
// to reuse): keys cannot be built to fit it, and an addition would overwrite
// the record. The file is refused, not rebuilt over and over nor written.
TEST_F(Refusals, CountsThatDoNotFitTheRecordsRefuseTheFile) {
  // Numbers are stored low byte first, so these two patches say that 1 record is deleted and that
  // record 2, which holds B2, is the first to reuse.
  patch("BDMASTER.DAT", format::at::Deleted, {1, 0, 0, 0});
  patch("BDMASTER.DAT", format::at::FirstFree, {2, 0, 0, 0});
  // Without its key file the open asks for a rebuild, and it is the rebuild that meets the wrong
  // counts.
  std::filesystem::remove(dir / "BDMASTER.K01");
  // Taken after both patches, so the comparison at the end shows any write made by the rebuild or
  // the addition.
  const std::vector<uint8_t> damaged = readBytes(dir / "BDMASTER.DAT");
  DataFiles files(dir.path());
  ASSERT_EQ(openMaster(files), err::KeyFileMustBeRebuilt);
  files.BDM.rebuildKeys();
  EXPECT_EQ(files.errors.code, err::InvalidDataFile);
  EXPECT_THROW(
      {
        files.BDM.clear();
        files.BDM.MASTER = "C3";
        files.BDM.add();
      },
      Halt);
  // Closing comes before the comparison, so a write held back until then would show up too.
  files.closeAll();
  EXPECT_EQ(readBytes(dir / "BDMASTER.DAT"), damaged);
}

TEST_F(Refusals, KeyFileOfAnotherKeyIsInvalid) {
  // Both key files belong to the same data file and are well formed; only the key they were made
  // for differs. That is refused outright, with no offer to rebuild.
  std::filesystem::copy_file(dir / "ESTIMATE.K02", dir / "ESTIMATE.K01",
                             std::filesystem::copy_options::overwrite_existing);
  DataFiles files(dir.path());
  files.EST.open();
  EXPECT_EQ(files.errors.code, err::InvalidKeyFile);
  EXPECT_EQ(files.errors.text, "INVALID KEY FILE");
  EXPECT_FALSE(files.EST.isOpen());
}

TEST_F(Refusals, AFileIsLockedWhileOpen) {
  DataFiles first(dir.path());
  ASSERT_EQ(openMaster(first), 0);
  {
    // A second DataFiles in the same process is refused as well, so the lock does not merely keep
    // out other programs.
    DataFiles second(dir.path());
    EXPECT_EQ(openMaster(second), err::FileLocked);
    EXPECT_EQ(second.errors.text, "FILE IS ALREADY LOCKED");
    // create would empty the file, so it has to respect the lock too; the count of 2 records
    // further down confirms that it did.
    second.BDM.create();
    EXPECT_EQ(second.errors.code, err::FileLocked) << "nor created over";
  }
  // Another program.
  pid_t child = fork();
  if (child == 0) {
    DataFiles files(dir.path());
    files.BDM.open();
    // _exit ends the child without running destructors for its copies of first and dir, and
    // without going on to further tests. Status 0 stands for the expected refusal.
    _exit(files.errors.code == err::FileLocked ? 0 : 1);
  }
  int status = 0;
  // The parent waits before it closes first; otherwise the child could find the file already free
  // and report a failure.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(first.BDM.records(), 2u) << "the holder is unaffected";
  first.closeAll();
  DataFiles third(dir.path());
  EXPECT_EQ(openMaster(third), 0) << "free again once closed";
}

TEST_F(Refusals, AnOperationOnAClosedFileOpensItOrHalts) {
  DataFiles files(dir.path());
  // The count comes from a file that was never opened explicitly: records opens it on the way.
  EXPECT_EQ(files.BDM.records(), 2u);
  EXPECT_TRUE(files.BDM.isOpen());
  TestFolder empty;
  DataFiles none(empty.path());
  try {
    none.BDM.set(none.BDM.MASKY);
    ADD_FAILURE() << "no halt";
  } catch (const Halt& h) {
    // The report names the operation that was called, SET, not the open inside it. The first 2 is
    // the program's own error number, the second is the system's.
    EXPECT_EQ(h.report(), "ERROR IN SET: BDMASTER.DAT: 2 FILE NOT FOUND (os error 2: No such file or directory)");
  }
}

TEST_F(Refusals, CreateInAMissingFolderReportsIt) {
  // Naming a folder that does not exist is no error yet; it comes up when create tries to make the
  // file.
  DataFiles files(dir / "no such folder");
  files.CUS.create();
  EXPECT_EQ(files.errors.code, err::PathNotFound);
  EXPECT_EQ(files.errors.text, "PATH NOT FOUND");
  EXPECT_FALSE(files.CUS.isOpen());
}

TEST(ErrorTexts, NumbersAndTexts) {
  EXPECT_EQ(ErrorState::textOf(0), "");
  EXPECT_EQ(ErrorState::textOf(27), "DATA FILE DOES NOT MATCH PROGRAM");
  EXPECT_EQ(ErrorState::textOf(56), "KEY AND FILE MISMATCH");
  // A number without a text of its own gives this general one, while 0, no error, gives an empty
  // text.
  EXPECT_EQ(ErrorState::textOf(73), "UNKNOWN ERROR");
  EXPECT_EQ(ErrorState::textOf(29), "DISK FULL");
  ErrorState e;
  // The second number is the system's error. It is kept apart from the text, and clear has to
  // reset it along with the code.
  e.set(35, 5);
  EXPECT_EQ(e.text, "RECORD NOT FOUND");
  e.clear();
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(e.osError, 0);
  Halt h("NEXT", "BDMASTER.DAT", 33, 5);
  // The system's number and its message follow in brackets, unlike the halt on a wrong
  // declaration, whose report ends after the text.
  EXPECT_EQ(h.report(), "ERROR IN NEXT: BDMASTER.DAT: 33 RECORD NOT AVAILABLE (os error 5: Input/output error)");
}

}  // namespace
}  // namespace kostra
