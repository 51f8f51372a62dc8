// Copying an estimate cut short: by a failing call (a full disk, a sync that
// fails) at every point, and by a kill at every point of the copy and of the
// open that follows it. The files are then read from their bytes alone:
// there is either no trace of the new number (no name, no line) or the
// complete copy, and the source and every other record are as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <set>
#include <string>

#include "kill_points.h"
#include "data/records.h"
#include "data/test_folder.h"
#include "estimates/copy_estimate.h"
#include "file_contents.h"
#include "raw_records.h"

namespace kostra {
namespace {

using test::killedBeforeCall;
using test::killedOpen;

using test::TestFileSystem;
using test::TestFolder;
using Call = TestFileSystem::Call;

constexpr const char* Source = "00100";
constexpr const char* Target = "00150";

// The live records of a file, from its bytes.
std::multiset<std::string> live(const std::filesystem::path& file) {
  test::RawRecords r = test::rawRecords(file);
  EXPECT_TRUE(r.sound) << file << ": " << r.problem;
  std::multiset<std::string> out;
  for (const auto& [n, bytes] : r.live) out.insert(bytes);
  return out;
}

bool numbered(const std::string& record, const char* number) { return record.compare(0, 5, number) == 0; }

struct Contents {
  std::multiset<std::string> names, lines;
};

Contents contentsOf(const std::filesystem::path& folder) {
  return {live(folder / "BIDNAMES.DAT"), live(folder / "ESTIMATE.DAT")};
}

// The records of the target number, and all the others.
struct Split {
  std::multiset<std::string> target, rest;
};
Split split(const std::multiset<std::string>& records) {
  Split s;
  for (const std::string& r : records) (numbered(r, Target) ? s.target : s.rest).insert(r);
  return s;
}

// The source's records under the target number.
std::multiset<std::string> asCopied(const std::multiset<std::string>& records) {
  std::multiset<std::string> out;
  for (std::string r : records)
    if (numbered(r, Source)) out.insert(r.replace(0, 5, Target));
  return out;
}

enum class Found { None, Whole };

// What the folder holds of the copy; a test failure when it is anything but
// none of it or all of it, or when anything else changed.
Found expectNoneOrWhole(const Contents& before, const Contents& now) {
  const Split names = split(now.names), lines = split(now.lines);
  EXPECT_EQ(names.rest, before.names);
  EXPECT_EQ(lines.rest, before.lines);
  if (names.target.empty() && lines.target.empty()) return Found::None;
  EXPECT_EQ(names.target, asCopied(before.names));
  EXPECT_EQ(lines.target, asCopied(before.lines));
  return Found::Whole;
}

void line(EstimateFile& e, const std::string& no, int i) {
  e.clear();
  e.ESTNO = no;
  e.ESTITM = std::to_string(100 + i / 3);
  e.ESTORD = i % 3 + 1;
  e.ESTMAST = "M" + std::to_string(i % 7);
  e.ESTYPE = i % 3 ? "M" : "B";
  e.ESTDESCR = "line " + std::to_string(i);
  e.ESTQTY = i;
  e.ESTAMT = 1.25 * i;
}

// Opens the files as the next run does (putting back a copy cut short), and
// reads the target's lines through every key of the item file: the keys
// agree with the bytes.
void reopen(const std::filesystem::path& folder) {
  DataFiles files(folder);
  for (DataFile* f : files.inOpeningOrder()) {
    f->useFileSystem(test::quickFileSystem());
    f->open();
    if (files.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
    ASSERT_TRUE(files.errors.ok()) << f->fileName() << ": " << files.errors.text;
  }
  const size_t raw = split(live(folder / "ESTIMATE.DAT")).target.size();
  for (Key* k : files.EST.keys()) {
    size_t seen = 0;
    files.EST.set(*k);
    while (!files.EST.eof()) {
      files.EST.next();
      ASSERT_TRUE(files.errors.ok()) << files.errors.text;
      seen += files.EST.ESTNO == Target ? 1 : 0;
    }
    EXPECT_EQ(seen, raw) << k->name();
  }
  files.closeAll();
}

class CopyFaults : public ::testing::Test {
 protected:
  CopyFaults() {
    DataFiles files(base.path());
    for (DataFile* f : files.inOpeningOrder()) {
      f->useFileSystem(test::quickFileSystem());
      f->create();
    }
    for (const char* no : {"00050", Source, "00200"}) {
      files.BNM.clear();
      files.BNM.NAMNO = no;
      files.BNM.NAMDSC = std::string("Estimate ") + no;
      files.BNM.DE1 = 0.15;
      files.BNM.add();
    }
    // Enough lines for several pages of the item file, between neighbours.
    for (int i = 1; i <= 150; ++i) {
      line(files.EST, i % 5 == 0 ? "00050" : i % 5 == 1 ? "00200" : Source, i);
      files.EST.add();
    }
    // A deleted slot in each file, which the copy may take.
    files.EST.get(4u), files.EST.remove();
    files.BNM.get(3u), files.BNM.remove();
    files.closeAll();
    before = contentsOf(base.path());
  }
  TestFolder base;
  Contents before;
};

TEST_F(CopyFaults, ACompletedCopyIsWhole) {
  TestFolder dir;
  test::copyFolder(base, dir);
  {
    DataFiles files(dir.path());
    const CopyOutcome done = copyEstimate(files, Source, Target);
    ASSERT_TRUE(done.copied()) << done.message;
    EXPECT_EQ(done.lines, 89);  // 90 less the deleted one
  }
  reopen(dir.path());
  EXPECT_EQ(expectNoneOrWhole(before, contentsOf(dir.path())), Found::Whole);
}

TEST_F(CopyFaults, AFailingCallAtAnyPointLeavesNoneOrAll) {
  int keysSaid = 0;
  const test::FailingCalls c = test::sweepFailingCalls(
      base, {Call::Read, Call::Write, Call::Sync},
      [&](DataFiles& files) {
        const CopyOutcome outcome = copyEstimate(files, Source, Target);
        // A refusal names the failing call's cause: the disk, never a record not found.
        if (!outcome.copied()) {
          EXPECT_TRUE(outcome.message.find("DISK FULL") != std::string::npos ||
                      outcome.message.find("DISK ERROR") != std::string::npos)
              << outcome.message;
        }
        // Made, but a key file refused after: said, never passed over.
        if (outcome.copied() && !outcome.message.empty()) {
          ++keysSaid;
          EXPECT_NE(outcome.message.find(" KEY FILES NOT WRITTEN (DISK FULL)"), std::string::npos) << outcome.message;
        }
        return outcome.copied();
      },
      [&](const std::filesystem::path& folder, test::Ended ended) {
        reopen(folder);
        const Found found = expectNoneOrWhole(before, contentsOf(folder));
        if (ended == test::Ended::Done) {
          EXPECT_EQ(found, Found::Whole);
        } else if (ended == test::Ended::Refused) {
          EXPECT_EQ(found, Found::None);
        }
      });
  const int points = c.points, refused = c.refused, halted = c.halted, done = c.done;
  EXPECT_GT(refused, 0);
  EXPECT_GT(keysSaid, 0);
  std::cout << "[ figures  ] " << points << " failing calls: " << refused << " copies refused, " << halted
            << " halts, " << done << " done (" << keysSaid
            << " saying key files not written); a part of a copy left: never\n";
}

TEST_F(CopyFaults, AKillAtAnyPointLeavesNoneOrAllAfterTheNextStart) {
  int none = 0, whole = 0, journals = 0, recoveryKills = 0;
  const int points = test::sweepKills(
      base,
      [](DataFiles& files) {
        copyEstimate(files, Source, Target);
        return true;
      },
      [&](const std::filesystem::path& folder, bool) {
        if (std::filesystem::exists(folder / "KOSTRA.JNL")) {
          // The start after it is killed too, at every point of putting the copy back.
          ++journals;
          for (long m = 1; killedOpen(folder, m); ++m) ++recoveryKills;
        }
        reopen(folder);
        ++(expectNoneOrWhole(before, contentsOf(folder)) == Found::Whole ? whole : none);
      });
  EXPECT_GT(none, 0);
  EXPECT_GT(whole, 0);
  EXPECT_GT(journals, 0);
  std::cout << "[ figures  ] " << points << " kills in the copy (" << none << " left none of it, " << whole
            << " all of it), " << recoveryKills << " kills while putting back " << journals
            << " journals; a part of a copy left: never\n";
}

}  // namespace
}  // namespace kostra
