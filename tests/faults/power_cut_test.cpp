// Power cuts at every point of a save and of a step: the process is killed
// before each of its file calls, and what it wrote since the last sync of
// each file is lost, all of it, one page of it, or all but one page. The next
// open must find all of the work or none of it, in the records, the keys and
// the history alike, and all of it when the work had said it was done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/file_format.h"
#include "data/history.h"
#include "data/records.h"
#include "data/step.h"
#include "data/test_folder.h"
#include "file_contents.h"
#include "raw_records.h"

namespace kostra {
namespace {

using test::TestFileSystem;
using test::TestFolder;

using Contents = std::vector<std::map<uint32_t, std::string>>;

DataFile* const* filesOf(DataFiles& f, std::vector<DataFile*>& out) {
  out = {&f.BDM, &f.EST, &f.BNM};
  return out.data();
}

Contents contentsOf(const std::filesystem::path& folder) {
  Contents out;
  for (const char* name : {"BDMASTER.DAT", "ESTIMATE.DAT", "BIDNAMES.DAT"}) {
    test::RawRecords r = test::rawRecords(folder / name);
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

void line(EstimateFile& e, int order) {
  e.clear();
  e.ESTNO = "1";
  e.ESTITM = std::to_string(order);
  e.ESTORD = order;
  e.ESTMAST = "M" + std::to_string(order);
  e.ESTQTY = order;
}

struct Work {
  const char* name;
  std::function<bool(DataFiles&)> run;  // whether it said it was done
  bool everyVariant;                    // all but one page lost as well
};

void PrintTo(const Work& w, std::ostream* os) { *os << w.name; }

const Work Works[] = {
    {"AddAMasterItem", [](DataFiles& f) { master(f.BDM, 7000); f.BDM.add(); return f.errors.ok(); }, true},
    {"ChangeAMasterItem",
     [](DataFiles& f) {
       master(f.BDM, 3);
       f.BDM.get(f.BDM.MASKY);
       f.BDM.MAMT = 1234;
       f.BDM.MASTER = "M9999";
       f.BDM.put();
       return f.errors.ok();
     },
     true},
    {"DeleteAMasterItem",
     [](DataFiles& f) {
       master(f.BDM, 4);
       f.BDM.get(f.BDM.MASKY);
       f.BDM.remove();
       return f.errors.ok();
     },
     true},
    {"AddAnEstimateLine", [](DataFiles& f) { line(f.EST, 40); f.EST.add(); return f.errors.ok(); }, true},
    {"ATenLineStep",
     [](DataFiles& f) {
       Step step({&f.EST, &f.BNM});
       for (int i = 50; i < 60 && f.errors.ok(); ++i) {
         line(f.EST, i);
         f.EST.add();
       }
       f.BNM.clear();
       f.BNM.NAMNO = "1";
       f.BNM.get(f.BNM.ESTNAMKY);
       if (f.errors.ok()) {
         f.BNM.NAMDSC = "Ten more lines";
         f.BNM.put();
       }
       if (f.errors.ok()) step.commit();
       return f.errors.ok();
     },
     false},
};

// Opens the files as the next run does: what a cut left is put back, keys
// that no longer fit are rebuilt, the history's last batch settled.
void openAll(DataFiles& files, FileSystem& fs) {
  std::vector<DataFile*> all;
  filesOf(files, all);
  files.history.useFileSystem(fs);
  for (DataFile* f : all) {
    f->useFileSystem(fs);
    f->open();
    if (files.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
    ASSERT_TRUE(files.errors.ok()) << f->fileName() << ": " << files.errors.text;
  }
}

// Every key of the file gives its live records, each once, in key order.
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

// The system starts again: key files left clean without a sync name a boot
// that is over (key_tree.h, bytes 150, 159 and 508 of the header).
void startAgain(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".K") == std::string::npos || name.size() < 4) continue;
    std::vector<uint8_t> bytes = test::readBytes(entry.path());
    if (bytes.size() < 512 || bytes[150] != 3) continue;
    bytes[159] ^= 0x01;
    format::put32(bytes.data() + 508, format::fnv1a(bytes.data(), 508));
    test::writeBytes(entry.path(), bytes);
  }
}

size_t historyChanges(const std::filesystem::path& folder) {
  std::vector<HistoryEntry> entries;
  EXPECT_EQ(History::read(folder, entries), 0);
  return changeCount(entries);
}

class PowerCuts : public ::testing::TestWithParam<Work> {
 protected:
  PowerCuts() {
    DataFiles files(base.path());
    for (DataFile* f : files.inOpeningOrder()) f->create();
    // Key files of several pages, so that a cut can keep a header and lose a block.
    Step many({&files.BDM});
    for (int i = 1; i <= 600; ++i) {
      master(files.BDM, i);
      files.BDM.add();
    }
    many.commit();
    for (int i = 1; i <= 5; ++i) {
      line(files.EST, i);
      files.EST.add();
    }
    files.BNM.clear();
    files.BNM.NAMNO = "1";
    files.BNM.NAMDSC = "One";
    files.BNM.add();
    files.closeAll();
    before = contentsOf(base.path());
    changesBefore = historyChanges(base.path());
    TestFolder done;
    test::copyFolder(base, done);
    {
      DataFiles f(done.path());
      TestFileSystem fs;
      openAll(f, fs);
      EXPECT_TRUE(GetParam().run(f)) << f.errors.text;
      f.closeAll();
    }
    after = contentsOf(done.path());
    changesAfter = historyChanges(done.path());
  }

  // Runs the work in a child cut just before its n-th file call (or at its
  // end), losing the pages `variant` names: 0 all, 1..P the one page, then
  // all but the one page. Returns 3 when there is no such variant, else 0,
  // with `done` whether the work had said it was done.
  int cut(const TestFolder& dir, long n, size_t variant, bool& done) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      TestFileSystem fs;
      fs.skipSyncs(true);
      fs.keepDurableStates(true);
      DataFiles files(dir.path());
      openAll(files, fs);
      auto powerCut = [&fs, variant] {
        const size_t pages = fs.unsyncedPages().size();
        if (variant > 2 * pages) _exit(3);
        fs.losePages([&](size_t i) {
          if (variant == 0) return true;
          if (variant <= pages) return i == variant - 1;
          return i != variant - pages - 1;
        });
        raise(SIGKILL);
      };
      fs.beforeCall(n, powerCut);
      const char said = GetParam().run(files) ? 1 : 0;
      if (write(fds[1], &said, 1) != 1) _exit(2);
      powerCut();
    }
    close(fds[1]);
    char said = 0;
    done = read(fds[0], &said, 1) == 1 && said == 1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 0;
  }

  TestFolder base;
  Contents before, after;
  size_t changesBefore = 0, changesAfter = 0;
};

TEST_P(PowerCuts, LeaveAllOfTheWorkOrNoneOfIt) {
  ASSERT_NE(before, after);
  const size_t lastVariant = GetParam().everyVariant ? SIZE_MAX : 0;
  bool endReached = false;
  for (long n = 1; !endReached; ++n) {
    for (size_t variant = 0; variant <= lastVariant; ++variant) {
      SCOPED_TRACE("cut before call " + std::to_string(n) + ", variant " + std::to_string(variant));
      TestFolder dir;
      test::copyFolder(base, dir);
      bool done = false;
      const int exit = cut(dir, n, variant, done);
      if (exit == 3) break;
      ASSERT_EQ(exit, 0);
      endReached = endReached || done;
      startAgain(dir.path());
      DataFiles files(dir.path());
      TestFileSystem fs;
      fs.skipSyncs(true);  // nothing more is cut
      openAll(files, fs);
      ASSERT_TRUE(files.history.settle() == 0);
      files.closeAll();
      const Contents now = contentsOf(dir.path());
      ASSERT_TRUE(now == before || now == after) << "a part of the work";
      if (done) {
        ASSERT_TRUE(now == after) << "the work said it was done";
      }
      EXPECT_EQ(historyChanges(dir.path()), now == after ? changesAfter : changesBefore);
      DataFiles again(dir.path());
      openAll(again, fs);
      std::vector<DataFile*> all;
      filesOf(again, all);
      for (size_t i = 0; i < all.size(); ++i) expectKeysAgree(*all[i], now[i]);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachWrite, PowerCuts, ::testing::ValuesIn(Works),
                         [](const ::testing::TestParamInfo<Work>& w) { return std::string(w.param.name); });

}  // namespace
}  // namespace kostra
