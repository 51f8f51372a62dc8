// How many times a write waits for the disk: a save of one record syncs the
// history, its journal and the data file once each, whatever its keys; a
// bulk run syncs no record, from whenever bulk mode was asked for.
#include <gtest/gtest.h>

#include <string>

#include "data/records.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFileSystem;
using test::TestFolder;
using Call = TestFileSystem::Call;

void addLine(EstimateFile& e, int order) {
  e.clear();
  e.ESTNO = "1";
  e.ESTITM = std::to_string(order);
  e.ESTORD = order;
  e.ESTMAST = "M" + std::to_string(order);
}

class SyncCounts : public ::testing::Test {
 protected:
  SyncCounts() : files(dir.path()) {
    files.history.useFileSystem(fs);
    files.EST.useFileSystem(fs);
    files.EST.create();
    addLine(files.EST, 1);  // the history made, its header synced
    files.EST.add();
  }
  TestFolder dir;
  TestFileSystem fs;
  DataFiles files;
};

TEST_F(SyncCounts, ASaveOfOneRecordWithThreeKeysSyncsThreeTimes) {
  const long before = fs.count(Call::Sync);
  addLine(files.EST, 2);
  files.EST.add();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  EXPECT_EQ(fs.count(Call::Sync) - before, 3) << "the history, the journal, the data file";
  files.EST.ESTQTY = 5;
  files.EST.ESTORD = 7;  // a key moves
  const long changed = fs.count(Call::Sync);
  files.EST.put();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  EXPECT_EQ(fs.count(Call::Sync) - changed, 3);
}

TEST_F(SyncCounts, BulkModeAskedForBeforeTheOpenSyncsNoRecord) {
  files.EST.close();
  files.EST.setBulk(true);
  files.EST.open();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  const long before = fs.count(Call::Sync);
  for (int i = 2; i <= 50; ++i) {
    addLine(files.EST, i);
    files.EST.add();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  }
  EXPECT_LE(fs.count(Call::Sync) - before, 3) << "the key files marked as being changed, once";
  files.EST.setBulk(false);
  EXPECT_EQ(files.EST.records(), 50u);
}

}  // namespace
}  // namespace kostra
