// Failing system calls: a write or sync that fails leaves the data file as it
// was and sets the error state; a failing read ends the program with a halt.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/records.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFileSystem;
using test::readBytes;
using test::TestFolder;
using Call = TestFileSystem::Call;

// Every record by ESTKY: record number and bytes.
std::map<uint32_t, std::vector<uint8_t>> contents(EstimateFile& e) {
  // The map sorts by record number, so comparing two results checks which records the key reaches
  // and their bytes, but not the order in which the key gives them. The walk moves the file's
  // current record.
  std::map<uint32_t, std::vector<uint8_t>> out;
  e.set(e.ESTKY);
  while (!e.eof()) {
    e.next();
    out[e.pointer()] = std::vector<uint8_t>(e.record(), e.record() + e.recordLength());
  }
  return out;
}

struct Scenario {
  const char* name;
  // The op runs twice in a round, first against the failing call and again after the repair, so it
  // must fetch or fill its record itself and not rely on the current one.
  bool withDeleted;                      // a deleted record to reuse
  std::function<void(EstimateFile&)> op;
};

void addLine(EstimateFile& e, const std::string& no, int order, const std::string& master) {
  // Clearing first keeps values of the previous record out of the fields not set here. Errors are
  // left in the error state for the caller to look at.
  e.clear();
  e.ESTNO = no;
  e.ESTORD = order;
  e.ESTMAST = master;
  e.add();
}

// A folder with five lines, the third deleted when asked; closed.
void prepare(const TestFolder& dir, TestFileSystem& fs, bool withDeleted) {
  DataFiles files(dir.path());
  files.EST.useFileSystem(fs);
  files.EST.create();
  for (int i = 1; i <= 5; ++i) addLine(files.EST, "1", i, "M" + std::to_string(i));
  if (withDeleted) {
    // In a new file the lines take records 1 to 5 in order, so record number 3 is the line with
    // ESTMAST M3.
    files.EST.get(3u);
    files.EST.remove();
  }
}

const Scenario scenarios[] = {
    {"add at the end", false, [](EstimateFile& e) { addLine(e, "2", 1, "NEW"); }},
    {"add into a deleted record", true, [](EstimateFile& e) { addLine(e, "2", 1, "NEW"); }},
    {"change", true,
     [](EstimateFile& e) {
       e.get(2u);
       e.ESTMAST = "CHANGED";
       e.ESTQTY = 7;
       e.put();
     }},
    {"delete", true,
     [](EstimateFile& e) {
       e.get(4u);
       e.remove();
     }},
};

TEST(FailingWrites, LeaveTheDataFileAsItWas) {
  for (const Scenario& s : scenarios) {
    for (Call kind : {Call::Write, Call::Sync}) {
      int failed = 0;
      // Each round makes the nth call fail in a fresh folder, so one failure can't affect the
      // next. An operation with three writes fails in rounds 1 to 3, then passes in round 4 and
      // ends the loop with failed at 3.
      for (long n = 1;; ++n) {
        SCOPED_TRACE(std::string(s.name) + (kind == Call::Write ? ", write " : ", sync ") + std::to_string(n));
        TestFolder dir;
        TestFileSystem fs;
        fs.skipSyncs(true);
        prepare(dir, fs, s.withDeleted);
        DataFiles files(dir.path());
        files.EST.useFileSystem(fs);
        files.EST.open();
        ASSERT_TRUE(files.errors.ok());
        auto before = contents(files.EST);
        std::vector<uint8_t> bytes = readBytes(dir / "ESTIMATE.DAT");

        // The failure is armed only after opening and taking both baselines, so n counts the calls
        // of the operation alone.
        fs.failAt(kind, n, ENOSPC);
        s.op(files.EST);
        if (files.errors.ok()) break;  // the operation no longer reaches the failing call
        ++failed;
        // The error state is checked before contents runs, since that performs further operations
        // on the same files.
        EXPECT_EQ(files.errors.code, err::DiskFull);
        EXPECT_EQ(files.errors.text, "DISK FULL");
        EXPECT_EQ(files.errors.osError, ENOSPC);
        EXPECT_EQ(readBytes(dir / "ESTIMATE.DAT"), bytes);
        EXPECT_EQ(contents(files.EST), before) << "the keys as they were";

        // Once the disk has room the same operation goes through, and the files reopen clean.
        fs.healed();
        s.op(files.EST);
        ASSERT_TRUE(files.errors.ok()) << files.errors.text;
        auto after = contents(files.EST);
        EXPECT_NE(after, before);
        // Closing and opening again makes the last comparison depend on what reached the files,
        // keys included, and not on state kept in memory.
        files.closeAll();
        files.EST.open();
        EXPECT_TRUE(files.errors.ok()) << files.errors.text;
        EXPECT_EQ(contents(files.EST), after);
      }
      // Without this a loop that ended at n = 1 would pass with no failure tried.
      EXPECT_GE(failed, 2) << s.name;
    }
  }
}

TEST(FailingWrites, ReadOnlyFileIsReadButNotWritten) {
  TestFolder dir;
  TestFileSystem fs;
  prepare(dir, fs, false);
  fs.makeReadOnly(dir / "ESTIMATE.DAT");
  DataFiles files(dir.path());
  files.EST.useFileSystem(fs);
  files.EST.open();
  ASSERT_TRUE(files.errors.ok());
  std::vector<uint8_t> bytes = readBytes(dir / "ESTIMATE.DAT");
  EXPECT_EQ(contents(files.EST).size(), 5u);
  addLine(files.EST, "2", 1, "NEW");
  EXPECT_EQ(files.errors.code, err::AccessDenied);
  EXPECT_EQ(files.errors.text, "ACCESS DENIED");
  files.EST.get(1u);
  files.EST.remove();
  EXPECT_EQ(files.errors.code, err::AccessDenied);
  EXPECT_EQ(contents(files.EST).size(), 5u);
  // The bytes are compared after closing, so a write made while closing would show too.
  files.closeAll();
  EXPECT_EQ(readBytes(dir / "ESTIMATE.DAT"), bytes);
}

TEST(FailingReads, HaltTheOperation) {
  TestFolder dir;
  TestFileSystem fs;
  prepare(dir, fs, false);
  {
    DataFiles files(dir.path());
    files.EST.useFileSystem(fs);
    files.EST.open();
    // The position is set before reads start to fail, so the halt comes from next and the report
    // names NEXT.
    files.EST.set(files.EST.ESTKY);
    fs.failFrom(Call::Read, 1, EIO);
    try {
      files.EST.next();
      ADD_FAILURE() << "no halt";
    } catch (const Halt& h) {
      EXPECT_EQ(h.report(), "ERROR IN NEXT: ESTIMATE.DAT: 30 DISK ERROR (os error 5: Input/output error)");
      EXPECT_EQ(files.errors.code, err::DiskError);
    }
    // The repair comes before the block ends, so closing the files there meets no failing reads.
    fs.healed();
  }
  DataFiles files(dir.path());
  files.EST.open();
  EXPECT_TRUE(files.errors.ok()) << "nothing was changed: the keys are still good";
  EXPECT_EQ(contents(files.EST).size(), 5u);
}

TEST(FailingCreate, SetsTheErrorStateAndLeavesNoFile) {
  // The first write belongs to the data file, so its failure leaves nothing behind. Writes 2 and 3
  // fail when the data file already exists and the key files are still incomplete.
  for (long n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    TestFolder dir;
    TestFileSystem fs;
    DataFiles files(dir.path());
    files.EST.useFileSystem(fs);
    fs.failAt(Call::Write, n, ENOSPC);
    files.EST.create();
    EXPECT_EQ(files.errors.code, err::DiskFull);
    if (n == 1) {
      EXPECT_FALSE(std::filesystem::exists(dir / "ESTIMATE.DAT"));
      EXPECT_FALSE(files.EST.isOpen());
    }
    fs.healed();
    files.closeAll();
    files.EST.open();
    if (n == 1) {
      EXPECT_EQ(files.errors.code, err::FileNotFound) << "the next start creates it again";
    } else {
      EXPECT_EQ(files.errors.code, err::KeyFileMustBeRebuilt) << "the data file is there, a key file is not";
      files.EST.rebuildKeys();
      EXPECT_TRUE(files.errors.ok());
    }
    // This runs after the rebuild in cases 2 and 3, so it covers temporary files from both
    // creating and rebuilding.
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().extension().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST(FailingRebuild, SetsTheErrorStateAndCanBeTriedAgain) {
  TestFolder dir;
  TestFileSystem fs;
  prepare(dir, fs, true);
  std::filesystem::remove(dir / "ESTIMATE.K02");
  DataFiles files(dir.path());
  files.EST.useFileSystem(fs);
  files.EST.open();
  ASSERT_EQ(files.errors.code, err::KeyFileMustBeRebuilt);
  // The first write of the rebuild succeeds and the second fails, so the rebuild stops partway.
  fs.failAt(Call::Write, 2, ENOSPC);
  files.EST.rebuildKeys();
  EXPECT_EQ(files.errors.code, err::DiskFull);
  fs.healed();
  // Four is the five prepared lines less the deleted one.
  EXPECT_EQ(contents(files.EST).size(), 4u) << "the next operation rebuilds the keys";
  EXPECT_TRUE(files.errors.ok());
}

}  // namespace
}  // namespace kostra
