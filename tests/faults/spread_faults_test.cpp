// The new prices of a balanced bid written with a failing call at every
// point (once, and from then on) and with the writer killed before every
// call: once the files are opened again, the estimate item file's bytes hold
// every old price or every new one, and nothing else of them changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <string>

#include "kill_points.h"
#include "estimates/balanced_bid.h"
#include "file_contents.h"
#include "raw_records.h"
#include "support/records.h"

namespace kostra {
namespace {

using test::killedBeforeCall;

using test::TestFileSystem;
using test::TestFolder;
using Call = TestFileSystem::Call;

// Takes the records from the file's bytes, not through the keys, so a test sees what is stored
// even if a key were wrong. The files must be closed first.
std::map<uint32_t, std::string> estimateBytes(const std::filesystem::path& folder) {
  const test::RawRecords r = test::rawRecords(folder / "ESTIMATE.DAT");
  EXPECT_TRUE(r.sound) << r.problem;
  return r.live;
}

// A run cut short can leave keys that no longer fit the data, so they are rebuilt here as a start
// of the program would do. Other errors stay in `files.errors`.
void openAll(DataFiles& files, FileSystem& fs) {
  for (DataFile* f : files.inOpeningOrder()) {
    f->useFileSystem(fs);
    f->open();
    if (files.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
  }
}

// The spread of estimate 00100 at a 12.5 % mark-up with item 004 locked,
// worked out and written; true when it reported the prices written.
bool spreadAndApply(DataFiles& files) {
  // No result at all and a result with a refusal both count as not written, so a fault met while
  // the prices are still being worked out ends as refused.
  const std::optional<Spread> s = balancedBid(files, "00100", SpreadTarget::markup(0.125), {itemKey("004")});
  if (!s || !s->refusal.empty()) return false;
  std::string why;
  const bool written = applySpread(files, *s, why);
  // The reason must be empty exactly when the prices were written; a silent refusal, or a success
  // with a complaint, fails the test.
  EXPECT_EQ(written, why.empty()) << why;
  return written;
}

// Every test starts from `base`, two estimates of 40 items with three lines each, 240 records in
// all. Only 00100 is spread; 00200 holds the same lines, so a write that strays into the
// neighbouring estimate shows up. `after` comes from one undisturbed spread on a copy, so the
// fault tests compare with what the code itself writes when nothing fails.
class SpreadFaults : public ::testing::Test {
 protected:
  SpreadFaults() {
    {
      DataFiles files(base.path());
      for (DataFile* f : files.inOpeningOrder()) {
        f->useFileSystem(test::quickFileSystem());
        f->create();
      }
      testing::Burdens b;
      b.all = 0.05, b.bid = 0.015, b.direct[1] = 0.25, b.indirect[2] = 0.08;
      testing::addName(files, {"00100", "FAULTS", "", b});
      testing::addName(files, {"00200", "BESIDE", "", b});
      for (const char* estimate : {"00100", "00200"})
        for (int i = 1; i <= 40; ++i) {
          const std::string item = testing::number(i);
          // The numbers vary with i so that items differ: item 9 gets 1.0 + 9 % 7 = 3.0 and 90.0
          // on this line.
          testing::addEstimateLine(files, {estimate, item, 1, "", "B", "BID", "EA", 1.0 + i % 7, 10.0 * i});
          testing::addEstimateLine(files, {estimate, item, 2, "", "L", "LABOR", "HR", 2.5, 31.25 + i});
          testing::addEstimateLine(files, {estimate, item, 3, "", "M", "STEEL", "T", 0.75, 410.0 + 3 * i});
        }
      // The files are closed before their bytes are read for `before`.
      files.closeAll();
    }
    before = estimateBytes(base.path());
    TestFolder dir;
    test::copyFolder(base, dir);
    {
      DataFiles files(dir.path());
      openAll(files, test::quickFileSystem());
      EXPECT_TRUE(spreadAndApply(files));
    }
    after = estimateBytes(dir.path());
  }

  // Opens the folder as the next run does and returns what its item file holds.
  std::map<uint32_t, std::string> reopened(const std::filesystem::path& folder) {
    DataFiles files(folder);
    openAll(files, test::quickFileSystem());
    EXPECT_TRUE(files.errors.ok()) << files.errors.text;
    files.closeAll();
    return estimateBytes(folder);
  }

  TestFolder base;
  std::map<uint32_t, std::string> before, after;
};

// Checks `before` and `after` themselves, since the other tests trust them as the only two allowed
// states.
TEST_F(SpreadFaults, TheSpreadChangesOnlyBidAmounts) {
  ASSERT_EQ(before.size(), after.size());
  int changed = 0;
  for (const auto& [n, bytes] : before) {
    std::string was = bytes, now = after.at(n);
    if (was != now) {
      ++changed;
      EXPECT_EQ(was.substr(0, 5), "00100") << n;
      EXPECT_EQ(was[17], 'B') << n;  // EST:ESTYPE
      EXPECT_NE(was.substr(5, 3), "004") << n;
      // The eight bytes at 50 hold the bid amount. Blanking them in both copies leaves any other
      // changed byte to fail the comparison.
      was.replace(50, 8, 8, '\0'), now.replace(50, 8, 8, '\0');
      EXPECT_EQ(now, was) << n;
    }
  }
  // Of the 40 items of 00100 only the locked 004 keeps its amount, so 39 records change and each
  // of the others must have moved.
  EXPECT_EQ(changed, 39);
}

// Prices worked out, then one of the items changed (another user's
// session, a form) before they are written: none of them is written.
TEST_F(SpreadFaults, AnItemChangedAfterThePricesWereWorkedOutRefusesThemAll) {
  TestFolder dir;
  test::copyFolder(base, dir);
  {
    DataFiles files(dir.path());
    openAll(files, test::quickFileSystem());
    const std::optional<Spread> s = balancedBid(files, "00100", SpreadTarget::markup(0.125), {});
    ASSERT_TRUE(s && s->refusal.empty());
    EstimateFile& e = files.EST;
    e.get(s->items.back().now.firstRecord);
    e.ESTQTY = 99;
    e.put();
    ASSERT_TRUE(files.errors.ok());
    std::string why;
    EXPECT_FALSE(applySpread(files, *s, why));
    EXPECT_EQ(why, SpreadChanged);
  }
  std::map<uint32_t, std::string> now = reopened(dir.path()), want = before;
  ASSERT_EQ(now.size(), want.size());
  for (auto& [n, bytes] : now)
    if (bytes.substr(5, 3) == "040" && bytes[17] == 'B') bytes.replace(42, 8, want[n].substr(42, 8));
  EXPECT_EQ(now, want);
}

TEST_F(SpreadFaults, AFailingCallAtAnyPointLeavesAllOldOrAllNewPrices) {
  const test::FailingCalls c = test::sweepFailingCalls(
      base, {Call::Write, Call::Sync, Call::Read}, [&](DataFiles& files) { return spreadAndApply(files); },
      [&](const std::filesystem::path& folder, test::Ended ended) {
        const auto now = reopened(folder);
        // A halt can strike before or after the prices have taken hold, so either state will do,
        // but never a mixture. Without a halt the answer is binding: refused means every old
        // price, done means every new one.
        if (ended == test::Ended::Halted) {
          EXPECT_TRUE(now == before || now == after);
        } else {
          EXPECT_EQ(now, ended == test::Ended::Done ? after : before);
        }
      });
  const int points = c.points, refused = c.refused, halted = c.halted, done = c.done;
  // Guards against a sweep whose faults never touched the spread.
  EXPECT_GT(refused, 0);
  std::cout << "[ figures  ] " << points << " failing calls: " << refused << " spreads refused, " << halted
            << " halts, " << done << " done; prices half old, half new: none\n";
}

TEST_F(SpreadFaults, AKillAtAnyPointLeavesAllOldOrAllNewPrices) {
  int none = 0, all = 0;
  const int points = test::sweepKills(
      base,
      [](DataFiles& files) {
        spreadAndApply(files);
        return true;
      },
      [&](const std::filesystem::path& folder, bool killed) {
        const auto now = reopened(folder);
        EXPECT_TRUE(now == before || now == after);
        ++(now == after ? all : none);
        if (!killed) {
          EXPECT_EQ(now, after);
        }
      });
  EXPECT_GT(none, 0);
  EXPECT_GT(all, 0);
  std::cout << "[ figures  ] " << points << " kills in the spread (" << none << " left every old price, " << all
            << " every new one); prices half old, half new: none\n";
}

}  // namespace
}  // namespace kostra
