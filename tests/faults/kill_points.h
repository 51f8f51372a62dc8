#pragma once
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "data/records.h"
#include "data/test_folder.h"
#include "support/test_file_system.h"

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

// Runs `work` on a fresh copy of the folder `base` killed just before its
// n-th file call, n from 1 until it runs to its end unkilled; after each,
// `check` looks at the copy's folder (whether it was killed). The sweep stops
// at the first test failure. Returns how many runs were made.
int sweepKills(const TestFolder& base, const std::function<bool(DataFiles&)>& work,
               const std::function<void(const std::filesystem::path&, bool killed)>& check);

// How a piece of work ended when one of its file calls failed.
enum class Ended { Refused, Halted, Done };

struct FailingCalls {
  int points = 0, refused = 0, halted = 0, done = 0;
};

// Runs `work` on a fresh copy of the folder `base` once for every failing
// call it can meet: each kind of call in turn, the n-th call failing alone
// and from the n-th on (ENOSPC for a write, EIO otherwise), n from 1 until the
// work makes fewer calls of that kind. `work` returns whether it reported
// success; a Halt passing through it is a halt. Then `check` looks at the
// copy's folder, its files closed. The sweep stops at the first test failure.
FailingCalls sweepFailingCalls(const TestFolder& base, std::initializer_list<TestFileSystem::Call> kinds,
                               const std::function<bool(DataFiles&)>& work,
                               const std::function<void(const std::filesystem::path&, Ended)>& check);

}  // namespace kostra::test
