// Random keys through every screen the main menu leads to: nothing crashes,
// halts or hangs, no stop box appears, and the files stay sound; started from
// ordinary records, and from records full of numbers that are not numbers and
// of control bytes.

#include <gtest/gtest.h>

#include "data/records.h"
#include "key_storm.h"
#include "stress_folder.h"

namespace kostra::stress {
namespace {

struct StormCase {
  const char* name;
  uint64_t seed, keys;
  bool hostile;
};

void PrintTo(const StormCase& c, std::ostream* os) { *os << c.name; }

class KeyStorm : public ::testing::TestWithParam<StormCase> {};

TEST_P(KeyStorm, LeavesTheProgramRunningAndTheFilesSound) {
  StressFolder folder;
  StormOptions o;
  o.seed = GetParam().seed;
  o.keys = GetParam().keys;
  o.hostile = GetParam().hostile;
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
  // The five, that is: the storm types no key of the files beside them.
  kostra::DataFiles declarations(o.folder);
  for (kostra::DataFile* f : declarations.theFive())
    EXPECT_GT(r.records.count(f->fileName()) ? r.records.at(f->fileName()) : 0, 0u) << f->fileName();
}

INSTANTIATE_TEST_SUITE_P(Seeded, KeyStorm,
                         ::testing::Values(StormCase{"AHundredThousandKeys", 20260307, 100'000, false},
                                           StormCase{"FiftyThousandKeysOnHostileRecords", 20260308, 50'000, true}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kostra::stress
