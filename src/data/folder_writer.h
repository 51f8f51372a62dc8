#pragma once
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

// Who holds a folder for writing: the writer writes one line into the lock
// file once it has the writer's lock (folder_lock.h) and empties it when it
// lets go, so that a writer refused can say which program to quit.
//
//   "writer <pid> <start> <since>\n"
//
// <pid> the writer's process id, <start> its start time in clock ticks
// since boot (field 22 of /proc/<pid>/stat), <since> when it took the lock
// (seconds since 1970). The line is only a hint: a process that crashed
// leaves it behind and the pid may since be another program's, so it is
// believed only while that pid runs with that very start time.
//
// The pid is the one /proc knows this process by, not getpid(): in a pid
// namespace that kept the outer /proc (unshare -p without its own mount)
// getpid() is a small number that /proc gives to another program. Without a
// /proc the start time is unknown (0), and such a line names nobody.

namespace kostra {

struct FolderWriter {
  long pid = 0;
  unsigned long long startTicks = 0;
  std::time_t since = 0;
};

// Where the processes are read from; a test gives a folder laid out alike.
inline const std::filesystem::path ProcFolder = "/proc";

// This process, holding the lock from now.
FolderWriter thisWriter(const std::filesystem::path& proc = ProcFolder);
std::string writerLine(const FolderWriter& w);
// The line as written by writerLine; nothing for anything else.
std::optional<FolderWriter> parseWriterLine(const std::string& text);
// The start time of a running process; nothing when there is none of that pid.
std::optional<unsigned long long> processStartTicks(long pid, const std::filesystem::path& proc = ProcFolder);
// The writer the line names when it still runs; nothing when the line is
// absent, malformed, left by a process that has ended, or without a start time.
std::optional<FolderWriter> liveWriter(const std::string& lockFileText,
                                       const std::filesystem::path& proc = ProcFolder);
// "process 1234 (kostra), since 22:31 on 2027-01-03", in local time.
std::string describeWriter(const FolderWriter& w);

}  // namespace kostra
