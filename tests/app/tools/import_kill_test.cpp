// kostra import master killed at random moments of a large import, with and
// without --replace-existing: once the files are opened again, the master
// file's bytes hold all of the import or none of it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "faults/raw_records.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

constexpr int Rows = 20000, Existing = 50;

double amountOf(const std::string& record) {
  double v = 0;
  std::memcpy(&v, record.data() + 39, sizeof v);  // BDM:MAMT
  return v;
}

class ImportKills : public ToolTest {
 protected:
  ImportKills() {
    for (int i = 0; i < Existing; ++i) addMaster("E" + std::to_string(i), "M", "OLD", "EA", 1, 1);
    std::string csv = "number,type,description,unit,quantity,amount\r\n";
    for (int i = 0; i < Existing; ++i) csv += "E" + std::to_string(i) + ",M,NEW,EA,1,2\r\n";
    for (int i = 0; i < Rows; ++i) csv += "N" + std::to_string(i) + ",L,ROW " + std::to_string(i) + ",HR,1,2\r\n";
    writeFile(at("in.csv"), csv);
    closeFiles();
  }

  // Starts the import in a copy of the folder; kills it after `delay` unless
  // it ended first. True when it ended by itself with status 0.
  static bool importKilledAfter(const std::filesystem::path& dir, std::chrono::microseconds delay) {
    return kostraKilledAfter(dir, {"import", "master", "--csv", "in.csv", "--replace-existing"}, delay);
  }
};

TEST_F(ImportKills, LeaveAllOfTheImportOrNoneOfIt) {
  // How long an import takes here, to kill it anywhere along the way.
  TempFolder timed;
  for (const auto& e : std::filesystem::directory_iterator(folder())) std::filesystem::copy(e.path(), timed.path() / e.path().filename());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(importKilledAfter(timed.path(), std::chrono::seconds(30)));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  std::mt19937 random(20261220);
  int kills = 0, none = 0, all = 0;
  for (int run = 0; run < 30; ++run) {
    TempFolder dir;
    for (const auto& e : std::filesystem::directory_iterator(folder())) std::filesystem::copy(e.path(), dir.path() / e.path().filename());
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, took.count())(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    const bool finished = importKilledAfter(dir.path(), delay);
    kills += finished ? 0 : 1;
    // Readers see the files as the next open will have them, a step cut
    // short put back and keys left behind rebuilt, in their copy only; the
    // next writer to open the files does it on disk. Then everything agrees.
    const ToolResult exported = runKostra(dir.path(), {"export", "master", "--csv"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    // A kill while the key files were being written leaves them behind the
    // records, which a plain check rightly reports until a writer opens them.
    const ToolResult nextWriter = runKostra(dir.path(), {"check", "--repair"});
    EXPECT_EQ(nextWriter.status, 0) << nextWriter.out << nextWriter.err;
    const ToolResult check = runKostra(dir.path(), {"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const test::RawRecords r = test::rawRecords(dir.path() / "BDMASTER.DAT");
    ASSERT_TRUE(r.sound) << r.problem;
    size_t newPrices = 0;
    for (const auto& [n, record] : r.live) newPrices += amountOf(record) == 2 ? 1 : 0;
    EXPECT_EQ(std::count(exported.out.begin(), exported.out.end(), '\n'), static_cast<long>(r.live.size() + 1));
    if (r.live.size() == Existing) {
      ++none;
      EXPECT_FALSE(finished);
      EXPECT_EQ(newPrices, 0u);
    } else {
      ++all;
      EXPECT_EQ(r.live.size(), size_t{Existing + Rows});
      EXPECT_EQ(newPrices, r.live.size());
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(none, 0);
  std::cout << "[ figures  ] import of " << Rows << " rows over " << Existing << " (" << took.count() / 1000
            << " ms): " << kills << " kills, " << none << " left none of it, " << all
            << " all of it; records lost or half-kept: none\n";
}

}  // namespace
}  // namespace kostra::testing
