#pragma once
#include <filesystem>
#include <string>

// How the program ends, as the shell sees it: the exit status, and the words
// on standard error (after the terminal is restored) when it did not end by
// the user's choice on the main menu.

namespace kostra {

namespace exit_status {
inline constexpr int Done = 0;            // ended from the main menu or the title screen
inline constexpr int CannotStart = 1;     // no terminal, or no current directory
inline constexpr int Usage = 2;           // an argument it does not know
inline constexpr int Halted = 3;          // a file error it cannot go on from
inline constexpr int EndedFromStopBox = 4;  // the user ended it from the program-stop box
}  // namespace exit_status

// Ending from the stop box: its message, the data folder and what the error
// means for the user. `code` and `osError` are the error state the box was
// shown for (0 when none). Lines, each starting "kostra: ".
std::string stopBoxEnding(const std::string& message, int code, int osError, const std::filesystem::path& folder);

// A halt report with the data folder and what the error means for the user.
std::string haltEnding(const std::string& report, int code, const std::filesystem::path& folder);

// A save was cut short in the folder and cannot be finished there (its
// files refuse writes): why, as the system says it ("the file system is
// read-only"), and what to do, in a sentence.
std::string unfinishedSaveAdvice(const std::filesystem::path& folder);
// The same on one screen row (at most 80 characters), in capitals.
std::string unfinishedSaveRow(const std::filesystem::path& folder);

// What an error number means for the user, as lines starting "kostra: ";
// empty when there is nothing more to say than the error's text.
std::string adviceFor(int code, int osError);

}  // namespace kostra
