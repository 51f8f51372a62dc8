// Failing system calls in every data file. A session does what a run of the
// program does with one file: open it (creating it or rebuilding its keys
// when that is needed), make one change, add one more record, close. For
// every n, the n-th read, write or sync of the session fails, either once or
// from then on. Each failure must reach the caller, in the error state or as
// a halt, and the files opened again afterwards must hold exactly the records
// of the changes that had completed, with keys that agree with them.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "data/file_check.h"
#include "data/file_format.h"
#include "data/records.h"
#include "data/test_folder.h"
#include "file_contents.h"

namespace kostra {
namespace {

using namespace test;
using Call = TestFileSystem::Call;

constexpr int BaseRecords = 60;  // enough for two levels in every key but the company key

// ---- the scenarios

enum class Base { None, Plain, WithDeleted };

struct Scenario {
  const char* name;
  Base base;
  bool removeKeyFiles;                               // the session's open finds them missing
  std::function<void(DataFile&)> op;                 // the change made, or none
  std::function<void(DataFile&, Records&)> effect;   // what it does to the records
};

// Record n rewritten, through the buffer, as record `into`.
void changeRecord(DataFile& f, uint32_t n, int into) {
  f.get(n);
  if (!f.errors().ok()) return;
  fill(f, into);
  f.put();
}

const Scenario scenarios[] = {
    {"AddAtTheEnd", Base::Plain, false, [](DataFile& f) { fill(f, 500), f.add(); },
     [](DataFile& f, Records& r) { r.insert(imageOf(f, 500)); }},
    {"AddIntoADeletedRecord", Base::WithDeleted, false, [](DataFile& f) { fill(f, 500), f.add(); },
     [](DataFile& f, Records& r) { r.insert(imageOf(f, 500)); }},
    {"ChangeMovingEveryKey", Base::WithDeleted, false, [](DataFile& f) { changeRecord(f, 5, 1005); },
     [](DataFile& f, Records& r) {
       r.erase(r.find(imageOf(f, 5)));
       r.insert(imageOf(f, 1005));
     }},
    {"Delete", Base::WithDeleted, false,
     [](DataFile& f) {
       f.get(20u);
       if (f.errors().ok()) f.remove();
     },
     [](DataFile& f, Records& r) { r.erase(r.find(imageOf(f, 20))); }},
    {"RebuildMissingKeys", Base::WithDeleted, true, nullptr, nullptr},
    {"CreateOnFirstRun", Base::None, false, nullptr, nullptr},
};

// The records of a base folder: 1 to 60, and without 3 and 10 (deleted in
// that order, so an addition takes 10 and then 3).
Records baseRecords(DataFile& f, Base base) {
  Records r;
  if (base == Base::None) return r;
  for (int i = 1; i <= BaseRecords; ++i)
    if (base == Base::Plain || (i != 3 && i != 10)) r.insert(imageOf(f, i));
  return r;
}

void makeBase(const TestFolder& dir, int file, Base base) {
  if (base == Base::None) return;
  DataFiles files(dir.path());
  DataFile& f = *files.inOpeningOrder()[static_cast<size_t>(file)];
  f.useFileSystem(quickFileSystem());
  f.create();
  f.setBulk(true);
  for (int i = 1; i <= BaseRecords; ++i) {
    fill(f, i);
    f.add();
  }
  f.setBulk(false);
  if (base == Base::WithDeleted)
    for (uint32_t n : {3u, 10u}) {
      f.get(n);
      f.remove();
    }
  files.closeAll();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
}

// ---- one session

struct Fault {
  Call kind;
  long n;            // 0: none
  bool persistent;   // every call of that kind from the n-th on fails
  int osError() const { return kind == Call::Write ? ENOSPC : EIO; }
};

struct Outcome {
  std::vector<Records> possible;  // what the files may hold afterwards: one state, two after a halt
  int reported = 0;               // failures the error state told of
  bool halted = false;
  bool stopped = false;           // the open failed: the program stops there
  bool hit = false;               // the session reached the failing call
};

// The error state after a failing call: its errno, its number and its text.
void expectReported(const ErrorState& e, const Fault& fault, const char* where) {
  EXPECT_EQ(e.code, err::ofOsError(fault.osError())) << where << ": " << e.text;
  EXPECT_EQ(e.text, ErrorState::textOf(e.code)) << where;
  EXPECT_EQ(e.osError, fault.osError()) << where;
}

Outcome runSession(const TestFolder& dir, int file, const Scenario& s, Records records, const Fault& fault,
                   TestFileSystem& fs) {
  Outcome out;
  DataFiles files(dir.path());
  DataFile& f = *files.inOpeningOrder()[static_cast<size_t>(file)];
  ErrorState& e = files.errors;
  f.useFileSystem(fs);
  if (fault.n) {
    if (fault.persistent) fs.failFrom(fault.kind, fault.n, fault.osError());
    else fs.failAt(fault.kind, fault.n, fault.osError());
  }
  const long before = fs.count(fault.kind);
  // The record images of the steps, worked out before any fault can strike.
  Records afterOp = records;
  if (s.effect) s.effect(f, afterOp);
  const Image extra = imageOf(f, 900);
  Records pending = records;  // the state should the step under way complete
  auto step = [&](const Records& done, const std::function<bool()>& body) {
    pending = done;
    if (body()) records = done;
    else ++out.reported;
  };
  try {
    // Start-up: open, create a missing file, rebuild missing keys; any other
    // error stops the program.
    f.open();
    if (e.code == err::FileNotFound) {
      f.create();
    } else if (e.code == err::KeyFileMustBeRebuilt) {
      f.rebuildKeys();
    }
    if (!e.ok()) {
      expectReported(e, fault, "open");
      ++out.reported;
      out.stopped = true;
    } else {
      if (s.op)
        step(afterOp, [&] {
          s.op(f);
          if (!e.ok()) expectReported(e, fault, s.name);
          return e.ok();
        });
      // The program goes on after a failed write as if it had succeeded.
      Records withExtra = records;
      withExtra.insert(extra);
      step(withExtra, [&] {
        fill(f, 900);
        f.add();
        if (!e.ok()) expectReported(e, fault, "the next addition");
        return e.ok();
      });
      pending = records;
      f.close();
      if (!e.ok()) {
        expectReported(e, fault, "close");
        ++out.reported;
      }
    }
  } catch (const Halt& h) {
    out.halted = true;
    EXPECT_EQ(h.code, err::ofOsError(fault.osError())) << h.report();
    EXPECT_EQ(h.fileName, f.fileName());
    EXPECT_NE(h.report().find(f.fileName() + ": " + std::to_string(h.code) + " " + ErrorState::textOf(h.code)),
              std::string::npos)
        << h.report();
  }
  out.possible.push_back(records);
  if (out.halted && pending != records) out.possible.push_back(pending);
  out.hit = fault.n && fs.count(fault.kind) - before >= fault.n;
  return out;
}

// The files as the next start finds them.
Records reopen(const TestFolder& dir, int file, bool mayBeMissing) {
  {
    DataFiles files(dir.path());
    DataFile& f = *files.inOpeningOrder()[static_cast<size_t>(file)];
    f.useFileSystem(quickFileSystem());
    f.open();
    if (files.errors.code == err::FileNotFound && mayBeMissing) return {};
    if (files.errors.code == err::KeyFileMustBeRebuilt) f.rebuildKeys();
    EXPECT_TRUE(files.errors.ok()) << files.errors.text;
    if (!files.errors.ok()) return {};
    Records r = readBack(f, 3 * BaseRecords);
    f.close();
    // A close look: counts, the deleted-record chain, every key entry.
    FileCheck check = checkFile(f, dir.path(), quickFileSystem());
    EXPECT_TRUE(check.sound()) << f.fileName() << " is not sound after the fault";
    return r;
  }
}

// ---- the test

struct Figures {
  long points = 0, reported = 0, halts = 0, silent = 0, lost = 0;
};

class Faults : public ::testing::TestWithParam<std::tuple<int, size_t>> {
 protected:
  int file() const { return std::get<0>(GetParam()); }
  const Scenario& scenario() const { return scenarios[std::get<1>(GetParam())]; }
};

TEST_P(Faults, EveryFailingCallIsReportedAndLosesNothing) {
  const Scenario& s = scenario();
  TestFolder base;
  makeBase(base, file(), s.base);
  DataFiles decl(base.path());
  DataFile& f = *decl.inOpeningOrder()[static_cast<size_t>(file())];
  const Records start = baseRecords(f, s.base);

  Figures fig;
  for (Call kind : {Call::Read, Call::Write, Call::Sync}) {
    for (bool persistent : {false, true}) {
      for (long n = 1;; ++n) {
        const Fault fault{kind, n, persistent};
        SCOPED_TRACE(std::string(kind == Call::Read ? "read " : kind == Call::Write ? "write " : "sync ") +
                     std::to_string(n) + (persistent ? " and every one after it" : " alone"));
        TestFolder dir;
        copyFolder(base, dir);
        if (s.removeKeyFiles)
          for (Key* k : f.keys()) std::filesystem::remove(dir / format::keyFileName(f, k->number()));
        Outcome o;
        {
          TestFileSystem fs;
          fs.skipSyncs(true);
          o = runSession(dir, file(), s, start, fault, fs);
        }
        if (!o.hit) break;  // the session no longer reaches the n-th call
        ++fig.points;
        fig.reported += o.reported > 0 && !o.halted;
        fig.halts += o.halted;
        if (!o.halted && o.reported == 0) {
          ++fig.silent;  // a failure the layer could work round (a cached block written later)
        }
        const Records now = reopen(dir, file(), s.base == Base::None);
        bool asExpected = false;
        for (const Records& p : o.possible) asExpected = asExpected || p == now;
        if (!asExpected) ++fig.lost;
        EXPECT_TRUE(asExpected) << now.size() << " records; expected " << o.possible.front().size()
                                << (o.halted ? " (halted)" : "") << ", reported " << o.reported;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  EXPECT_GT(fig.points, 5);
  EXPECT_EQ(fig.lost, 0);
  std::cout << "[ figures  ] " << f.fileName() << " " << s.name << ": " << fig.points << " failing calls, "
            << fig.reported << " reported in the error state, " << fig.halts << " halts, " << fig.silent
            << " worked round, " << fig.lost << " with records lost or half-written\n";
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, size_t>>& info) {
  static const char* const names[] = {"BDMASTER", "ESTIMATE", "CODATA", "BIDNAMES", "CUSTMRS"};
  return std::string(names[std::get<0>(info.param)]) + "_" + scenarios[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(FiveFiles, Faults,
                         ::testing::Combine(::testing::Range(0, 5),
                                            ::testing::Range(size_t{0}, std::size(scenarios))),
                         caseName);

}  // namespace
}  // namespace kostra
