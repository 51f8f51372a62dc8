// F7 in the built program in a real terminal (tmux): the balanced bid over
// the estimate items list, a mark-up typed, the price written and shown in
// the list, and in the file once the program has ended.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/records.h"
#include "support/totals_examples.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;

TEST(SpreadInATerminal, F7SetsThePriceForAMarkUp) {
  KOSTRA_REQUIRE_TMUX();
  testing::TempFolder folder;
  testing::makeFolderOfTotalsExamples(folder.path());
  tmux::Session::Options o;
  o.workDir = folder.path();
  tmux::Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(tmux::atFirstEstimate(s, "LABOR"));  // 00100, the first name
  s.send("\x1b[18~");  // F7 as xterm sends it
  ASSERT_TRUE(s.waitForText("BALANCED BID")) << s.dump();
  s.send("0.1");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("92.79")) << s.dump();
  EXPECT_TRUE(s.waitForText("46.40")) << s.dump();
  s.send(keys::Enter);
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("46.4000")) << s.dump();  // back in the list
  s.send(keys::Esc);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  s.send("8");
  s.send(keys::Enter);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 0);

  DataFiles files(folder.path());
  for (DataFile* f : files.inOpeningOrder()) f->open();
  ASSERT_TRUE(files.errors.ok()) << files.errors.text;
  std::vector<double> bids;
  for (const testing::EstimateLine& l : testing::readEstimateLines(files)) {
    if (l.estno == "00100" && l.ord == 1) bids.push_back(l.amt);
  }
  EXPECT_EQ(bids, std::vector<double>{46.40});
}

}  // namespace
}  // namespace kostra
