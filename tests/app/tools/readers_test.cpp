// Readers beside a writer: while another process adds, changes and deletes
// records as the program does (single writes and all-or-nothing steps over
// two files), `kostra export`, `print` and `check` run against the same
// folder again and again. Each must show a whole state: the records of every
// write acknowledged before it began, none of a write begun after it ended,
// and no step half in. The writer never sees an error.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/folder_snapshot.h"
#include "data/records.h"
#include "data/step.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

constexpr int Window = 20;  // master items (and their lines) the writer keeps

// What the writer tells the readers, in memory both processes share.
struct Progress {
  std::atomic<int> started{0};  // the iteration under way
  std::atomic<int> acked{0};    // the last iteration whose writes all returned
  std::atomic<int> failed{0};   // the first error number the writer met
  std::atomic<long> longestMicros{0};
  std::atomic<bool> stop{false};
  char halt[200] = {};  // what ended the writer, if anything did
};

std::string masterNumber(int i) {
  std::string n = std::to_string(i);
  return "M" + std::string(5 - n.size(), '0') + n;
}

// Iteration i, in one step: master item i and its estimate line added, and
// those of i - Window deleted. Then, on its own, the counter item's quantity
// set to i.
void writerLoop(const std::filesystem::path& folder, Progress& p) {
  DataFiles f(folder);
  for (DataFile* file : f.inOpeningOrder()) file->open();
  auto check = [&] {
    if (!f.errors.ok() && p.failed == 0) p.failed = f.errors.code;
    return f.errors.ok();
  };
  f.BDM.clear();
  f.BDM.MASTER = "C00000";
  f.BDM.MTYPE = "B";
  f.BDM.add();
  if (!check()) return;
  for (int i = 1; !p.stop; ++i) {
    p.started = i;
    const auto begun = std::chrono::steady_clock::now();
    {
      Step step({&f.BDM, &f.EST});
      f.BDM.clear();
      f.BDM.MASTER = masterNumber(i);
      f.BDM.MTYPE = "M";
      f.BDM.MDESCR = "ITEM " + std::to_string(i);
      f.BDM.MQTY = i;
      f.BDM.add();
      f.EST.clear();
      f.EST.ESTNO = "00100";
      f.EST.ESTITM = std::to_string(i % 999 + 1);
      f.EST.ESTORD = 1;
      f.EST.ESTMAST = masterNumber(i);
      f.EST.ESTYPE = "M";
      f.EST.ESTQTY = i;
      f.EST.add();
      if (i > Window) {
        f.BDM.MASTER = masterNumber(i - Window);
        f.BDM.get(f.BDM.MASKY);
        f.BDM.remove();
        f.EST.ESTMAST = masterNumber(i - Window);
        f.EST.get(f.EST.ESTMASKY);
        f.EST.remove();
      }
      if (!check()) return;
      step.commit();
      if (!check()) return;
    }
    f.BDM.MASTER = "C00000";
    f.BDM.get(f.BDM.MASKY);
    f.BDM.MQTY = i;
    f.BDM.put();
    if (!check()) return;
    const long micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count();
    if (micros > p.longestMicros) p.longestMicros = micros;
    p.acked = i;
    usleep(2000);  // a fast typist, yet one that leaves the readers a moment
  }
  f.closeAll();
}

// The rows of a CSV text without quotes, as cells.
std::vector<std::vector<std::string>> rowsOf(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream cellsIn(line);
    for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

size_t column(const std::vector<std::string>& heading, const std::string& name) {
  const auto at = std::find(heading.begin(), heading.end(), name);
  if (at == heading.end()) throw std::runtime_error("no column " + name);
  return static_cast<size_t>(at - heading.begin());
}

// The iteration whose step a set of master numbers shows: they must be the
// writer's window ending there, whole. 0 when they are not.
int windowEnd(const std::set<int>& numbers) {
  if (numbers.empty()) return 0;
  const int last = *numbers.rbegin();
  const int first = std::max(1, last - Window + 1);
  if (*numbers.begin() != first || static_cast<int>(numbers.size()) != last - first + 1) return 0;
  return last;
}

class ReadersBesideAWriter : public ToolTest {
 protected:
  // Reads in a loop while the writer writes; a failed ASSERT returns here, so
  // that the writer is stopped all the same.
  void readAlongside(Progress& p, bool writerEnded);
};

TEST_F(ReadersBesideAWriter, EveryReadShowsAWholeStateBetweenTheWritesAroundIt) {
  addName("00100", "SCHOOL GYM");
  closeFiles();
  auto* p = static_cast<Progress*>(
      ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  new (p) Progress;
  const pid_t writer = fork();
  if (writer == 0) {
    try {
      writerLoop(folder(), *p);
    } catch (const std::exception& e) {
      std::snprintf(p->halt, sizeof p->halt, "%s", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  bool ended = false;
  while (p->acked < 1 && p->failed == 0 && !ended) {
    usleep(1000);
    ended = ::waitpid(writer, &status, WNOHANG) == writer;
  }
  try {
    readAlongside(*p, ended);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  p->stop = true;
  if (!ended) ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << p->halt;
  EXPECT_EQ(p->failed.load(), 0) << "the writer met an error";
  ::munmap(p, sizeof(Progress));
}

void ReadersBesideAWriter::readAlongside(Progress& progress, bool writerEnded) {
  Progress* p = &progress;
  if (writerEnded) return;

  const char* secondsSetting = std::getenv("KOSTRA_READERS_SECONDS");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(secondsSetting ? std::atoi(secondsSetting) : 6);
  int reads = 0, checks = 0, prints = 0, copies = 0;
  std::set<int> seenEnds;
  while (std::chrono::steady_clock::now() < until && !HasFailure() && p->failed == 0) {
    {
      const int before = p->acked;
      const ToolResult r = runKostra(folder(), {"export", "master", "--csv"});
      const int after = p->started;
      ASSERT_EQ(r.status, 0) << r.err;
      const auto rows = rowsOf(r.out);
      ASSERT_FALSE(rows.empty());
      const size_t number = column(rows[0], "number"), quantity = column(rows[0], "quantity");
      std::set<int> masters;
      int counter = -1;
      for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].at(number) == "C00000") counter = static_cast<int>(std::stod(rows[i].at(quantity)));
        else masters.insert(std::stoi(rows[i].at(number).substr(1)));
      }
      const int end = windowEnd(masters);
      EXPECT_NE(end, 0) << "not a whole window of steps:\n" << r.out;
      EXPECT_TRUE(end >= before && end <= after) << end << " outside " << before << ".." << after;
      EXPECT_TRUE(counter == end || counter == end - 1) << "counter " << counter << " beside step " << end;
      seenEnds.insert(end);
      ++reads;
    }
    {
      const int before = p->acked;
      const ToolResult r = runKostra(folder(), {"export", "estimate", "--estimate", "00100", "--csv"});
      const int after = p->started;
      ASSERT_EQ(r.status, 0) << r.err;
      const auto rows = rowsOf(r.out);
      ASSERT_FALSE(rows.empty());
      const size_t master = column(rows[0], "master");
      std::set<int> masters;
      for (size_t i = 1; i < rows.size(); ++i) masters.insert(std::stoi(rows[i].at(master).substr(1)));
      const int end = windowEnd(masters);
      EXPECT_TRUE(end != 0 && end >= before && end <= after) << end << " outside " << before << ".." << after;
      ++reads;
    }
    {
      const ToolResult r = runKostra(folder(), {"check"});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(withoutHistoryNote(r.err), "");
      ++checks;
    }
    {
      const ToolResult r = runKostra(folder(), {"print", "list-by-master", "--estimate", "00100", "--type", "M", "--to", "file:list.prn"});
      EXPECT_EQ(r.status, 0) << r.err;
      ++prints;
    }
    {
      // Both files from one copy: every line's master item is there, and only those.
      DataFiles r(folder());
      ASSERT_EQ(r.readFromCopy(folder()), 0);
      std::set<std::string> masters, lineMasters;
      r.BDM.set(r.BDM.MASKY);
      for (r.BDM.next(); r.errors.ok(); r.BDM.next())
        if (r.BDM.MASTER.trimmed() != "C00000") masters.insert(r.BDM.MASTER.trimmed());
      r.EST.set(r.EST.ESTKY);
      for (r.EST.next(); r.errors.ok(); r.EST.next()) lineMasters.insert(r.EST.ESTMAST.trimmed());
      EXPECT_EQ(masters, lineMasters);
      ++copies;
    }
  }
  EXPECT_GT(seenEnds.size(), 1u) << "the reads did not run beside the writes";
  std::cout << "[ figures  ] " << p->acked << " writer iterations (a step over two files and a change each) beside "
            << reads << " exports, " << checks << " checks, " << prints << " printouts and " << copies
            << " two-file copies, every one whole; the writer's longest iteration took "
            << static_cast<double>(p->longestMicros.load()) / 1000.0 << " ms\n";
}

}  // namespace
}  // namespace kostra::testing
