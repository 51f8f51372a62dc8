// kostra quotes carry killed at random moments while it writes a quote for
// every S line of a large item: once the files are opened again, either
// every covered line has the quote's price and the quote its carried mark,
// or no line changed and no mark moved.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "data/step.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

// Order 1 is the bid line, so the item has 999 records and 998 of them are S lines.
constexpr int Lines = 998;  // the S lines of item 1, orders 2 to 999

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every run starts from a state where OLD SUB is carried at 1.00 and NEW SUB waits with another
// price, so one carry has to change all 998 lines and move the mark between two quotes.
class CarryKills : public ToolTest {
 protected:
  CarryKills() {
    addName("00100", "BIG ITEM");
    {
      Step step({&k->EST});
      for (int order = 1; order <= Lines + 1; ++order) {
        EstimateFile& e = k->EST;
        e.clear();
        e.ESTNO = "00100";
        e.ESTITM = "1";
        e.ESTORD = order;
        e.ESTYPE = order == 1 ? "B" : "S";
        e.ESTDESCR = order == 1 ? "BID" : "SUB PART";
        e.ESTQTY = 1;
        e.ESTAMT = 1;
        e.add();
      }
      step.commit();
      EXPECT_TRUE(k->errors.ok()) << k->errors.text;
    }
    // Order 0 covers every S line. NEW SUB's lump sum is 3 x 998 = 2994, which over 998 units
    // levels to 3.0000. That differs from the 1.00 the lines hold, so no line can pass as carried
    // by chance.
    writeFile(at("q.csv"), "item,order,type,vendor,basis,price\n1,0,S,OLD SUB,U,1\n1,0,S,NEW SUB,L," +
                               std::to_string(3 * Lines) + "\n");
    closeFiles();
    EXPECT_EQ(runKostra(folder(), {"quotes", "import", "--estimate", "00100", "--csv", "q.csv"}).status, 0);
    EXPECT_EQ(runKostra(folder(), {"quotes", "carry", "--estimate", "00100", "--item", "1", "--order", "0", "--vendor",
                                   "OLD SUB"})
                  .status,
              0);
  }

  // True when the carry ended by itself within the delay, false when it was killed first.
  static bool carryKilledAfter(const std::filesystem::path& dir, std::chrono::microseconds delay) {
    return kostraKilledAfter(
        dir, {"quotes", "carry", "--estimate", "00100", "--item", "1", "--order", "0", "--vendor", "NEW SUB"}, delay);
  }
};

TEST_F(CarryKills, LeaveAllOfTheCarryOrNoneOfIt) {
  TempFolder timed;
  // The timing run works on a copy too, since carrying NEW SUB in the fixture's own folder would
  // leave the later runs nothing to change.
  for (const auto& e : std::filesystem::directory_iterator(folder())) std::filesystem::copy(e.path(), timed.path() / e.path().filename());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(carryKilledAfter(timed.path(), std::chrono::seconds(30)));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  std::mt19937 random(20270103);
  int none = 0, all = 0;
  for (int run = 0; run < 20; ++run) {
    TempFolder dir;
    for (const auto& e : std::filesystem::directory_iterator(folder())) std::filesystem::copy(e.path(), dir.path() / e.path().filename());
    // The delay lies between 0 and the time a whole carry took, so kills can fall anywhere from
    // the start of the process to its last writes.
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, took.count())(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    const bool finished = carryKilledAfter(dir.path(), delay);
    // The files are checked and repaired before anything reads them, and this must succeed after a
    // kill at any moment.
    ASSERT_EQ(runKostra(dir.path(), {"check", "--repair"}).status, 0);
    // What carrying it again would change tells how far the first one got.
    const ToolResult again = runKostra(dir.path(), {"quotes", "carry", "--estimate", "00100", "--item", "1", "--order",
                                                    "0", "--vendor", "NEW SUB", "--dry-run"});
    ASSERT_EQ(again.status, 0) << again.err;
    const ToolResult marks = runKostra(dir.path(), {"quotes", "--estimate", "00100", "--csv"});
    // Price, amount and Y are matched as one piece, so the mark is known to stand on that quote's
    // row.
    const bool newMarked = has(marks.out, "NEW SUB,L,2994,0,,,") && has(marks.out, ",3.0000,2994.00,Y,998");
    const bool oldMarked = has(marks.out, ",1.0000,998.00,Y,998");
    if (has(again.err, ": 0 lines would change")) {
      ++all;
      EXPECT_TRUE(newMarked && !oldMarked) << marks.out;
    } else {
      ++none;
      // Only a killed carry may leave nothing behind. The other branch does not ask for finished,
      // because a kill can also come after the last write.
      EXPECT_FALSE(finished);
      EXPECT_TRUE(has(again.err, ": " + std::to_string(Lines) + " lines would change")) << again.err;
      EXPECT_TRUE(oldMarked && !newMarked) << marks.out;
    }
    if (HasFailure()) return;
  }
  // If every kill came too late, the runs would have shown nothing about an interrupted carry.
  EXPECT_GT(none, 0);
  std::cout << "[ figures  ] carry over " << Lines << " lines (" << took.count() / 1000 << " ms): " << none
            << " left none of it, " << all << " all of it\n";
}

}  // namespace
}  // namespace kostra::testing
