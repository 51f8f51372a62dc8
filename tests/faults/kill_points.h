#pragma once
#include <filesystem>
#include <functional>

#include "data/records.h"

// Kills at every point of a piece of work: the work runs in a child process
// on the folder's five files, their calls going through the tests' file
// system, and the child is killed just before its n-th file call. Syncs are
// skipped: a killed process loses nothing that the system already holds.

namespace kostra::test {

// Runs `work` in a child killed just before its n-th file call (counted from
// the moment the files are open); true when it was killed. `reported` is set
// to what `work` returned, when it returned before the kill.
bool killedBeforeCall(const std::filesystem::path& folder, long n, const std::function<bool(DataFiles&)>& work,
                      bool* reported = nullptr);

// Opens the five files in a child killed just before its n-th file call,
// as a start after a kill does; true when it was killed.
bool killedOpen(const std::filesystem::path& folder, long n);

}  // namespace kostra::test
