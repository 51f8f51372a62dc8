// A copy made with F5 in the built program, killed (SIGKILL) at moments
// spread over the copy: after the next start there is no trace of the new
// estimate or all of it, read back record by record and through its keys.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/records.h"
#include "support/app_fixture.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;

constexpr int Lines = 30000;

// What a folder holds of the copy 00150, the files opened as a start opens
// them (a copy cut short put back): its lines read by record number and
// through the estimate number key, and whether its name is there.
struct Found {
  uint32_t lines = 0, keyedLines = 0;
  bool name = false;
};

Found copyIn(const std::filesystem::path& folder) {
  DataFiles files(folder);
  Found found;
  for (DataFile* f : files.inOpeningOrder()) {
    f->open();
    if (files.errors.code == err::KeyFileMustBeRebuilt) f->rebuildKeys();
    EXPECT_TRUE(files.errors.ok()) << f->fileName() << ": " << files.errors.text;
  }
  EstimateFile& e = files.EST;
  const uint32_t slots = e.records() + 1000;  // deleted slots are skipped below
  for (uint32_t n = 1; n <= slots; ++n) {
    e.get(n);
    if (files.errors.ok() && e.ESTNO == "00150") ++found.lines;
  }
  e.clearLow();
  e.ESTNO = "00150";
  e.setAt(e.ESTBYNO, 0);
  while (!e.eof()) {
    e.next();
    if (!(e.ESTNO == "00150")) break;
    ++found.keyedLines;
  }
  files.BNM.clear();
  files.BNM.NAMNO = "00150";
  files.BNM.get(files.BNM.ESTNAMKY);
  found.name = files.errors.ok();
  files.closeAll();
  return found;
}

class CopyKilled : public ::testing::Test {
 protected:
  CopyKilled() {
    DataFiles files(base.path());
    for (DataFile* f : files.inOpeningOrder()) f->create();
    files.BNM.clear();
    files.BNM.NAMNO = "00100";
    files.BNM.NAMDSC = "BIG JOB";
    files.BNM.add();
    files.EST.setBulk(true);
    for (int i = 0; i < Lines; ++i) {
      EstimateFile& e = files.EST;
      e.clear();
      e.ESTNO = "00100";
      e.ESTITM = std::to_string(1000 + i / 10);
      e.ESTORD = i % 10 + 1;
      e.ESTMAST = "M1";
      e.ESTYPE = i % 10 ? "M" : "B";
      e.ESTQTY = 1;
      e.ESTAMT = i;
      e.add();
    }
    files.EST.setBulk(false);
    files.closeAll();
  }

  // F5 on 00100 in the names list, copied to 00150, and the program killed
  // `delay` after the Enter that starts the copy; none: once the list shows it.
  void copyAndKill(const std::filesystem::path& folder, std::optional<std::chrono::milliseconds> delay) {
    tmux::Session::Options o;
    o.workDir = folder;
    tmux::Session s({KOSTRA_PROGRAM}, o);
    ASSERT_TRUE(tmux::atMainMenu(s));
    s.send("2");
    s.send(keys::Enter);
    ASSERT_TRUE(s.waitForText("BIG JOB")) << s.dump();
    s.send("\x1b[15~");  // F5
    ASSERT_TRUE(s.waitForText("COPY ESTIMATE")) << s.dump();
    s.send("00150");
    s.send(keys::Enter);
    s.send(keys::Enter);
    if (delay) std::this_thread::sleep_for(*delay);
    else ASSERT_TRUE(s.waitForText("00150  BIG JOB")) << s.dump();
    s.kill(SIGKILL);
    s.waitForExit();
  }

  testing::TempFolder base;
};

TEST_F(CopyKilled, AtAnyMomentLeavesNoneOrAllOfItAfterTheNextStart) {
  KOSTRA_REQUIRE_TMUX();
  int none = 0, whole = 0;
  using std::chrono::milliseconds;
  std::vector<std::optional<milliseconds>> delays;
  for (int ms : {0, 5, 10, 20, 40, 60, 90, 130, 200}) delays.push_back(milliseconds(ms));
  delays.push_back(std::nullopt);
  for (const std::optional<milliseconds>& delay : delays) {
    SCOPED_TRACE(delay ? "killed " + std::to_string(delay->count()) + " ms into the copy" : "killed once it shows");
    testing::TempFolder dir;
    for (const auto& entry : std::filesystem::directory_iterator(base.path()))
      std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
    copyAndKill(dir.path(), delay);
    const Found f = copyIn(dir.path());
    EXPECT_EQ(f.lines, f.keyedLines);
    if (f.name) {
      ++whole;
      EXPECT_EQ(f.lines, static_cast<uint32_t>(Lines));
    } else {
      ++none;
      EXPECT_EQ(f.lines, 0u);
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(none, 0);
  EXPECT_GT(whole, 0);
  std::cout << "[ figures  ] " << none + whole << " kills: " << none << " left none of the copy, " << whole
            << " all of it\n";
}

}  // namespace
}  // namespace kostra
