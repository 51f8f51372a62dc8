// kostra history, seal and verify are readers: they run while the program
// has the folder open, write nothing of the folder's, read the history and
// the files as one moment left them, and say what they say with it closed.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/history.h"
#include "data/records.h"
#include "data/step.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file of the folder with its bytes, but the tools' seals.
std::map<std::string, std::string> folderBytes(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() != ".txt")
      out[entry.path().filename().string()] = readFile(entry.path());
  return out;
}

// The changes a listing shows, one a line.
int changesListed(const std::string& out) {
  static const std::regex Change(R"( record \d+ (added|changed|deleted))");
  return static_cast<int>(std::distance(std::sregex_iterator(out.begin(), out.end(), Change), std::sregex_iterator()));
}

class HistoryReaders : public ToolTest {
 protected:
  HistoryReaders() {
    addCompany("01", "ACME ROOFING");
    addCustomer("C1", "CITY OF SPRINGFIELD");
    addName("00100", "SCHOOL ROOF", 0.1, 0.2);
    addLine("00100", "001", 1, "B1", "B", "ROOF", 3.5, 500);
    addLine("00100", "002", 1, "L1", "L", "ROOFER", 4.5, 40);
    addLine("00200", "001", 1, "B1", "B", "SHED", 1, 90);
  }
  ToolResult beside(const std::vector<std::string>& args) { return runKostra(folder(), args); }
};

TEST_F(HistoryReaders, RunBesideTheProgramWritingNothingOfTheFolderAndSayWhatTheySayWithItClosed) {
  const std::vector<std::vector<std::string>> reads{
      {"history"}, {"history", "--estimate", "00100", "--csv"}, {"verify", "first.txt"}};
  const std::vector<std::string> seal{"seal", "--estimate", "00100", "--company", "01", "--customer", "C1", "--out"};
  {
    std::vector<std::string> args = seal;
    args.push_back("first.txt");
    ASSERT_EQ(tool(args).status, 0);
  }

  // With this run's files open, and so the folder's writer's lock held.
  const auto files = folderBytes(folder());
  std::vector<ToolResult> open;
  for (const auto& args : reads) open.push_back(beside(args));
  std::vector<std::string> sealArgs = seal;
  sealArgs.push_back("open.txt");
  const ToolResult sealedOpen = beside(sealArgs);
  EXPECT_EQ(folderBytes(folder()), files) << "a reader wrote to the folder";
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(open[i].status, 0) << ::testing::PrintToString(reads[i]) << open[i].err;
    EXPECT_EQ(open[i].err, "") << ::testing::PrintToString(reads[i]);
  }
  EXPECT_EQ(sealedOpen.status, 0) << sealedOpen.err;
  EXPECT_EQ(changesListed(open[0].out), 6) << open[0].out;
  EXPECT_EQ(open[2].out, "sealed estimate unchanged\n");

  closeFiles();
  for (size_t i = 0; i < reads.size(); ++i) {
    const ToolResult closed = runKostra(folder(), reads[i]);
    EXPECT_EQ(closed.status, open[i].status) << ::testing::PrintToString(reads[i]);
    EXPECT_EQ(closed.out, open[i].out) << ::testing::PrintToString(reads[i]);
  }
  sealArgs.back() = "closed.txt";
  EXPECT_EQ(runKostra(folder(), sealArgs).out, "sealed estimate 00100: 5 records and 2 printouts in closed.txt\n");
  // The seals but for their moment.
  auto withoutTime = [](std::string text) { return std::regex_replace(text, std::regex("\nsealed [^\n]*"), ""); };
  EXPECT_EQ(withoutTime(readFile(at("open.txt"))), withoutTime(readFile(at("closed.txt"))));
  EXPECT_EQ(runKostra(folder(), {"verify", "open.txt"}).out, "sealed estimate unchanged\n");
}

TEST_F(HistoryReaders, AKilledRunsLastBatchIsSettledForTheReaderOnlyAsTheNextWriterSettlesIt) {
  std::vector<uint8_t> stored;
  ASSERT_EQ(k->CUS.stored(1, stored), 1);
  auto named = [&](const std::string& name) {
    std::vector<uint8_t> image = stored;
    const std::string padded = name + std::string(static_cast<size_t>(k->CUS.CUSTNAM.length()) - name.size(), ' ');
    std::copy(padded.begin(), padded.end(), image.begin() + k->CUS.CUSTNAM.offset());
    return image;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> before, after;
    bool shown;
  } cases[] = {{"its write made", named("OLD NAME"), stored, true},
               {"its write not made", stored, named("NEVER WRITTEN"), false}};
  const std::string made = "CUSTMRS.DAT record 1 changed\n    CUSTNAM: 'OLD NAME' \u2192 'CITY OF SPRINGFIELD'\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Killed between its history and its data write: the batch is never ended.
      History killed(folder());
      killed.setEnabled(true);
      killed.hold({"CUSTMRS.DAT", 1, HistoryChange::Changed, c.before, c.after});
      ASSERT_EQ(killed.writeHeld(), 0);
    }
    const std::string his = readFile(at(History::FileName));
    const ToolResult read = beside({"history"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(has(read.out, made), true) << read.out;  // the first case's, shown from then on
    EXPECT_FALSE(has(read.out, "NEVER WRITTEN")) << read.out;
    EXPECT_EQ(readFile(at(History::FileName)), his) << "the reader settled the file";

    // The program's next save settles it on disk, and the listing stays as it was.
    addMaster("X" + std::to_string(c.shown), "E", "NEXT SAVE", "EA", 1, 1);
    EXPECT_NE(readFile(at(History::FileName)), his);
    const ToolResult after = beside({"history"});
    EXPECT_EQ(after.out.substr(0, read.out.size()), read.out);
    EXPECT_EQ(changesListed(after.out), changesListed(read.out) + 1);
  }
}

// Batches of the history as they begin in its bytes.
std::vector<size_t> batchStarts(const std::string& his) {
  std::vector<size_t> starts;
  for (size_t at = 16; at + 4 <= his.size();) {
    const uint32_t length = static_cast<uint8_t>(his[at]) | static_cast<uint8_t>(his[at + 1]) << 8 |
                            static_cast<uint8_t>(his[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(his[at + 3])) << 24;
    if (length == 0) break;
    starts.push_back(at);
    at += length;
  }
  return starts;
}

TEST_F(HistoryReaders, AHistoryCutShortOrDamagedIsReportedAsAWriterLeavesItAndLeftAsItIs) {
  closeFiles();
  const std::string his = readFile(at(History::FileName));
  const std::vector<size_t> starts = batchStarts(his);
  ASSERT_EQ(starts.size(), 6u);  // one for each record added
  const std::string tornLast = his.substr(0, starts[5] + 4) + '\0' + his.substr(starts[5] + 5, 15);
  struct Case {
    const char* name;
    std::string bytes;
    bool kept;  // the history on (as writers keep it) or off
    int status, changes;
    const char* says;
  } cases[] = {
      // A kill while the last batch was appended leaves it "written" (state 0).
      {"the last batch cut short", tornLast, true, 0, 5, ""},
      {"the last batch cut short", tornLast, false, 0, 5, ""},
      // One that was done cannot be cut short by a kill: damage.
      {"the last batch cut short after it was done", his.substr(0, starts[5] + 20), true, 1, 0,
       "KOSTRA.HIS is damaged after 5 changes"},
      // Damage with whole batches after it: no writer cuts them off, and the reader says so.
      {"the second batch damaged", his.substr(0, starts[1] + 30) + "X" + his.substr(starts[1] + 31), true, 1, 0,
       "KOSTRA.HIS is damaged after 1 change"},
      {"the second batch damaged", his.substr(0, starts[1] + 30) + "X" + his.substr(starts[1] + 31), false, 1, 0,
       "KOSTRA.HIS is damaged after 1 change"},
      {"the header cut short", his.substr(0, 10), true, 0, 0, ""},
      {"the header cut short", his.substr(0, 10), false, 1, 0, "KOSTRA.HIS is damaged after 0 changes"},
      {"another file's header", "Y" + his.substr(1), true, 1, 0, "KOSTRA.HIS is damaged after 0 changes"},
      {"another file's header", "Y" + his.substr(1), false, 1, 0, "KOSTRA.HIS is damaged after 0 changes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.kept ? ", history on" : ", history off"));
    writeFile(at(History::FileName), c.bytes);
    if (!c.kept) ::setenv(History::SettingVariable, "off", 1);
    const ToolResult r = runKostra(folder(), {"history"});
    ::unsetenv(History::SettingVariable);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(changesListed(r.out), c.changes) << r.out;
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
    if (c.status == 1) {
      // restore, which reads the history to write from it, says the same and writes nothing.
      if (!c.kept) ::setenv(History::SettingVariable, "off", 1);
      const ToolResult restore =
          runKostra(folder(), {"restore", "--estimate", "00100", "--as-of", "2030-01-01", "--as", "00999"});
      ::unsetenv(History::SettingVariable);
      EXPECT_EQ(restore.status, 1) << restore.err;
      EXPECT_TRUE(has(restore.err, c.says)) << restore.err;
    }
    EXPECT_EQ(readFile(at(History::FileName)), c.bytes) << "a reader wrote the history";
  }
  // The check of the folder says what a damaged history means for saving.
  writeFile(at(History::FileName), cases[3].bytes);
  const ToolResult checked = runKostra(folder(), {"check"});
  EXPECT_TRUE(has(checked.err, "damaged after 1 change: every save is refused while it is kept")) << checked.err;
  writeFile(at(History::FileName), his);
}

// A step's batch holds all of its changes: the damage is told after the
// changes, not after the batches.
TEST_F(HistoryReaders, DamageIsToldAfterTheChangesOfEveryBatchBeforeIt) {
  closeFiles();
  writeFile(at("three.csv"), "number,type,description,unit,quantity,amount\r\nA1,M,ONE,EA,1,1\r\n"
                             "A2,M,TWO,EA,1,1\r\nA3,M,THREE,EA,1,1\r\n");
  writeFile(at("one.csv"), "number,type,description,unit,quantity,amount\r\nA4,M,FOUR,EA,1,1\r\n");
  ASSERT_EQ(runKostra(folder(), {"import", "master", "--csv", "three.csv"}).status, 0);
  ASSERT_EQ(runKostra(folder(), {"import", "master", "--csv", "one.csv"}).status, 0);
  std::string his = readFile(at(History::FileName));
  const std::vector<size_t> starts = batchStarts(his);
  ASSERT_EQ(starts.size(), 8u);  // the fixture's six, the import of three in one, the import of one
  his[starts[7] + 30] ^= 0x5A;
  writeFile(at(History::FileName), his);
  const ToolResult r = runKostra(folder(), {"history"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "KOSTRA.HIS is damaged after 9 changes")) << r.err;
  EXPECT_TRUE(has(runKostra(folder(), {"check"}).err, "damaged after 9 changes: every save is refused"));
}

constexpr double SealedQuantity[] = {3.5, 4.5};  // never a quantity the writer sets

// What the writer tells the readers, in memory both processes share.
struct Progress {
  std::atomic<int> started{0}, acked{0}, failed{0};
  std::atomic<bool> stop{false};
};

// Iteration i, in one step: both sealed lines' quantity set to i.
void writeSteps(const std::filesystem::path& folder, Progress& p) {
  DataFiles f(folder);
  for (DataFile* file : f.inOpeningOrder()) file->open();
  for (int i = 1; !p.stop; ++i) {
    p.started = i;
    Step step({&f.EST});
    for (uint32_t recno : {1u, 2u}) {
      f.EST.get(recno);
      f.EST.ESTQTY = i;
      f.EST.put();
    }
    if (f.errors.ok()) step.commit();
    if (!f.errors.ok()) {
      p.failed = f.errors.code;
      return;
    }
    p.acked = i;
    usleep(1500);
  }
  f.closeAll();
}

TEST_F(HistoryReaders, BesideAWriterEachStepIsWhollyInTheViewOrNotAtAll) {
  ASSERT_EQ(tool({"seal", "--estimate", "00100", "--out", "seal.txt"}).status, 0);
  closeFiles();
  auto* p = static_cast<Progress*>(
      ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  new (p) Progress;
  const pid_t writer = fork();
  if (writer == 0) {
    try {
      writeSteps(folder(), *p);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  while (p->acked < 1 && p->failed == 0) usleep(1000);

  const char* secondsSetting = std::getenv("KOSTRA_READERS_SECONDS");
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(secondsSetting ? std::atoi(secondsSetting) : 4);
  const std::regex Quantity("ESTIMATE\\.DAT record (\\d) EST:ESTQTY: '([^']*)' \u2192 '(\\d+)'");
  int verifies = 0, listings = 0, seen = 0;
  while (std::chrono::steady_clock::now() < until && !HasFailure() && p->failed == 0) {
    {
      // The files now against the history back to the seal: both lines moved by one step.
      const int before = p->acked;
      const ToolResult r = runKostra(folder(), {"verify", "seal.txt"});
      const int after = p->started;
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_FALSE(has(r.out, "the history does not hold it as sealed")) << r.out;
      std::map<int, int> now;
      for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), Quantity); m != std::sregex_iterator(); ++m) {
        const int recno = std::stoi((*m)[1]);
        EXPECT_EQ(std::stod((*m)[2]), SealedQuantity[recno - 1]) << r.out;
        now[recno] = std::stoi((*m)[3]);
      }
      ASSERT_EQ(now.size(), 2u) << r.out;
      EXPECT_EQ(now[1], now[2]) << r.out;
      EXPECT_TRUE(now[1] >= before && now[1] <= after) << now[1] << " outside " << before << ".." << after;
      seen = std::max(seen, now[1]);
      ++verifies;
    }
    {
      // The history alone: as many steps for each line, the last within the reads' moments.
      const int before = p->acked;
      const ToolResult r = runKostra(folder(), {"history", "--estimate", "00100", "--csv"});
      const int after = p->started;
      ASSERT_EQ(r.status, 0) << r.err;
      std::map<std::string, std::vector<int>> steps;
      std::istringstream rows(r.out);
      for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> cells;
        std::istringstream in(row);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        if (cells.size() == 9 && cells[6] == "ESTQTY" && cells[4] == "changed") steps[cells[3]].push_back(std::stoi(cells[8]));
      }
      ASSERT_EQ(steps.size(), 2u) << r.out;
      EXPECT_EQ(steps["1"], steps["2"]);
      EXPECT_TRUE(steps["1"].back() >= before && steps["1"].back() <= after)
          << steps["1"].back() << " outside " << before << ".." << after;
      ++listings;
    }
  }
  p->stop = true;
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(p->failed.load(), 0) << "the writer met an error";
  EXPECT_GT(seen, 1) << "the reads did not run beside the writes";
  std::cout << "[ figures  ] " << p->acked << " steps beside " << verifies << " verifies and " << listings
            << " history listings, every one whole\n";
  ::munmap(p, sizeof(Progress));
}

}  // namespace
}  // namespace kostra::testing
