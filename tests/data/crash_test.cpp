// Crash points: a child process changes records and is killed just before
// its n-th file call, for every n; the files are then reopened and must hold
// exactly what the child had completed (the change under way either done or
// not), with keys that agree with the records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/records.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFileSystem;
using test::TestFolder;
using Contents = std::map<uint32_t, std::vector<uint8_t>>;

// Only fills the record buffer; the caller stores it. The quantity follows from the order, so
// order 2 gives 3.0.
void line(EstimateFile& e, const std::string& no, int order, const std::string& master) {
  e.clear();
  e.ESTNO = no;
  e.ESTORD = order;
  e.ESTMAST = master;
  e.ESTQTY = order * 1.5;
}

// Adds at the end and into deleted records, changes with and without key
// changes, deletes.
const std::vector<std::function<void(EstimateFile&)>> script = {
    [](EstimateFile& e) { line(e, "2", 1, "P"), e.add(); },
    [](EstimateFile& e) { line(e, "2", 2, "Q"), e.add(); },
    [](EstimateFile& e) { e.get(2u), e.remove(); },
    [](EstimateFile& e) { line(e, "3", 1, "R"), e.add(); },
    [](EstimateFile& e) { e.get(1u), e.ESTMAST = "CHANGED", e.ESTORD = 7, e.put(); },
    [](EstimateFile& e) { e.get(4u), e.ESTQTY = 99, e.put(); },
    [](EstimateFile& e) { e.get(5u), e.remove(); },
    [](EstimateFile& e) { e.get(3u), e.remove(); },
    [](EstimateFile& e) { line(e, "4", 1, "S"), e.add(); },
    [](EstimateFile& e) { line(e, "4", 2, "T"), e.add(); },
    [](EstimateFile& e) { line(e, "4", 3, "U"), e.add(); },
    [](EstimateFile& e) { e.get(6u), e.ESTNO = "0", e.put(); },
};

// Every record, and a check that each key's order agrees with them.
Contents contents(EstimateFile& e) {
  Contents out;
  // Numbers that cannot be read, such as deleted records, stay out of the map. Three starting
  // lines and six additions make at most nine records, well under fifty.
  for (uint32_t n = 1; n <= 50; ++n) {
    e.get(n);
    if (e.errors().ok()) out[n] = std::vector<uint8_t>(e.record(), e.record() + e.recordLength());
  }
  // Pairs sort by key value and then by record number, so records with equal key values are
  // expected in record order.
  for (Key* k : e.keys()) {
    std::vector<std::pair<std::string, uint32_t>> want, seen;
    for (auto& [n, bytes] : out) want.push_back({k->valueOf(bytes.data()), n});
    std::sort(want.begin(), want.end());
    e.set(*k);
    // Reads at most one entry more than expected, so a key that loops or holds a surplus entry
    // ends the loop and fails the comparison.
    while (!e.eof() && seen.size() <= want.size()) {
      e.next();
      seen.push_back({k->valueOf(e.record()), e.pointer()});
    }
    EXPECT_EQ(seen, want) << k->name();
  }
  return out;
}

// The starting files are made once per test in base; each run works on its own copy, so one kill
// cannot affect the next run.
class CrashPoints : public ::testing::Test {
 protected:
  // Three lines to start from.
  CrashPoints() {
    DataFiles files(base.path());
    files.EST.create();
    for (int i = 1; i <= 3; ++i) {
      line(files.EST, "1", i, "M");
      files.EST.add();
    }
  }
  void copyBase(const TestFolder& to) {
    for (auto& entry : std::filesystem::directory_iterator(base.path()))
      std::filesystem::copy_file(entry.path(), to / entry.path().filename().string());
  }
  TestFolder base;
};

TEST_F(CrashPoints, EveryCompletedChangeSurvivesAKill) {
  // What the files hold after each step of the script, from an undisturbed run.
  std::vector<Contents> expected;
  {
    TestFolder dir;
    copyBase(dir);
    DataFiles files(dir.path());
    // expected[0] is the starting state and expected[k] the state after k steps, so the twelve
    // steps give thirteen entries.
    expected.push_back(contents(files.EST));
    for (auto& step : script) {
      step(files.EST);
      ASSERT_TRUE(files.errors.ok()) << files.errors.text;
      expected.push_back(contents(files.EST));
    }
  }

  int rebuilt = 0, points = 0, journaled = 0;
  // Has no upper limit: n grows until the child finishes before its n-th call comes. That
  // undisturbed run is checked like the others before the loop ends.
  for (long n = 1;; ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n));
    TestFolder dir;
    copyBase(dir);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      TestFileSystem fs;
      fs.skipSyncs(true);  // a killed process loses nothing the system has
      DataFiles files(dir.path());
      files.EST.useFileSystem(fs);
      files.EST.open();
      fs.beforeCall(n, [] { raise(SIGKILL); });
      for (auto& step : script) {
        step(files.EST);
        char done = 1;
        // The byte goes out only after the step has returned, so a step cut short is not counted.
        // An error exits with 2, which the parent's status check refuses.
        if (!files.errors.ok() || write(pipeFds[1], &done, 1) != 1) _exit(2);
      }
      files.closeAll();
      // _exit skips the exit handlers and static destructors that fork copied from the test
      // program.
      _exit(files.errors.ok() ? 0 : 3);
    }
    // read returns 0 only when every write end is closed; with the parent's copy open the loop
    // below would not end.
    close(pipeFds[1]);
    size_t completed = 0;
    char c;
    while (read(pipeFds[0], &c, 1) == 1) ++completed;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child status " << status;

    std::error_code ec;
    // For a missing journal file_size sets ec and returns a huge number, so the size alone would
    // count it.
    if (std::filesystem::file_size(dir / "ESTIMATE.JNL", ec) > 0 && !ec) ++journaled;
    TestFileSystem quick;
    quick.skipSyncs(true);
    DataFiles files(dir.path());
    files.EST.useFileSystem(quick);
    files.EST.open();
    ASSERT_TRUE(files.errors.ok() || files.errors.code == err::KeyFileMustBeRebuilt) << files.errors.text;
    if (!files.errors.ok()) {
      ++rebuilt;
      files.EST.rebuildKeys();
      ASSERT_TRUE(files.errors.ok());
    }
    Contents now = contents(files.EST);
    // With three bytes received the files must equal expected[3], or expected[4] if step four had
    // taken effect before the kill. After a full run there is no next entry, hence the size check.
    bool asCompleted = now == expected[completed];
    bool nextDone = completed + 1 < expected.size() && now == expected[completed + 1];
    EXPECT_TRUE(asCompleted || nextDone) << completed << " steps completed";
    // The file goes on working: the deleted-record chain and counts are sound.
    line(files.EST, "9", 9, "AFTER");
    files.EST.add();
    EXPECT_TRUE(files.errors.ok()) << files.errors.text;
    EXPECT_EQ(files.EST.records(), now.size() + 1);
    ++points;
    if (!killed) break;
  }
  EXPECT_GT(points, 80) << "kill points";
  EXPECT_GT(rebuilt, 0) << "some kills leave keys to rebuild";
  EXPECT_GT(journaled, 0) << "some kills leave old bytes in the journal";
}

TEST_F(CrashPoints, AKilledCreateOrRebuildLeavesNothingHalfMade) {
  for (bool rebuild : {false, true}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(rebuild ? "rebuild" : "create") + ", killed before call " + std::to_string(n));
      TestFolder dir;
      if (rebuild) {
        copyBase(dir);
        std::filesystem::remove(dir / "ESTIMATE.K02");
      }
      pid_t child = fork();
      if (child == 0) {
        TestFileSystem fs;
        fs.skipSyncs(true);
        DataFiles files(dir.path());
        files.EST.useFileSystem(fs);
        // Set before the first operation, so the kill can fall on any file call of the create or
        // rebuild.
        fs.beforeCall(n, [] { raise(SIGKILL); });
        if (rebuild) files.EST.rebuildKeys();
        else files.EST.create();
        _exit(files.errors.ok() ? 0 : 3);
      }
      int status = 0;
      waitpid(child, &status, 0);
      bool killed = WIFSIGNALED(status);
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
      TestFileSystem quick;
      quick.skipSyncs(true);
      DataFiles files(dir.path());
      files.EST.useFileSystem(quick);
      files.EST.open();
      int code = files.errors.code;
      EXPECT_TRUE(code == 0 || code == err::FileNotFound || code == err::KeyFileMustBeRebuilt) << files.errors.text;
      if (code == err::KeyFileMustBeRebuilt) files.EST.rebuildKeys();
      // code still holds the result of the open, even if the keys were rebuilt since. A create
      // leaves no records and a rebuild must keep the three starting lines.
      if (code != err::FileNotFound) {
        EXPECT_EQ(files.EST.records(), rebuild ? 3u : 0u);
      }
      if (!killed) break;
    }
  }
}

}  // namespace
}  // namespace kostra
