#pragma once
#include <optional>
#include <string>
#include <string_view>

// Text between the outside world (UTF-8: command lines, CSV files, messages)
// and the data files (the PC character set, one byte a character).

namespace kostra::tools {

// UTF-8 text as PC-character bytes, or none with `problem` saying why: text
// that is not UTF-8, or a character without a PC form (a tab or a newline
// included).
std::optional<std::string> utf8ToPc(std::string_view utf8, std::string& problem);

// PC-character bytes without their trailing blanks, in UTF-8.
std::string pcToUtf8(std::string_view pc);

// Text from outside (a cell, a heading) as a message shows it on a terminal:
// control characters (C0, DEL, C1) and bytes that are not UTF-8 as \xHH, and
// characters that turn the direction of the text as \uHHHH, so that no cell
// can clear the screen, set the window title or hide what follows.
std::string visible(std::string_view text);

// UTF-8 text as a JSON string, quotes included.
std::string jsonString(const std::string& utf8);

// A number the way the forms store it: upper case, without leading blanks.
std::string asKeyNumber(std::string pc);

}  // namespace kostra::tools
