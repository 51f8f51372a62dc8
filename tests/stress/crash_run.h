#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The built program in tmux, driven through its screens by a script that
// adds, changes and deletes records in all five files, and killed with
// SIGKILL at random moments: in the middle of typing, right after the key that
// writes a record, while it starts and rebuilds its keys. After each kill it
// is started again on the same folder; every list must then show each record
// whose form had been seen to close, and the change that the kill cut short
// either whole or not at all. From time to time the program is ended from its
// menu and `kostra check` must find the files sound.

namespace kostra::stress {

struct CrashOptions {
  uint64_t seed = 1;
  uint64_t kills = 0;                  // stop after this many kills (0: no limit)
  std::chrono::seconds duration{0};    // stop after this long (0: no limit)
  std::filesystem::path program;       // the built program
  std::filesystem::path folder;        // the data folder, empty at the start
  // Lines of an estimate that has no name, so no list shows them: their key
  // files take a while to rebuild, and kills while starting fall in the rebuild.
  int ballast = 3000;
};

struct CrashReport {
  uint64_t kills = 0;             // kills the program came back from
  uint64_t killsAfterWrite = 0;   // of them: right after the key that writes
  uint64_t killsAtStart = 0;      // of them: while the program started
  uint64_t starts = 0;
  uint64_t rebuilds = 0;          // starts that showed the rebuilding message
  uint64_t writes = 0;            // changes whose form was seen to close
  uint64_t cutDone = 0;           // changes cut short by a kill, found done after it
  uint64_t cutUndone = 0;         // ... found not done
  uint64_t checks = 0;            // ends from the menu followed by kostra check
  uint64_t recordsLost = 0;       // records whose form had closed that a restart did not show
  std::vector<std::string> faults;

  // "kills 20 (...)": one line of figures, and a second per fault.
  std::string figures() const;
  void add(const CrashReport& other);
};

CrashReport runCrashes(const CrashOptions& options);

}  // namespace kostra::stress
