#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A long run of random keys through the whole program, in-process on the
// platform doubles: the program is started on a data folder, the keyboard
// types seeded random keys, and whenever the program ends (choice 8, Esc on
// the menu, Esc in a stop box) it is started again on the same files, as a
// user would, until the keys are spent. Then the files must be sound.

namespace kostra::stress {

struct StormOptions {
  uint64_t seed = 1;
  uint64_t keys = 100'000;
  std::filesystem::path folder;  // the data folder; it should be empty at the start
  // Check the files each time this many runs of the program have ended (0: only at the end).
  uint64_t checkEveryRuns = 25;
  // Start from files of several pages each, so that paging and the locators
  // have something to go through.
  bool prefill = true;
  // Those records with numbers that are not numbers, infinite or huge, and
  // control bytes and bytes above 127 in their texts. The files then hold
  // values `kostra check` reports, so only their structure is checked.
  bool hostile = false;
};

struct StormReport {
  uint64_t keys = 0;              // keys taken by the program
  uint64_t runs = 0;              // times the program was started
  uint64_t quits = 0;             // runs that ended from the main menu
  uint64_t checks = 0;            // file checks made between runs and at the end
  uint64_t printed = 0;           // reports and listings printed
  uint64_t beeps = 0;
  std::map<std::string, uint64_t> windows;  // keys read while each kind of window was open
  std::map<std::string, uint32_t> records;  // records in each file at the end
  std::vector<std::string> faults;          // crashes, halts, hangs, stop boxes, unsound files

  // One paragraph of figures, for the test's log and the tool's output.
  std::string figures() const;
};

StormReport runKeyStorm(const StormOptions& options);

}  // namespace kostra::stress
