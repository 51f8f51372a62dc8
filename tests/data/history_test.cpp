// The history: a change is in the data files and in KOSTRA.HIS or in
// neither, whatever moment a kill comes at, and replaying the history into
// an empty folder gives the same records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "data/file_format.h"
#include "data/history.h"
#include "data/records.h"
#include "data/step.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFolder;

void createFiles(const std::filesystem::path& folder) {
  DataFiles files(folder);
  for (DataFile* f : files.inOpeningOrder()) {
    f->create();
    ASSERT_TRUE(files.errors.ok()) << f->fileName() << ": " << files.errors.text;
  }
}

void randomLine(EstimateFile& e, std::mt19937& rng) {
  e.clear();
  e.ESTNO = std::to_string(rng() % 4 + 1);
  e.ESTITM = std::to_string(rng() % 30);
  e.ESTORD = static_cast<int>(rng() % 5);
  e.ESTQTY = static_cast<double>(rng() % 1000) / 8;
}

// One write, or one step of several, of a random kind; true when it was made.
bool randomWrite(DataFiles& f, std::mt19937& rng) {
  const uint32_t top = f.EST.records() + 3;
  auto anyRecord = [&] { return static_cast<uint32_t>(rng() % top + 1); };
  switch (rng() % 6) {
    case 0:
    case 1:
      randomLine(f.EST, rng);
      f.EST.add();
      return f.errors.ok();
    case 2:
      f.EST.get(anyRecord());
      if (!f.errors.ok()) return false;
      f.EST.ESTQTY = static_cast<double>(rng() % 1000);
      f.EST.ESTDESCR = "changed " + std::to_string(rng() % 100);
      f.EST.put();
      return f.errors.ok();
    case 3:
      f.EST.get(anyRecord());
      if (!f.errors.ok()) return false;
      f.EST.remove();
      return f.errors.ok();
    default: {
      // A names record and two lines in one step, as a copy writes them.
      Step step({&f.BNM, &f.EST});
      f.BNM.clear();
      f.BNM.NAMNO = std::to_string(rng() % 1000);
      f.BNM.NAMDSC = "job";
      f.BNM.add();
      for (int i = 0; i < 2 && f.errors.ok(); ++i) {
        randomLine(f.EST, rng);
        f.EST.add();
      }
      if (!f.errors.ok()) return false;
      step.commit();
      return f.errors.ok();
    }
  }
}

std::vector<HistoryEntry> settledHistory(DataFiles& files, const std::filesystem::path& folder) {
  EXPECT_EQ(files.history.settle(), 0);
  std::vector<HistoryEntry> entries;
  EXPECT_EQ(History::read(folder, entries), 0);
  return entries;
}

// The history applied to empty files through the data layer, without a history of its own.
void replay(const std::vector<HistoryEntry>& entries, const std::filesystem::path& folder) {
  createFiles(folder);
  DataFiles files(folder);
  files.history.setEnabled(false);
  for (const HistoryEntry& e : entries)
    for (const HistoryChange& c : e.changes) {
      DataFile& f = *files.named(c.file);
      if (c.kind != HistoryChange::Added) {
        f.get(c.recno);
        ASSERT_TRUE(files.errors.ok()) << c.file << " " << c.recno;
      }
      if (c.kind == HistoryChange::Deleted) {
        f.remove();
      } else {
        std::memcpy(f.record(), c.after.data(), c.after.size());
        if (c.kind == HistoryChange::Added) f.add();
        else f.put();
        EXPECT_EQ(f.pointer(), c.recno) << c.file;
      }
      ASSERT_TRUE(files.errors.ok()) << files.errors.text;
    }
}

// Every record of the five files, by file name and record number, and how
// many each file holds.
struct Records {
  // What stored() says of each record not free (1 in use, or an error), with its bytes.
  std::map<std::string, std::map<uint32_t, std::pair<int, std::vector<uint8_t>>>> stored;
  std::map<std::string, uint32_t> counts;
  bool operator==(const Records&) const = default;
};

Records recordsOf(DataFiles& files) {
  Records r;
  for (DataFile* f : files.inOpeningOrder()) {
    std::vector<uint8_t> bytes;
    for (uint32_t n = 1; n <= 400; ++n)
      if (const int inUse = f->stored(n, bytes)) r.stored[f->fileName()][n] = {inUse, inUse == 1 ? bytes : std::vector<uint8_t>{}};
    r.counts[f->fileName()] = f->records();
  }
  return r;
}

void expectSameRecords(Records a, Records b) {
  for (const auto& [name, count] : a.counts) EXPECT_TRUE(a.stored[name] == b.stored[name]) << name << " differs";
  EXPECT_EQ(a.counts, b.counts);
}

void expectSameRecords(DataFiles& a, DataFiles& b) { expectSameRecords(recordsOf(a), recordsOf(b)); }

TEST(History, KillsAtRandomMomentsLeaveTheHistoryAndTheFilesAgreeing) {
  TestFolder dir;
  createFiles(dir.path());
  size_t batches = 0;
  std::mt19937 timing(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      DataFiles files(dir.path());
      std::mt19937 rng(static_cast<unsigned>(round));
      for (int i = 0; i < 5000; ++i) {
        if (!randomWrite(files, rng)) continue;
        char done = 1;
        if (write(pipeFds[1], &done, 1) != 1) _exit(2);
      }
      _exit(0);
    }
    close(pipeFds[1]);
    // A few writes in, then a kill at a moment of no particular write.
    size_t completed = 0;
    char c;
    for (size_t want = timing() % 4; completed < want && read(pipeFds[0], &c, 1) == 1;) ++completed;
    usleep(static_cast<useconds_t>(timing() % 20000));
    kill(child, SIGKILL);
    while (read(pipeFds[0], &c, 1) == 1) ++completed;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);

    // Every write that returned is kept once; the one under way at most once.
    DataFiles files(dir.path());
    const size_t now = settledHistory(files, dir.path()).size();
    EXPECT_GE(now, batches + completed);
    EXPECT_LE(now, batches + completed + 1);
    batches = now;
  }
  ASSERT_GT(batches, 60u);

  DataFiles files(dir.path());
  TestFolder again;
  replay(settledHistory(files, dir.path()), again.path());
  DataFiles replayed(again.path());
  expectSameRecords(files, replayed);
}

TEST(History, ABatchLeftWrittenIsSettledByTheFilesAndOneCutShortIsCutOff) {
  TestFolder dir;
  HistoryChange line{"ESTIMATE.DAT", 3, HistoryChange::Changed, std::vector<uint8_t>(58, 'a'),
                     std::vector<uint8_t>(58, 'b')};
  struct Case {
    const char* name;
    int inUse;
    char holds;
    size_t kept;
  } cases[] = {{"the write was made", 1, 'b', 1}, {"the write was not made", 1, 'a', 0}, {"cannot tell", -1, 'b', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / History::FileName);
    {
      History h(dir.path());
      h.setEnabled(true);
      h.hold(line);
      ASSERT_EQ(h.writeHeld(), 0);
      // Killed here: the batch is never ended.
    }
    History next(dir.path());
    next.setStoredRecord([&](const std::string& file, uint32_t recno, std::vector<uint8_t>& out) {
      EXPECT_EQ(file, "ESTIMATE.DAT");
      EXPECT_EQ(recno, 3u);
      out.assign(58, static_cast<uint8_t>(c.holds));
      return c.inUse;
    });
    EXPECT_EQ(next.settle(), c.inUse < 0 ? EIO : 0);
    std::vector<HistoryEntry> entries;
    EXPECT_EQ(History::read(dir.path(), entries), 0);
    EXPECT_EQ(entries.size(), c.kept);
  }

  // A batch whose appending was cut short by a kill: passed over by the
  // reader, cut off by the next writer.
  test::writeBytes(dir / History::FileName,
                   {'K', 'O', 'S', 'T', 'R', 'A', 'H', 'I', 1, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 0, 1, 2, 3});
  std::vector<HistoryEntry> entries;
  EXPECT_EQ(History::read(dir.path(), entries), 0);
  EXPECT_TRUE(entries.empty());
  History h(dir.path());
  EXPECT_EQ(h.settle(), 0);
  EXPECT_EQ(History::sizeOf(dir.path()), 16u);
}

// A batch damaged with whole batches after it is not the tail a kill
// leaves: the next writer cuts nothing off, keeps no change and makes none,
// and says so, until the history is dealt with.
TEST(History, ADamagedBatchInTheMiddleIsNeverCutOffWithThoseAfterIt) {
  TestFolder dir;
  createFiles(dir.path());
  {
    DataFiles files(dir.path());
    for (const char* number : {"1", "2", "3"}) {
      files.EST.clear();
      files.EST.ESTNO = number;
      files.EST.add();
      ASSERT_TRUE(files.errors.ok()) << files.errors.text;
    }
  }
  std::vector<uint8_t> his = test::readBytes(dir / History::FileName);
  const size_t second = 16 + (his[16] | his[17] << 8 | his[18] << 16 | static_cast<size_t>(his[19]) << 24);
  his[second + 30] ^= 0xFF;
  test::writeBytes(dir / History::FileName, his);
  const std::vector<uint8_t> est = test::readBytes(dir / "ESTIMATE.DAT");

  DataFiles files(dir.path());
  files.EST.clear();
  files.EST.ESTNO = "4";
  files.EST.add();
  EXPECT_EQ(files.errors.code, err::HistoryDamaged) << files.errors.text;
  EXPECT_EQ(files.errors.text, "HISTORY KOSTRA.HIS DAMAGED: NOT SAVED") << "the history named, not the data file";
  {
    Step step({&files.EST});
    files.EST.clear();
    files.EST.ESTNO = "5";
    files.EST.add();
    step.commit();
    EXPECT_EQ(files.errors.code, err::HistoryDamaged) << files.errors.text;
  }
  files.closeAll();
  EXPECT_EQ(test::readBytes(dir / History::FileName), his) << "nothing cut off";
  EXPECT_EQ(test::readBytes(dir / "ESTIMATE.DAT"), est) << "the record not written either";
}

TEST(History, ChangesThatWriteNothingOrAreRefusedAreNotKept) {
  TestFolder dir;
  createFiles(dir.path());
  DataFiles files(dir.path());
  files.EST.clear();
  files.EST.ESTNO = "1";
  files.EST.add();
  files.EST.add();  // a duplicate key: refused
  EXPECT_EQ(files.errors.code, err::DuplicateKey);
  files.EST.get(1u);
  files.EST.put();  // the same bytes again
  {
    Step step({&files.EST});
    files.EST.clear();
    files.EST.ESTNO = "2";
    files.EST.add();
  }  // not committed
  const std::vector<HistoryEntry> entries = settledHistory(files, dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].changes.size(), 1u);
  EXPECT_EQ(entries[0].changes[0].kind, HistoryChange::Added);
  EXPECT_EQ(entries[0].user, History::currentUser());
}

TEST(History, AHistoryThatCannotBeWrittenRefusesTheWriteAndTheSettingTurnsItOff) {
  TestFolder dir;
  createFiles(dir.path());
  std::filesystem::create_directory(dir / History::FileName);  // no file of ours
  {
    DataFiles files(dir.path());
    files.EST.clear();
    files.EST.ESTNO = "1";
    files.EST.add();
    EXPECT_FALSE(files.errors.ok());
    EXPECT_EQ(files.EST.records(), 0u);
  }
  std::filesystem::remove(dir / History::FileName);
  setenv(History::SettingVariable, "off", 1);
  {
    DataFiles files(dir.path());
    files.EST.clear();
    files.EST.ESTNO = "1";
    files.EST.add();
    EXPECT_TRUE(files.errors.ok()) << files.errors.text;
  }
  unsetenv(History::SettingVariable);
  EXPECT_FALSE(std::filesystem::exists(dir / History::FileName));
}

// The records of a reader's copy, for settling a view.
History::StoredRecord storedIn(DataFiles& files) {
  return [&files](const std::string& name, uint32_t recno, std::vector<uint8_t>& out) {
    DataFile* f = files.named(name);
    return f ? f->stored(recno, out) : -1;
  };
}

TEST(HistoryView, TakesWhatWasEndedAfterItsFirstPartAndSettlesAKilledBatchInMemoryOnly) {
  const HistoryChange line{"ESTIMATE.DAT", 3, HistoryChange::Changed, std::vector<uint8_t>(58, 'a'),
                           std::vector<uint8_t>(58, 'b')};
  struct Case {
    const char* name;
    int ending;  // 1 ended done, 0 ended void, -1 never ended (killed)
    char holds;  // what the record holds in the reader's copy
    size_t kept;
  } cases[] = {{"ended done", 1, 'b', 2},
               {"ended void", 0, 'b', 1},
               {"killed after its write", -1, 'b', 2},
               {"killed before its write", -1, 'a', 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    const std::filesystem::path his = dir / History::FileName;
    auto stored = [&](const std::string&, uint32_t, std::vector<uint8_t>& out) {
      out.assign(58, static_cast<uint8_t>(c.holds));
      return 1;
    };
    {
      History first(dir.path());
      first.setEnabled(true);
      first.hold(line);
      ASSERT_EQ(first.writeHeld(), 0);
      first.endHeld(true);
    }
    uint64_t oneBatch = 0;
    {
      HistoryView whole(dir.path(), true);
      whole.readRest();
      oneBatch = whole.restBytes();
    }
    {
      // The second batch is appended and still under way when the view's first part reads.
      History writer(dir.path());
      writer.setEnabled(true);
      writer.hold(line);
      ASSERT_EQ(writer.writeHeld(), 0);
      HistoryView view(dir.path(), true);
      view.readEnded();
      if (c.ending >= 0) writer.endHeld(c.ending == 1);
      const std::vector<uint8_t> bytes = test::readBytes(his);
      view.readRest();
      view.settle(stored);
      EXPECT_EQ(view.error(), 0);
      EXPECT_EQ(view.entries().size(), c.kept);
      // The first part reads the ended batch, the moment only the new one,
      // unless it ended void: then it is taken out again.
      EXPECT_EQ(view.restBytes(), c.ending == 0 ? 0 : oneBatch);
      EXPECT_EQ(test::readBytes(his), bytes) << "a reader writes nothing";
    }
    // The next writer settles the file as the view did.
    History next(dir.path());
    next.setStoredRecord(stored);
    ASSERT_EQ(next.settle(), 0);
    std::vector<HistoryEntry> settled;
    ASSERT_EQ(History::read(dir.path(), settled), 0);
    EXPECT_EQ(settled.size(), c.kept);
  }
}

TEST(HistoryView, BesideAWriterItAndTheCopyOfTheFilesAreOneMoment) {
  TestFolder dir;
  createFiles(dir.path());
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    DataFiles f(dir.path());
    f.history.setEnabled(true);
    std::mt19937 rng(11);
    while (!stop && writes < 400) {
      if (randomWrite(f, rng)) ++writes;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    f.closeAll();
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Join() {
      stop = true;
      t.join();
    }
  } join{stop, writer};

  // Each view, replayed into empty files, gives the records of the copy taken with it.
  int views = 0, whileWriting = 0;
  uint64_t restBytes = 0, historyBytes = 0;
  for (bool writing = true; writing && !::testing::Test::HasFailure(); ++views) {
    writing = writes < 400;
    const int before = writes;
    DataFiles r(dir.path());
    HistoryView view(dir.path(), true);
    view.readEnded();
    r.copy.alsoAtTheMoment([&] { view.readRest(); });
    ASSERT_EQ(r.readFromCopy(dir.path()), 0);
    for (DataFile* f : r.inOpeningOrder()) {
      f->open();
      if (r.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
      ASSERT_TRUE(r.errors.ok()) << f->fileName() << ": " << r.errors.text;
    }
    view.settle(storedIn(r));
    ASSERT_EQ(view.error(), 0);
    // The view holds the writer back while it is read: only so long.
    const Records seen = recordsOf(r);
    r.closeAll();
    r.copy.release();
    TestFolder again;
    replay(view.entries(), again.path());
    DataFiles replayed(again.path());
    expectSameRecords(seen, recordsOf(replayed));
    if (writes != before) ++whileWriting;
    restBytes += view.restBytes();
    historyBytes = History::sizeOf(dir.path());
  }
  EXPECT_GT(whileWriting, 2) << "the views did not run beside the writes";
  std::cout << "[ figures  ] " << views << " views (" << whileWriting << " beside writes) over " << writes
            << " writes; at the moment each read " << restBytes / static_cast<uint64_t>(views)
            << " bytes of the history on average, of " << historyBytes << " at the end\n";

  // With no writer, all of it is read before the moment.
  HistoryView quiet(dir.path(), true);
  quiet.readEnded();
  quiet.readRest();
  EXPECT_EQ(quiet.restBytes(), 0u);
  EXPECT_FALSE(quiet.entries().empty());
}


// ---- damage is never cut off, written over or hidden

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Where each batch of a history's bytes begins.
std::vector<size_t> batchStarts(const std::vector<uint8_t>& his) {
  std::vector<size_t> out;
  for (size_t at = 16; at + 4 <= his.size() && le32(his, at) != 0; at += le32(his, at)) out.push_back(at);
  return out;
}

uint32_t fnvOf(const std::vector<uint8_t>& b, size_t from, size_t n) {
  uint32_t v = 2166136261u;
  for (size_t i = from; i < from + n; ++i) v = (v ^ b[i]) * 16777619u;
  return v;
}

// A folder whose history holds ten batches, one line added in each.
void tenAdds(const std::filesystem::path& folder) {
  createFiles(folder);
  DataFiles files(folder);
  for (int i = 1; i <= 10; ++i) {
    files.EST.clear();
    files.EST.ESTNO = std::to_string(i);
    files.EST.add();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  }
}

TEST(History, DamageToALengthOrAStateStopsReadersAndWritersAndNothingIsCut) {
  struct Case {
    const char* name;
    size_t batch;  // 0-based
    std::function<void(std::vector<uint8_t>&, size_t)> damage;
  } cases[] = {
      {"the length of batch 2 zeroed", 1, [](std::vector<uint8_t>& h, size_t at) { std::fill_n(h.begin() + at, 4, 0); }},
      {"the length of batch 2 one more", 1, [](std::vector<uint8_t>& h, size_t at) { ++h[at]; }},
      {"batch 2 set to void", 1, [](std::vector<uint8_t>& h, size_t at) { h[at + 4] = 2; }},
      {"batch 2 set to written", 1, [](std::vector<uint8_t>& h, size_t at) { h[at + 4] = 0; }},
      {"the last batch set to void", 9, [](std::vector<uint8_t>& h, size_t at) { h[at + 4] = 2; }},
      {"the last batch set to written", 9, [](std::vector<uint8_t>& h, size_t at) { h[at + 4] = 0; }},
      {"a byte of the last batch", 9, [](std::vector<uint8_t>& h, size_t at) { h[at + 20] ^= 0x10; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    tenAdds(dir.path());
    std::vector<uint8_t> his = test::readBytes(dir / History::FileName);
    const std::vector<size_t> starts = batchStarts(his);
    ASSERT_EQ(starts.size(), 10u);
    c.damage(his, starts[c.batch]);
    test::writeBytes(dir / History::FileName, his);
    const std::vector<uint8_t> est = test::readBytes(dir / "ESTIMATE.DAT");

    std::vector<HistoryEntry> entries;
    EXPECT_EQ(History::read(dir.path(), entries), EILSEQ);
    EXPECT_EQ(entries.size(), c.batch) << "read up to the damage, not past it";
    {
      DataFiles files(dir.path());
      files.EST.clear();
      files.EST.ESTNO = "11";
      files.EST.add();
      EXPECT_FALSE(files.errors.ok()) << "the save is refused";
    }
    EXPECT_EQ(test::readBytes(dir / History::FileName), his) << "nothing cut off or written over";
    EXPECT_EQ(test::readBytes(dir / "ESTIMATE.DAT"), est);
  }
}

// A kill between the state of the last batch and its checksum: the batch is
// still "written", and the next writer settles it by the files.
TEST(History, ALastStateWrittenWithoutItsChecksumIsSettledByTheFiles) {
  TestFolder dir;
  tenAdds(dir.path());
  std::vector<uint8_t> his = test::readBytes(dir / History::FileName);
  const size_t last = batchStarts(his).back(), length = le32(his, last);
  his[last + 4] = 0;
  format::put32(his.data() + last + length - 4, fnvOf(his, last, length - 4));  // the checksum of "written"
  his[last + 4] = 1;  // "done", its checksum never written
  test::writeBytes(dir / History::FileName, his);
  std::vector<HistoryEntry> entries;
  EXPECT_EQ(History::read(dir.path(), entries), 0);
  EXPECT_EQ(entries.size(), 9u) << "not settled by a reader";
  DataFiles files(dir.path());
  EXPECT_EQ(settledHistory(files, dir.path()).size(), 10u) << "the line is in the file: done";
}

// A history written before the state was covered by the checksum: read as it
// is, written anew in the present layout by the next writer, every batch kept.
TEST(History, AHistoryOfTheFirstLayoutIsReadThenWrittenAnewByTheNextWriter) {
  TestFolder dir;
  tenAdds(dir.path());
  std::vector<uint8_t> his = test::readBytes(dir / History::FileName);
  const std::vector<size_t> starts = batchStarts(his);
  his[8] = 1;
  for (size_t at : starts) {
    const size_t length = le32(his, at);
    const uint8_t state = his[at + 4];
    his[at + 4] = 0;
    format::put32(his.data() + at + length - 4, fnvOf(his, at, length - 4));
    his[at + 4] = state;
  }
  test::writeBytes(dir / History::FileName, his);
  std::vector<HistoryEntry> entries;
  EXPECT_EQ(History::read(dir.path(), entries), 0);
  EXPECT_EQ(entries.size(), 10u);
  {
    DataFiles files(dir.path());
    files.EST.clear();
    files.EST.ESTNO = "11";
    files.EST.add();
    ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  }
  const std::vector<uint8_t> now = test::readBytes(dir / History::FileName);
  EXPECT_EQ(now[8], 2) << "the present layout";
  EXPECT_FALSE(std::filesystem::exists(dir / "KOSTRA.HIS.new"));
  ASSERT_EQ(batchStarts(now).size(), 11u);
  for (size_t at : starts) {
    const size_t length = le32(his, at);
    EXPECT_TRUE(std::equal(his.begin() + at, his.begin() + at + length - 4, now.begin() + at)) << "batch at " << at;
    EXPECT_EQ(le32(now, at + length - 4), fnvOf(now, at, length - 4)) << "its checksum covers its state";
  }
  EXPECT_EQ(History::read(dir.path(), entries), 0);
  EXPECT_EQ(entries.size(), 11u);

  // One of the first layout that is damaged is left as it is, and refused.
  his[starts[1] + 30] ^= 0xFF;
  test::writeBytes(dir / History::FileName, his);
  DataFiles files(dir.path());
  files.EST.clear();
  files.EST.ESTNO = "12";
  files.EST.add();
  EXPECT_FALSE(files.errors.ok());
  files.closeAll();
  EXPECT_EQ(test::readBytes(dir / History::FileName), his);
}

// An append the file system refuses half-way (the file may grow no further):
// the history is taken back to its bytes before, and the save is refused.
TEST(History, AFailedAppendIsTakenBack) {
  TestFolder dir;
  tenAdds(dir.path());
  // The zeros ahead used up, so that the next append must grow the file.
  std::vector<uint8_t> his = test::readBytes(dir / History::FileName);
  his.resize(batchStarts(his).back() + le32(his, batchStarts(his).back()));
  test::writeBytes(dir / History::FileName, his);
  const std::vector<uint8_t> est = test::readBytes(dir / "ESTIMATE.DAT");
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{his.size() + 40, his.size() + 40};
    setrlimit(RLIMIT_FSIZE, &limit);
    DataFiles files(dir.path());
    files.EST.clear();
    files.EST.ESTNO = "11";
    files.EST.add();
    _exit(files.errors.ok() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save refused";
  EXPECT_EQ(test::readBytes(dir / History::FileName), his) << "the history as it was";
  EXPECT_EQ(test::readBytes(dir / "ESTIMATE.DAT"), est);
}

// A bulk run keeps its history a batch at a time as it goes, never the whole
// run held until its end, and every change of it is there, once, in order.
TEST(History, ABulkRunIsKeptABatchAtATimeWithEveryChange) {
  TestFolder dir;
  createFiles(dir.path());
  constexpr int Added = 20000;
  {
    DataFiles f(dir.path());
    f.history.setEnabled(true);
    f.CUS.open();
    f.CUS.setBulk(true);
    for (int i = 0; i < Added; ++i) {
      f.CUS.clear();
      f.CUS.CUSTNO = "C" + std::to_string(i);
      f.CUS.add();
      ASSERT_TRUE(f.errors.ok()) << f.errors.text;
    }
    f.CUS.setBulk(false);
    f.closeAll();
  }
  std::vector<HistoryEntry> entries;
  ASSERT_EQ(History::read(dir.path(), entries), 0);
  EXPECT_GT(entries.size(), 1u) << "the run was held whole";
  DataFiles files(dir.path());
  std::vector<uint8_t> stored;
  uint32_t next = 1;
  for (const HistoryEntry& e : entries)
    for (const HistoryChange& c : e.changes) {
      ASSERT_EQ(c.kind, HistoryChange::Added);
      ASSERT_EQ(c.recno, next++);
      ASSERT_EQ(files.CUS.stored(c.recno, stored), 1);
      ASSERT_EQ(c.after, stored) << "record " << c.recno;
    }
  EXPECT_EQ(next, static_cast<uint32_t>(Added + 1));
}

}  // namespace
}  // namespace kostra
