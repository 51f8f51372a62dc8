// All-or-nothing steps over several files: committed, forgotten, cut short by
// a failing call at every point, and by a kill at every point (of the step
// and of the open that puts it back). The files are then looked at through
// their bytes alone, and through every key.
#include "kill_points.h"
#include "data/step.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <iostream>
#include <string>

#include "data/file_format.h"
#include "data/history.h"
#include "data/os_file.h"
#include "data/records.h"
#include "data/step_journal.h"
#include "raw_records.h"
#include "data/test_folder.h"
#include "file_contents.h"

namespace kostra {
namespace {

using test::killedBeforeCall;
using test::killedOpen;

using test::TestFileSystem;
using test::RawRecords;
using test::TestFolder;
using Call = TestFileSystem::Call;

constexpr const char* Files[] = {"BDMASTER.DAT", "ESTIMATE.DAT", "BIDNAMES.DAT"};

// The live records of the three files the step writes, from their bytes.
std::vector<std::map<uint32_t, std::string>> rawContents(const std::filesystem::path& folder) {
  std::vector<std::map<uint32_t, std::string>> out;
  for (const char* name : Files) {
    RawRecords r = test::rawRecords(folder / name);
    EXPECT_TRUE(r.sound) << name << ": " << r.problem;
    out.push_back(r.live);
  }
  return out;
}

void master(MasterFile& m, int i) {
  m.clear();
  m.MASTER = "M" + std::to_string(i);
  m.MTYPE = "M";
  m.MDESCR = "Item " + std::to_string(i);
  m.MAMT = i;
}

void line(EstimateFile& e, const std::string& no, int order) {
  e.clear();
  e.ESTNO = no;
  e.ESTORD = order;
  e.ESTMAST = "M" + std::to_string(order);
  e.ESTQTY = order;
}

// Every key of the file, read from start to end, gives the live records of
// its bytes, each once, in key order.
void expectKeysAgree(DataFile& f, const std::map<uint32_t, std::string>& live) {
  for (Key* k : f.keys()) {
    std::vector<std::pair<std::string, uint32_t>> want, seen;
    for (const auto& [n, bytes] : live) want.push_back({k->valueOf(reinterpret_cast<const uint8_t*>(bytes.data())), n});
    std::sort(want.begin(), want.end());
    f.set(*k);
    while (!f.eof() && seen.size() <= want.size()) {
      f.next();
      ASSERT_TRUE(f.errors().ok()) << f.errors().text;
      seen.push_back({k->valueOf(f.record()), f.pointer()});
    }
    EXPECT_EQ(seen, want) << k->name();
  }
}

// Opens the files as the next run does (putting back a step cut short),
// checks their keys, and closes them.
void reopenAndCheckKeys(const std::filesystem::path& folder, FileSystem& fs) {
  DataFiles files(folder);
  for (DataFile* f : {static_cast<DataFile*>(&files.BDM), static_cast<DataFile*>(&files.EST),
                      static_cast<DataFile*>(&files.BNM)}) {
    f->useFileSystem(fs);
    f->open();
    if (files.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
    ASSERT_TRUE(files.errors.ok()) << f->fileName() << ": " << files.errors.text;
    RawRecords r = test::rawRecords(folder / f->fileName());
    expectKeysAgree(*f, r.live);
  }
  files.closeAll();
}

// A step as the tools and forms make them: estimate 1's name and items
// deleted, master items added and changed, all or none; `behind` hears of
// key files the committed step could not write.
void theStep(DataFiles& files, bool commit = true, Step::KeysBehind* behind = nullptr, bool retryKeys = false) {
  Step step({&files.BDM, &files.EST, &files.BNM});
  if (!files.errors.ok()) return;
  EstimateFile& e = files.EST;
  e.clearLow();
  e.ESTNO = "1";
  e.setAt(e.ESTBYNO, 0);
  while (files.errors.ok() && !e.eof()) {
    e.next();
    if (!files.errors.ok() || !(e.ESTNO == "1")) break;
    e.remove();
  }
  files.BNM.clear();
  files.BNM.NAMNO = "1";
  files.BNM.get(files.BNM.ESTNAMKY);
  if (files.errors.ok()) files.BNM.remove();
  for (int i = 500; i < 900 && files.errors.ok(); ++i) {
    master(files.BDM, i);
    files.BDM.add();
  }
  for (int i = 1; i <= 60 && files.errors.ok(); i += 7) {
    master(files.BDM, i);
    files.BDM.get(files.BDM.MASKY);
    if (!files.errors.ok()) break;
    files.BDM.MAMT = 1000 + i;
    files.BDM.put();
  }
  if (files.errors.ok() && commit) step.commit();
  if (retryKeys && files.errors.ok()) step.bringKeysUpToDate();
  if (behind) *behind = step.keysBehind();
}

class Steps : public ::testing::Test {
 protected:
  Steps() {
    DataFiles files(base.path());
    for (DataFile* f : files.inOpeningOrder()) {
      f->useFileSystem(test::quickFileSystem());
      f->create();
    }
    for (int i = 1; i <= 60; ++i) {
      master(files.BDM, i);
      files.BDM.add();
    }
    for (const char* no : {"1", "2"}) {
      files.BNM.clear();
      files.BNM.NAMNO = no;
      files.BNM.add();
    }
    for (int i = 1; i <= 40; ++i) {
      line(files.EST, i % 3 ? "1" : "2", i);
      files.EST.add();
    }
    // A deleted record in each, so that the step also reuses one.
    files.BDM.get(7u), files.BDM.remove();
    files.EST.get(3u), files.EST.remove();
    files.closeAll();
    before = rawContents(base.path());
    TestFolder dir;
    test::copyFolder(base, dir);
    {
      DataFiles done(dir.path());
      for (DataFile* f : done.inOpeningOrder()) f->useFileSystem(test::quickFileSystem());
      theStep(done);
      EXPECT_TRUE(done.errors.ok()) << done.errors.text;
    }
    after = rawContents(dir.path());
  }
  TestFolder base;
  std::vector<std::map<uint32_t, std::string>> before, after;
};

TEST_F(Steps, ACommittedStepIsInEveryFileAndItsKeys) {
  ASSERT_NE(before, after);
  EXPECT_EQ(before[2].size() - 1, after[2].size());
  EXPECT_EQ(before[0].size() + 400, after[0].size());
  TestFolder dir;
  test::copyFolder(base, dir);
  {
    DataFiles files(dir.path());
    theStep(files);
    ASSERT_TRUE(files.errors.ok());
    expectKeysAgree(files.BDM, after[0]);
  }
  EXPECT_EQ(rawContents(dir.path()), after);
  EXPECT_FALSE(std::filesystem::exists(dir / "KOSTRA.JNL"));
  reopenAndCheckKeys(dir.path(), test::quickFileSystem());
}

TEST_F(Steps, AStepNotCommittedLeavesTheFilesAsTheyWereByteForByte) {
  TestFolder dir;
  test::copyFolder(base, dir);
  std::vector<std::vector<uint8_t>> bytes;
  for (const char* name : Files) bytes.push_back(test::readBytes(dir / name));
  {
    DataFiles files(dir.path());
    theStep(files, false);
    ASSERT_TRUE(files.errors.ok());
    // Forgotten at once: the open files read as before, through every key.
    expectKeysAgree(files.BDM, before[0]);
    expectKeysAgree(files.EST, before[1]);
    expectKeysAgree(files.BNM, before[2]);
    // And the files go on working.
    master(files.BDM, 999);
    files.BDM.add();
    EXPECT_TRUE(files.errors.ok());
    files.BDM.get(files.BDM.pointer());
    files.BDM.remove();
  }
  for (size_t i = 1; i < std::size(Files); ++i) EXPECT_EQ(test::readBytes(dir / Files[i]), bytes[i]) << Files[i];
  EXPECT_EQ(rawContents(dir.path())[0], before[0]);
  reopenAndCheckKeys(dir.path(), test::quickFileSystem());
}

TEST_F(Steps, AFailingCallAtAnyPointLeavesAllOrNothing) {
  const test::FailingCalls c = test::sweepFailingCalls(
      base, {Call::Read, Call::Write, Call::Sync},
      [&](DataFiles& files) {
        theStep(files);
        if (files.errors.ok()) return true;
        // Refused: the open files read as before.
        expectKeysAgree(files.BDM, before[0]);
        expectKeysAgree(files.EST, before[1]);
        expectKeysAgree(files.BNM, before[2]);
        return false;
      },
      [&](const std::filesystem::path& folder, test::Ended ended) {
        reopenAndCheckKeys(folder, test::quickFileSystem());
        const auto now = rawContents(folder);
        if (ended == test::Ended::Halted) {
          EXPECT_TRUE(now == before || now == after);
        } else {
          EXPECT_EQ(now, ended == test::Ended::Done ? after : before);
        }
      });
  const int points = c.points, refused = c.refused, halted = c.halted, done = c.done;
  EXPECT_GT(refused, 0);
  EXPECT_GT(halted, 0);
  std::cout << "[ figures  ] " << points << " failing calls: " << refused << " steps refused, " << halted
            << " halts, " << done << " done; records lost or half-kept: none\n";
}

// A full disk once the step is in its files: the key files that cannot be
// written take nothing back, and the step says which and why, so that no one
// is told all went well; the next open rebuilds them from the records. A
// step that is refused takes its batch out of the history again, the file
// byte for byte as before.
TEST_F(Steps, AFullDiskAfterTheCommitPointIsSaidAndARefusedStepLeavesNoBatch) {
  const std::vector<uint8_t> history = test::readBytes(base / History::FileName);
  int keysSaid = 0, refused = 0;
  Step::KeysBehind behind;
  test::sweepFailingCalls(
      base, {Call::Write},
      [&](DataFiles& files) {
        behind = {};
        theStep(files, true, &behind);
        return files.errors.ok();
      },
      [&](const std::filesystem::path& folder, test::Ended ended) {
        if (ended == test::Ended::Refused) {
          ++refused;
          EXPECT_EQ(test::readBytes(folder / History::FileName), history) << "the batch taken out";
        }
        if (ended != test::Ended::Done || !behind.any()) return;
        ++keysSaid;
        EXPECT_EQ(behind.why.code, err::DiskFull);
        EXPECT_EQ(behind.why.osError, ENOSPC);
        EXPECT_NE(behind.text().find(" KEY FILES NOT WRITTEN (DISK FULL)"), std::string::npos) << behind.text();
        EXPECT_EQ(rawContents(folder), after) << "every record of the step kept";
        reopenAndCheckKeys(folder, test::quickFileSystem());
      });
  EXPECT_GT(keysSaid, 0);
  EXPECT_GT(refused, 0);
}

// Key files a full disk kept behind at the commit are written once more
// before anyone is told: behind is said only of those still behind then, and
// ones written at the second try are on disk, nothing left for the closing.
TEST_F(Steps, KeyFilesBehindAreSaidOnlyWhenStillBehindAfterTheSecondTry) {
  int caughtUp = 0, stillBehind = 0;
  for (bool persistent : {false, true}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + (persistent ? " and every one after it" : " alone"));
      TestFolder dir;
      test::copyFolder(base, dir);
      TestFileSystem fs;
      fs.skipSyncs(true);
      bool done = false, behindAtCommit = false;
      Step::KeysBehind behind;
      {
        DataFiles files(dir.path());
        for (DataFile* f : files.inOpeningOrder()) f->useFileSystem(fs), f->open();
        ASSERT_TRUE(files.errors.ok()) << files.errors.text;
        const long calls = fs.count(Call::Write);
        persistent ? fs.failFrom(Call::Write, n, ENOSPC) : fs.failAt(Call::Write, n, ENOSPC);
        Step::KeysBehind atCommit;
        try {
          theStep(files, true, &atCommit);
          done = files.errors.ok();
        } catch (const Halt&) {
        }
        if (fs.count(Call::Write) - calls < n) break;
        behindAtCommit = atCommit.any();
        fs.healed();
      }
      if (!done || !behindAtCommit) continue;
      // The same failing write again, this time with the second try.
      TestFolder again;
      test::copyFolder(base, again);
      TestFileSystem fs2;
      fs2.skipSyncs(true);
      long writesBeforeClose = 0;
      {
        DataFiles files(again.path());
        for (DataFile* f : files.inOpeningOrder()) f->useFileSystem(fs2), f->open();
        persistent ? fs2.failFrom(Call::Write, n, ENOSPC) : fs2.failAt(Call::Write, n, ENOSPC);
        theStep(files, true, &behind, true);
        EXPECT_TRUE(files.errors.ok()) << "the step is done: " << files.errors.text;
        if (behind.any()) {
          ++stillBehind;
          EXPECT_EQ(behind.why.code, err::DiskFull);
        } else {
          ++caughtUp;
        }
        fs2.healed();
        writesBeforeClose = fs2.count(Call::Write);
      }
      // Written clean and synced at the second try, the closing has nothing left to write.
      if (!behind.any()) {
        EXPECT_EQ(fs2.count(Call::Write), writesBeforeClose);
      }
      EXPECT_EQ(rawContents(again.path()), after);
      EXPECT_EQ(!behind.any(), !persistent) << "behind said exactly when the disk stays full";
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(caughtUp, 0);
  EXPECT_GT(stillBehind, 0);
}

// The step in a child killed just before its n-th file call; true when it
// was killed, and `committed` when it had reported the step done.
bool killedStep(const std::filesystem::path& folder, long n, bool& committed) {
  return killedBeforeCall(
      folder, n, [](DataFiles& files) { theStep(files); return files.errors.ok(); }, &committed);
}

TEST_F(Steps, AKillAtAnyPointLeavesAllOrNothing) {
  int points = 0, none = 0, all = 0, journals = 0, recoveryKills = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n));
    TestFolder dir;
    test::copyFolder(base, dir);
    bool committed = false;
    const bool killed = killedStep(dir.path(), n, committed);
    ++points;
    if (std::filesystem::exists(dir / "KOSTRA.JNL")) {
      // The next open is killed too, at every point of putting the step back.
      ++journals;
      for (long m = 1; killedOpen(dir.path(), m); ++m) ++recoveryKills;
    }
    reopenAndCheckKeys(dir.path(), test::quickFileSystem());
    const auto now = rawContents(dir.path());
    if (committed) {
      EXPECT_EQ(now, after);
    }
    EXPECT_TRUE(now == before || now == after);
    ++(now == after ? all : none);
    if (HasFailure() || !killed) break;
  }
  EXPECT_GT(none, 0);
  EXPECT_GT(journals, 0);
  std::cout << "[ figures  ] " << points << " kills in the step (" << none << " left none of it, " << all
            << " all of it), " << recoveryKills << " kills while putting back " << journals
            << " journals; records lost or half-kept: none\n";
}

// A step cut short over files that the next run does not open: its next
// step, over another file, puts them back before its journal takes the place.
TEST_F(Steps, ANewStepPutsBackOneCutShortOverFilesNotOpened) {
  int found = 0;
  for (long n = 1; found == 0; ++n) {
    TestFolder dir;
    test::copyFolder(base, dir);
    bool committed = false;
    ASSERT_TRUE(killedStep(dir.path(), n, committed)) << "no kill left a journal behind";
    const auto bytes = test::readBytes(dir / "KOSTRA.JNL");
    if (bytes.size() < 8 || bytes[0] != 'K' || test::rawRecords(dir / "ESTIMATE.DAT").live == before[1]) continue;
    ++found;
    {
      DataFiles files(dir.path());
      files.CUS.useFileSystem(test::quickFileSystem());
      Step step({&files.CUS});
      ASSERT_TRUE(files.errors.ok()) << files.errors.text;
      files.CUS.clear();
      files.CUS.CUSTNO = "NEW";
      files.CUS.add();
      step.commit();
      ASSERT_TRUE(files.errors.ok()) << files.errors.text;
    }
    const auto now = rawContents(dir.path());
    EXPECT_EQ(now, before);
    EXPECT_EQ(test::rawRecords(dir / "CUSTMRS.DAT").live.size(), 1u);
  }
}


// A step cut short in a folder whose files cannot be written (a backup, a
// read-only copy): its journal cannot be put back, and the open says that
// this is why the file cannot be used, writing nothing. A writable copy
// then puts it back.
TEST_F(Steps, AStepCutShortInFilesThatCannotBeWrittenIsNamedAsTheCause) {
  for (long n = 1;; ++n) {
    TestFolder dir;
    test::copyFolder(base, dir);
    bool committed = false;
    ASSERT_TRUE(killedStep(dir.path(), n, committed)) << "no kill left a journal behind";
    const auto journal = test::readBytes(dir / "KOSTRA.JNL");
    if (journal.size() < 8 || journal[0] != 'K' || test::rawRecords(dir / "ESTIMATE.DAT").live == before[1]) continue;
    auto bytesOfTheFiles = [&] {
      std::vector<std::vector<uint8_t>> out;
      for (const char* name : {"BDMASTER.DAT", "ESTIMATE.DAT", "BIDNAMES.DAT"}) out.push_back(test::readBytes(dir / name));
      return out;
    };
    const auto cutShort = bytesOfTheFiles();
    {
      TestFileSystem fs;
      for (const char* name : {"BDMASTER.DAT", "ESTIMATE.DAT", "BIDNAMES.DAT"}) fs.makeReadOnly(dir / name);
      DataFiles files(dir.path());
      files.EST.useFileSystem(fs);
      files.EST.open();
      EXPECT_EQ(files.errors.code, err::AccessDenied);
      EXPECT_EQ(files.errors.osError, UnfinishedSave) << files.errors.osError;
      EXPECT_EQ(osErrorText(files.errors.osError), "a save cut short must be finished in it, and it cannot be written");
    }
    EXPECT_TRUE(bytesOfTheFiles() == cutShort) << "nothing written";
    EXPECT_EQ(test::readBytes(dir / "KOSTRA.JNL"), journal);
    reopenAndCheckKeys(dir.path(), test::quickFileSystem());
    EXPECT_TRUE(rawContents(dir.path()) == before || rawContents(dir.path()) == after);
    return;
  }
}

// Every write and sync of the history made to fail in turn, one per run of
// the step: the step is refused with the files and the history as they were
// (byte for byte), or it is done and the history holds it once settled.
TEST_F(Steps, AFailingHistoryCallAtAnyPointLeavesTheFilesAndTheHistoryAgreeing) {
  // Without the zeros written ahead, so that the append must grow the file too.
  std::vector<uint8_t> history = test::readBytes(base / History::FileName);
  size_t end = 16;
  while (end + 4 <= history.size() && format::get32(history.data() + end) != 0) end += format::get32(history.data() + end);
  history.resize(end);
  test::writeBytes(base / History::FileName, history);
  std::vector<HistoryEntry> was;
  ASSERT_EQ(History::read(base.path(), was), 0);
  int refused = 0, done = 0;
  for (Call kind : {Call::Write, Call::Sync}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(kind == Call::Write ? "write " : "sync ") + std::to_string(n));
      TestFolder dir;
      test::copyFolder(base, dir);
      TestFileSystem fs;
      bool ok = false;
      {
        DataFiles files(dir.path());
        for (DataFile* f : files.inOpeningOrder()) f->useFileSystem(test::quickFileSystem());
        files.history.useFileSystem(fs);
        fs.failAt(kind, n, EIO);
        theStep(files);
        ok = files.errors.ok();
      }
      if (fs.count(kind) < n) break;  // the step made fewer such calls
      std::vector<HistoryEntry> now;
      if (ok) {
        ++done;
        EXPECT_EQ(rawContents(dir.path()), after);
        DataFiles files(dir.path());
        ASSERT_EQ(files.history.settle(), 0);
        ASSERT_EQ(History::read(dir.path(), now), 0);
        EXPECT_EQ(now.size(), was.size() + 1);
      } else {
        ++refused;
        EXPECT_EQ(rawContents(dir.path()), before);
        EXPECT_EQ(test::readBytes(dir / History::FileName), history) << "the append taken back";
      }
      if (HasFailure()) break;
    }
  }
  EXPECT_GT(refused, 0);
  std::cout << "[ figures  ] " << refused + done << " failing history calls: " << refused << " steps refused, "
            << done << " done; records lost or half-kept: none\n";
}

// The records of the three files as the folder's history says they are: its
// done batches applied in order from no records at all.
std::vector<std::map<uint32_t, std::string>> historyContents(const std::filesystem::path& folder) {
  std::vector<HistoryEntry> entries;
  EXPECT_EQ(History::read(folder, entries), 0);
  std::vector<std::map<uint32_t, std::string>> out(std::size(Files));
  for (const HistoryEntry& e : entries)
    for (const HistoryChange& c : e.changes) {
      const auto file = std::find(std::begin(Files), std::end(Files), c.file);
      if (file == std::end(Files)) continue;
      auto& records = out[static_cast<size_t>(file - std::begin(Files))];
      if (c.kind == HistoryChange::Deleted) records.erase(c.recno);
      else records[c.recno] = std::string(c.after.begin(), c.after.end());
    }
  return out;
}

// A step stopped by a failing call, wherever it fails (the journal's retire
// among them: a write or its sync), and the files then closed: once the next
// open has put the journal back or found it retired and settled the history,
// the history replayed gives the records the files hold.
TEST_F(Steps, AStepStoppedAtAnyPointLeavesTheHistoryAgreeingWithTheFilesOnceReopened) {
  ASSERT_EQ(historyContents(base.path()), before);
  const test::FailingCalls c = test::sweepFailingCalls(
      base, {Call::Write, Call::Sync},
      [&](DataFiles& files) {
        theStep(files);
        return files.errors.ok();
      },
      [&](const std::filesystem::path& folder, test::Ended) {
        reopenAndCheckKeys(folder, test::quickFileSystem());
        {
          DataFiles files(folder);
          ASSERT_EQ(files.history.settle(), 0);
        }
        const auto now = rawContents(folder);
        EXPECT_TRUE(now == before || now == after);
        EXPECT_EQ(historyContents(folder), now) << "the history replayed against the records";
      });
  EXPECT_GT(c.halted, 0);
  std::cout << "[ figures  ] " << c.points << " failing calls: " << c.halted
            << " halts; history and records apart after any: none\n";
}

// ---- a journal is put back only into the files it belongs to

// The bytes of every data file of a folder.
std::map<std::string, std::vector<uint8_t>> dataBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> out;
  DataFiles files(folder);
  for (DataFile* f : files.inOpeningOrder())
    if (std::filesystem::exists(folder / f->fileName())) out[f->fileName()] = test::readBytes(folder / f->fileName());
  return out;
}

// `to` made a copy of `from`, whatever it held.
void copyOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to);
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::vector<uint8_t>(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

class ForeignJournals : public Steps {
 protected:
  // A folder of the fixture's files killed in the middle of the step, with
  // records of it written: its journal.
  std::vector<uint8_t> leftOver(const TestFolder& dir) {
    // The first such kill point, found once: every test's fixture is alike.
    static long from = 1;
    for (long n = from;; ++n) {
      copyOver(today.path(), dir.path());
      bool committed = false;
      if (!killedStep(dir.path(), n, committed)) break;
      const auto j = test::readBytes(dir / "KOSTRA.JNL");
      if (j.size() > 8 && j[0] == 'K' && test::rawRecords(dir / "ESTIMATE.DAT").live != todayRecords[1]) {
        from = n;
        return j;
      }
    }
    ADD_FAILURE() << "no kill left a journal with the step half-written";
    return {};
  }

  // Puts the journal beside the files and opens them as the program does,
  // then a writer makes a step: nothing of the journal is written, it is set
  // aside (bytes and all), the open says so, and the writer works.
  void expectSetAside(const std::filesystem::path& folder, const std::vector<uint8_t>& journal) {
    test::writeBytes(folder / "KOSTRA.JNL", journal);
    const auto bytes = dataBytes(folder);
    const auto records = rawContents(folder);
    std::string saidAside;
    {
      DataFiles files(folder);
      for (DataFile* f : files.inOpeningOrder()) {
        f->open();
        if (files.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
        ASSERT_TRUE(files.errors.ok()) << f->fileName() << ": " << files.errors.text;
        if (!f->journalSetAside().empty()) saidAside = f->journalSetAside();
      }
      EXPECT_EQ(dataBytes(folder), bytes) << "nothing of the journal written";
      Step step({&files.BDM, &files.EST});
      master(files.BDM, 999);
      files.BDM.add();
      step.commit();
      ASSERT_TRUE(files.errors.ok()) << files.errors.text;
    }
    EXPECT_EQ(saidAside, "KOSTRA.JNL.aside");
    EXPECT_FALSE(std::filesystem::exists(folder / "KOSTRA.JNL"));
    EXPECT_EQ(test::readBytes(folder / "KOSTRA.JNL.aside"), journal) << "set aside whole";
    const auto now = rawContents(folder);
    EXPECT_EQ(now[0].size(), records[0].size() + 1) << "the writer's one record added";
    EXPECT_EQ(now[1], records[1]);
    EXPECT_EQ(now[2], records[2]);
  }

  void SetUp() override {
    // Yesterday's files are the fixture's; today's have one change more.
    copyOver(base.path(), today.path());
    DataFiles files(today.path());
    master(files.BDM, 100);
    files.BDM.add();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
    files.closeAll();
    todayRecords = rawContents(today.path());
  }
  TestFolder today;
  std::vector<std::map<uint32_t, std::string>> todayRecords;
};

TEST_F(ForeignJournals, AStepCutShortOverABackupPutBackIsSetAside) {
  TestFolder dir;
  const auto journal = leftOver(dir);
  // Yesterday's backup of the data and key files copied over today's.
  for (const auto& entry : std::filesystem::directory_iterator(base.path()))
    std::filesystem::copy_file(entry.path(), dir / entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  expectSetAside(dir.path(), journal);
  EXPECT_EQ(rawContents(dir.path())[1], before[1]) << "the backup's lines, not today's";
}

TEST_F(ForeignJournals, AnotherFoldersJournalIsSetAside) {
  TestFolder dir, other;
  const auto journal = leftOver(dir);
  // A copy of today's files that went its own way with one change.
  copyOver(today.path(), other.path());
  {
    DataFiles files(other.path());
    line(files.EST, "777", 1);
    files.EST.add();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  }
  expectSetAside(other.path(), journal);
  EXPECT_EQ(rawContents(other.path())[1].size(), todayRecords[1].size() + 1) << "its own line kept";
}

TEST_F(ForeignJournals, AnOldJournalOfTheSameFolderIsSetAside) {
  TestFolder dir;
  const auto journal = leftOver(dir);
  reopenAndCheckKeys(dir.path(), test::quickFileSystem());  // put back as it belongs
  EXPECT_EQ(rawContents(dir.path()), todayRecords);
  {
    DataFiles files(dir.path());
    theStep(files);  // a later step, done
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  }
  expectSetAside(dir.path(), journal);
}

TEST_F(ForeignJournals, JournalsMadeByHandAreSetAside) {
  TestFolder dir;
  const auto genuine = leftOver(dir);
  test::writeBytes(dir / "victim.txt", std::vector<uint8_t>(300, 'v'));
  const std::vector<uint8_t> header = slice(test::readBytes(today / "ESTIMATE.DAT"), 0, 85);
  const std::vector<uint8_t> masterHeader = slice(test::readBytes(today / "BDMASTER.DAT"), 0, 85);
  struct Case {
    const char* name;
    std::vector<uint8_t> journal;
  } cases[] = {
      {"the master file cut to its descriptors", test::handMadeJournal(1, "BDMASTER.DAT", 272, {})},
      {"a file outside the folder", test::handMadeJournal(2, "../victim.txt", 0, {{0, std::vector<uint8_t>(10, 0)}})},
      {"a path in the folder", test::handMadeJournal(2, "data/../ESTIMATE.DAT", 415, {{0, header}})},
      {"a region past the size before", test::handMadeJournal(2, "ESTIMATE.DAT", 415, {{0, header}, {500, {1, 2, 3}}})},
      {"today's header as before, but a size it never had", test::handMadeJournal(2, "ESTIMATE.DAT", 415, {{0, header}})},
      {"a file of the folder that is no data file",
       test::handMadeJournal(1, "NOTES.TXT", 100, {{0, std::vector<uint8_t>(85, 'n')}})},
      {"a size before that cannot hold the records its header counts",
       test::handMadeJournal(1, "BDMASTER.DAT", 272, {{0, masterHeader}})},
  };
  // A genuine journal with its sizes altered and sealed again.
  std::vector<uint8_t> resized = genuine;
  resized.resize(resized.size() - 4);
  const size_t firstPart = 16 + (resized[10] | resized[11] << 8);
  format::put64(resized.data() + firstPart + 1 + resized[firstPart], 272);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    copyOver(today.path(), dir / "data");
    test::writeBytes(dir / "data" / "NOTES.TXT", std::vector<uint8_t>(300, 'n'));
    expectSetAside(dir / "data", c.journal);
    EXPECT_EQ(test::readBytes(dir / "victim.txt"), std::vector<uint8_t>(300, 'v'));
    EXPECT_EQ(test::readBytes(dir / "data" / "NOTES.TXT"), std::vector<uint8_t>(300, 'n'));
  }
  SCOPED_TRACE("a genuine journal resized");
  copyOver(today.path(), dir / "data");
  expectSetAside(dir / "data", test::sealedJournal(resized));
}

// Found by a step over a file its journal does not name, before the step
// writes a journal of its own: set aside too, the files it names untouched.
TEST_F(ForeignJournals, AStepOverOtherFilesSetsAsideAJournalOfOtherFiles) {
  TestFolder dir, other;
  const auto journal = leftOver(dir);
  copyOver(base.path(), other.path());
  test::writeBytes(other / "KOSTRA.JNL", journal);
  const auto bytes = dataBytes(other.path());
  {
    DataFiles files(other.path());
    Step step({&files.CUS});
    files.CUS.clear();
    files.CUS.CUSTNO = "NEW";
    files.CUS.add();
    step.commit();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  }
  EXPECT_EQ(test::readBytes(other / "KOSTRA.JNL.aside"), journal);
  auto now = dataBytes(other.path());
  EXPECT_EQ(test::rawRecords(other / "CUSTMRS.DAT").live.size(), 1u);
  now.erase("CUSTMRS.DAT");
  auto was = bytes;
  was.erase("CUSTMRS.DAT");
  EXPECT_EQ(now, was);
}

// A journal of the first layout, from before the state after a step was
// named: still put back into files that hold exactly its header before.
TEST_F(ForeignJournals, AJournalOfTheFirstLayoutIsPutBackIntoItsStateBefore) {
  const std::vector<uint8_t> master = test::readBytes(today / "BDMASTER.DAT");
  std::vector<uint8_t> slot = slice(master, 272, 52);
  slot[5] = 'Q';  // the number of record 1, as the journal says it was
  test::writeBytes(today / "KOSTRA.JNL",
                   test::handMadeJournal(1, "BDMASTER.DAT", master.size(), {{0, slice(master, 0, 85)}, {272, slot}}));
  DataFiles files(today.path());
  files.BDM.open();
  EXPECT_TRUE(files.BDM.journalSetAside().empty());
  files.closeAll();
  std::vector<uint8_t> expected = master;
  std::copy(slot.begin(), slot.end(), expected.begin() + 272);
  EXPECT_EQ(test::readBytes(today / "BDMASTER.DAT"), expected);
  EXPECT_FALSE(std::filesystem::exists(today / "KOSTRA.JNL"));
}

// A journal that fails its length or checksum may be the one of a step cut
// short: it is set aside whole, never written over by the next step.
TEST_F(ForeignJournals, ADamagedJournalIsSetAsideNotPutBackNorWrittenOver) {
  TestFolder dir;
  std::vector<uint8_t> journal = leftOver(dir);
  std::vector<uint8_t> shorter(journal.begin(), journal.end() - 1);
  journal[journal.size() - 10] ^= 0x5A;
  copyOver(today.path(), dir.path());
  expectSetAside(dir.path(), journal);
  SCOPED_TRACE("cut short by a byte");
  copyOver(today.path(), dir.path());
  expectSetAside(dir.path(), shorter);
}

// A journal's name that is another name of a data file: the next step's
// journal goes to a name of its own, the data file is not written.
TEST_F(ForeignJournals, AJournalNameLinkedToADataFileLeavesTheDataFileAlone) {
  const std::filesystem::path company = today / "CODATA.DAT";
  {
    DataFiles files(today.path());
    for (DataFile* f : files.inOpeningOrder()) f->open();
  }
  ASSERT_TRUE(std::filesystem::exists(company));
  const std::vector<uint8_t> bytes = test::readBytes(company);
  std::filesystem::create_hard_link(company, today / "KOSTRA.JNL");
  {
    DataFiles files(today.path());
    Step step({&files.BDM, &files.EST});
    master(files.BDM, 998);
    files.BDM.add();
    step.commit();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  }
  EXPECT_EQ(test::readBytes(company), bytes);
  EXPECT_EQ(rawContents(today.path())[0].size(), todayRecords[0].size() + 1);
}

}  // namespace
}  // namespace kostra
