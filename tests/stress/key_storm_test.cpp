// Random keys through every screen the main menu leads to: nothing crashes,
// halts or hangs, no stop box appears, and the files stay sound.

#include <gtest/gtest.h>

#include "key_storm.h"
#include "stress_folder.h"

namespace kostra::stress {
namespace {

TEST(KeyStorm, AHundredThousandRandomKeysLeaveTheProgramRunningAndTheFilesSound) {
  StressFolder folder;
  StormOptions o;
  o.seed = 20260307;
  o.keys = 100'000;
  o.folder = folder.path();
  const StormReport r = runKeyStorm(o);
  std::cout << r.figures();
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
  EXPECT_EQ(r.keys, o.keys);

  // The keys reached every screen behind the main menu, and the forms wrote records.
  for (const char* w : {"master list", "master form", "estimate names", "estimate name form", "estimate selection",
                        "estimate items", "new item form", "item form", "company list", "company form",
                        "company choice", "customer list", "customer form", "reports menu", "estimate prompt",
                        "type prompt", "quotation prompt", "listings menu", "master type prompt"})
    EXPECT_GT(r.windows.count(w) ? r.windows.at(w) : 0, 0u) << w;
  EXPECT_GT(r.printed, 0u);
  for (const auto& [file, n] : r.records) EXPECT_GT(n, 0u) << file;
}

}  // namespace
}  // namespace kostra::stress
