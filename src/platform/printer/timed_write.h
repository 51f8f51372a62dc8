#pragma once
#include <chrono>
#include <string>
#include <string_view>

// Writing a report to a reader that may stop taking it: a printer command's
// pipe, a FIFO named as the destination file. The program never waits on it
// for longer than a time limit.

namespace kostra {

// How long a reader may take nothing of the report, or a printer command
// take to end after it, before the print counts as failed.
inline constexpr std::chrono::milliseconds ReaderTimeLimit{30'000};

enum class Written { All, Failed, TimedOut };

// Writes all bytes to a non-blocking descriptor, waiting at most `limit`
// each time its reader takes nothing. Failed leaves errno set (EPIPE when the
// reader went away: SIGPIPE is held back meanwhile).
Written writeWithin(int fd, std::string_view bytes, std::chrono::milliseconds limit);

// "30 seconds", "300 ms".
std::string spoken(std::chrono::milliseconds limit);

}  // namespace kostra
