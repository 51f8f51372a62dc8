/*
 * Adds one stamped line to the log in a data folder, turning every failure into a false answer.
 */
#include "platform/error_log.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace kostra {

bool appendToErrorLog(const std::filesystem::path& folder, std::string_view text, const DateTime& when) {
  try {
    std::ofstream out(folder / ErrorLogName, std::ios::app | std::ios::binary);
    if (!out) return false;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", when.year, when.month, when.day,
                  when.hour, when.minute, when.second);
    std::string line(text);
    // Line breaks become blanks so that an entry stays on one line: "a\nb" is logged as "a b".
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    out << stamp << line << '\n';
    // Flushed before the test, so a failed write shows in the answer.
    out.flush();
    return static_cast<bool>(out);
  } catch (...) {
    return false;
  }
}

}  // namespace kostra
