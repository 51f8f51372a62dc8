// Failing system calls as the user meets them: the whole program on the test
// platform, from start-up through the main menu into a list and its update
// form, with the n-th read, write or sync failing (once, or from then on)
// for every n of the run. A write the form cannot make shows the stop box
// with the error's text and the program goes on; a file that cannot be
// opened stops at start-up; a failure the program cannot go on from ends it
// with a halt report. Afterwards the files hold the records of what had
// completed, and nothing else.
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "file_contents.h"
#include "platform/doubles.h"
#include "screen/stop_box.h"

namespace kostra {
namespace {

using namespace test;
using Call = TestFileSystem::Call;

// Every record of the five files, as the next start finds them.
std::vector<Records> allFiles(const std::filesystem::path& folder) {
  DataFiles files(folder);
  std::vector<Records> out;
  for (DataFile* f : files.inOpeningOrder()) {
    f->useFileSystem(quickFileSystem());
    f->open();
    if (files.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
    EXPECT_TRUE(files.errors.ok()) << f->fileName() << ": " << files.errors.text;
    out.push_back(files.errors.ok() ? readBack(*f, 50) : Records{});
  }
  return out;
}

// A way through the screens: the keys typed, from the title screen on.
struct Errand {
  const char* name;
  std::vector<KeyCode> keys;
};

std::vector<KeyCode> typed(std::initializer_list<KeyCode> before, const std::string& text,
                           std::initializer_list<KeyCode> after) {
  std::vector<KeyCode> k(before);
  for (unsigned char c : text) k.push_back(c);
  k.insert(k.end(), after);
  return k;
}

const Errand errands[] = {
    // Main menu 3, the master list: a new item, its number, type B, a description, the rest as it stands.
    {"AddAMasterItem", typed({key::Enter, '3', key::Enter, key::Ins}, "N1",
                             {key::Enter, key::Enter, 'W', 'i', 'd', 'g', 'e', 't', key::CtrlEnter})},
    // The first item's number changed, which moves it in the key.
    {"ChangeAMasterItem", typed({key::Enter, '3', key::Enter, key::Enter, key::CtrlHome}, "900", {key::CtrlEnter})},
    {"DeleteAMasterItem", {key::Enter, '3', key::Enter, key::Del, key::Enter}},
    // Main menu 7, the customer list.
    {"AddACustomer", typed({key::Enter, '7', key::Enter, key::Ins}, "C9", {key::CtrlEnter})},
    // Main menu 2, the estimate names: the first name deleted, with its items.
    {"DeleteANameWithItsItems", {key::Enter, '2', key::Enter, key::Del, key::Enter}},
};

struct Session {
  std::vector<std::string> boxes;  // the stop boxes' messages, in turn
  bool endedFromBox = false;       // the user ended the program from a stop box
  bool halted = false;
  std::string report;
  long calls = 0;                  // of the kind that fails
};

// The program as the user runs it. The keys of the errand are typed in turn;
// a stop box is answered as a user would: Enter goes on from a write error,
// Esc ends the program from a file that cannot be opened (that box only
// comes back). Past the errand, Ctrl+Esc leaves every window and the menu.
Session runProgram(const std::filesystem::path& folder, const Errand& errand, Call kind, long n, bool persistent) {
  Session out;
  TestPlatform tp;
  TestFileSystem fs;
  fs.skipSyncs(true);
  {
    Kostra k(tp.platform, folder);
    for (DataFile* f : k.inOpeningOrder()) f->useFileSystem(fs);
    const int osError = kind == Call::Write ? ENOSPC : EIO;
    if (n) {
      if (persistent) fs.failFrom(kind, n, osError);
      else fs.failAt(kind, n, osError);
    }
    size_t next = 0;
    int leaving = 0;
    tp.keyboard.beforeRead = [&] {
      if (tp.keyboard.left() > 0) return;
      if (tp.screen.rowUtf8(10).find("Program Stop") != std::string::npos) {
        const std::string row = tp.screen.rowUtf8(13);
        const size_t a = row.find('\''), b = row.rfind('\'');
        out.boxes.push_back(a < b ? row.substr(a + 1, b - a - 1) : row);
        tp.keyboard.push(out.boxes.back().find(": ") != std::string::npos ? key::Esc : key::Enter);
      } else if (next < errand.keys.size()) {
        tp.keyboard.push(errand.keys[next++]);
      } else if (++leaving <= 8) {
        tp.keyboard.push(key::CtrlEsc);
      }
    };
    try {
      KOSTRA(k);
    } catch (const EndProgram&) {
      out.endedFromBox = true;
    } catch (const Halt& h) {
      out.halted = true;
      out.report = h.report();
    }
    EXPECT_LE(leaving, 8) << "the program did not end on Ctrl+Esc";
  }  // the files are closed as the program ends
  out.calls = fs.count(kind);
  return out;
}

class FormFaults : public ::testing::TestWithParam<size_t> {
 protected:
  // Three master items, two estimates with their items, the second an
  // alternate of the first, and two customers; the company file empty.
  FormFaults() {
    DataFiles files(base.path());
    for (DataFile* f : files.inOpeningOrder()) {
      f->useFileSystem(quickFileSystem());
      f->create();
    }
    for (const char* no : {"001", "002", "003"}) {
      files.BDM.clear();
      files.BDM.MASTER = no;
      files.BDM.MTYPE = "M";
      files.BDM.MDESCR = std::string("Item ") + no;
      files.BDM.add();
    }
    // Two estimates: the first has enough items that deleting them takes
    // writes in several places of the file.
    for (const char* no : {"00100", "00200"}) {
      files.BNM.clear();
      files.BNM.NAMNO = no;
      files.BNM.NAMDSC = std::string("Estimate ") + no;
      files.BNM.add();
    }
    for (int i = 1; i <= 12; ++i) {
      files.EST.clear();
      files.EST.ESTNO = i <= 10 ? "00100" : "00200";
      files.EST.ESTITM = "I" + std::to_string(i);
      files.EST.ESTORD = i;
      files.EST.ESTMAST = "001";
      files.EST.ESTQTY = i;
      files.EST.add();
    }
    // The second estimate an alternate of the first: deleting the first takes the link.
    files.ALT.clear();
    files.ALT.BASE = "00100";
    files.ALT.ESTNO = "00200";
    files.ALT.NUMBER = 1;
    files.ALT.KIND = "A";
    files.ALT.TITLE = "FOUR NEW SERVICES";
    files.ALT.add();
    for (const char* no : {"C1", "C2"}) {
      files.CUS.clear();
      files.CUS.CUSTNO = no;
      files.CUS.CUSTNAM = std::string("Customer ") + no;
      files.CUS.add();
    }
    files.closeAll();
  }
  TestFolder base;
};

TEST_P(FormFaults, TheUserSeesEveryFailureAndTheFilesKeepWhatCompleted) {
  const Errand& errand = errands[GetParam()];
  const std::vector<Records> before = allFiles(base.path());
  std::vector<Records> after;
  {
    TestFolder dir;
    copyFolder(base, dir);
    Session clean = runProgram(dir.path(), errand, Call::Read, 0, false);
    ASSERT_TRUE(clean.boxes.empty() && !clean.halted && !clean.endedFromBox) << clean.report;
    after = allFiles(dir.path());
    ASSERT_NE(after, before) << "the errand changes nothing";
  }

  int points = 0, formBoxes = 0, startBoxes = 0, halts = 0, atTheEnd = 0, keysBehind = 0;
  for (Call kind : {Call::Read, Call::Write, Call::Sync}) {
    for (bool persistent : {false, true}) {
      for (long n = 1;; ++n) {
        SCOPED_TRACE(std::string(kind == Call::Read ? "read " : kind == Call::Write ? "write " : "sync ") +
                     std::to_string(n) + (persistent ? " and every one after it" : " alone"));
        TestFolder dir;
        copyFolder(base, dir);
        const Session run = runProgram(dir.path(), errand, kind, n, persistent);
        if (run.calls < n) break;
        ++points;
        const std::string error = kind == Call::Write ? "DISK FULL" : "DISK ERROR";
        const std::vector<Records> now = allFiles(dir.path());
        if (run.halted) {
          ++halts;
          EXPECT_NE(run.report.find(": " + std::to_string(kind == Call::Write ? 29 : 30) + " " + error),
                    std::string::npos)
              << run.report;
          EXPECT_TRUE(now == before || now == after) << run.report;
        } else if (run.endedFromBox) {
          // A file that could not be opened: the box names it, and nothing was done.
          ++startBoxes;
          ASSERT_EQ(run.boxes.size(), 1u);
          EXPECT_NE(run.boxes[0].find(": " + error), std::string::npos) << run.boxes[0];
          EXPECT_EQ(now, before);
        } else if (run.boxes.size() == 1 && run.boxes[0].find(" KEY FILES NOT WRITTEN (") != std::string::npos) {
          // A step done, but a key file could not be written after it: the
          // box says so, every record is in, the keys are rebuilt at the next start.
          ++keysBehind;
          EXPECT_NE(run.boxes[0].find(" KEY FILES NOT WRITTEN (" + error + ")"), std::string::npos) << run.boxes[0];
          EXPECT_EQ(now, after);
        } else if (!run.boxes.empty()) {
          // A write the form could not make: its error in the box, the program went on, nothing written.
          ++formBoxes;
          EXPECT_EQ(run.boxes, std::vector<std::string>{error});
          EXPECT_EQ(now, before);
        } else {
          // Only the closing of the files as the program ended failed: the
          // records were on disk already, the keys are rebuilt at the next start.
          ++atTheEnd;
          EXPECT_EQ(now, after) << "a failure nobody was told of";
        }
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(formBoxes, 0);
  EXPECT_GT(startBoxes, 0);
  EXPECT_GT(halts, 0);
  // The errands of one all-or-nothing step say a key file they could not write.
  if (std::string_view(errand.name) == "DeleteANameWithItsItems") {
    EXPECT_GT(keysBehind, 0);
  }
  std::cout << "[ figures  ] " << errand.name << ": " << points << " failing calls, " << formBoxes
            << " stop boxes in the form, " << startBoxes << " at start-up, " << halts << " halts, " << keysBehind
            << " key files said not written after a step, " << atTheEnd
            << " while the files were closed at the end; records lost: none\n";
}

INSTANTIATE_TEST_SUITE_P(ThroughTheScreens, FormFaults, ::testing::Range(size_t{0}, std::size(errands)),
                         [](const ::testing::TestParamInfo<size_t>& p) { return errands[p.param].name; });

}  // namespace
}  // namespace kostra
