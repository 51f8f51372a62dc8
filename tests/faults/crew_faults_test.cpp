// A crew's production applied to two items with the writer killed before
// every file call: once the files are opened again, the owned lines hold
// every old quantity and no production record, or every new quantity and
// both production records; nothing else of either file changed.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "estimates/crews.h"
#include "file_contents.h"
#include "kill_points.h"
#include "raw_records.h"
#include "support/records.h"

namespace kostra {
namespace {

using test::killedBeforeCall;
using test::TestFolder;

// Each map goes from record number to the record's bytes, so equality also fails when a record
// keeps its contents but sits under another number.
struct Files {
  std::map<uint32_t, std::string> items, production;
  bool operator==(const Files&) const = default;
};

// Reads the bytes on disk, not open files, so whoever has the files open must close them first. A
// file found unsound is a test failure, but its live records are still returned.
Files filesOf(const std::filesystem::path& folder) {
  Files f;
  for (auto [name, into] : {std::pair{"ESTIMATE.DAT", &f.items}, std::pair{"PRODUCTN.DAT", &f.production}}) {
    const test::RawRecords r = test::rawRecords(folder / name);
    EXPECT_TRUE(r.sound) << name << ": " << r.problem;
    *into = r.live;
  }
  return f;
}

void openAll(DataFiles& files) {
  for (DataFile* f : files.inOpeningOrder()) {
    f->useFileSystem(test::quickFileSystem());
    f->open();
    // Key files that are behind their records are no failure here: they are rebuilt and the
    // opening goes on.
    if (files.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
  }
}

// Items 001 and 002 of estimate 00100 at 60 and 40 units a shift of 8 hours.
bool applyToTwoItems(DataFiles& files) {
  // Both plans are collected before the one call that applies them, so the two items go in as a
  // single step. A missing or refused plan returns false before anything is applied.
  std::vector<CrewPlan> plans;
  for (auto [item, perShift] : {std::pair{"001", 60.0}, std::pair{"002", 40.0}}) {
    std::optional<CrewPlan> p = planCrew(files, "00100", item, {"PIPE5", perShift, 8, ""});
    if (!p || !p->refusal.empty()) return false;
    plans.push_back(std::move(*p));
  }
  std::string why;
  return applyCrewPlans(files, plans, why);
}

// The state before comes from the base folder and the state after from an uninterrupted run in a
// copy, so the base stays unapplied for the sweep to start from.
class CrewFaults : public ::testing::Test {
 protected:
  CrewFaults() {
    {
      DataFiles files(base.path());
      for (DataFile* f : files.inOpeningOrder()) {
        f->useFileSystem(test::quickFileSystem());
        f->create();
      }
      testing::addName(files, {"00100", "PIPELINE", "", {}});
      testing::addMaster(files, {"LAB", "L", "LABOURER", "MH", 1, 42});
      testing::addMaster(files, {"EXC", "E", "EXCAVATOR", "HR", 1, 95});
      // Items 003 to 030 are in no plan, so their lines show whether the step touches anything
      // else.
      for (int i = 1; i <= 30; ++i) {
        const std::string item = testing::number(i);
        testing::addEstimateLine(files, {"00100", item, 1, "", "B", "PIPE", "LF", 100.0 * i, 70});
        testing::addEstimateLine(files, {"00100", item, 2, "LAB", "L", "LABOURER", "MH", 0.6667, 42});
        testing::addEstimateLine(files, {"00100", item, 3, "EXC", "E", "EXCAVATOR", "HR", 0.0267, 95});
        testing::addEstimateLine(files, {"00100", item, 4, "", "M", "PIPE", "LF", 1, 20});
      }
      testing::addCrew(files, "PIPE5", "", {{"LAB", 5.0}, {"EXC", 1.0}});
      files.closeAll();
    }
    before = filesOf(base.path());
    TestFolder dir;
    test::copyFolder(base, dir);
    {
      DataFiles files(dir.path());
      openAll(files);
      EXPECT_TRUE(applyToTwoItems(files));
    }
    after = filesOf(dir.path());
  }

  // The inner block ends the files' use before the bytes are read; opening comes first because it
  // settles what a kill left behind.
  Files reopened(const std::filesystem::path& folder) {
    {
      DataFiles files(folder);
      openAll(files);
      EXPECT_TRUE(files.errors.ok()) << files.errors.text;
    }
    return filesOf(folder);
  }

  TestFolder base;
  Files before, after;
};

TEST_F(CrewFaults, ApplyingChangesTheOwnedLinesAndAddsTheProductions) {
  int changed = 0;
  // Looking up by record number with at() throws if an old record is no longer under its number.
  for (const auto& [n, bytes] : before.items)
    if (bytes != after.items.at(n)) {
      ++changed;
      EXPECT_TRUE(bytes.substr(5, 3) == "001" || bytes.substr(5, 3) == "002") << n;
      EXPECT_TRUE(bytes[17] == 'L' || bytes[17] == 'E') << n;
    }
  // Two items with an L and an E line each: 2 x 2 = 4. Their B and M lines stay as they were.
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(before.production.size(), 0u);
  EXPECT_EQ(after.production.size(), 2u);
}

TEST_F(CrewFaults, AKillAtAnyPointLeavesAllOrNothing) {
  int none = 0, all = 0;
  const int points = test::sweepKills(
      base,
      [](DataFiles& files) {
        applyToTwoItems(files);
        return true;
      },
      [&](const std::filesystem::path& folder, bool killed) {
        const Files now = reopened(folder);
        // Both files are compared together, so new quantities without their production records
        // match neither state.
        EXPECT_TRUE(now == before || now == after);
        ++(now == after ? all : none);
        // A run that was not killed must have applied everything; the check above would also
        // accept the old state.
        if (!killed) {
          EXPECT_EQ(now, after);
        }
      });
  // Both outcomes must occur, or the kills all fell on one side of the point where the step takes
  // hold.
  EXPECT_GT(none, 0);
  EXPECT_GT(all, 0);
  std::cout << "[ figures  ] " << points << " kills while applying a crew (" << none << " left everything as it was, "
            << all << " all of it written); half written: none\n";
}

}  // namespace
}  // namespace kostra
