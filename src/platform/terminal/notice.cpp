/*
 * Fills lines greedily: a word joins the current line if it fits with its space, otherwise that
 * line is closed and the word tried again on an empty one. The size notice is wrapped the same
 * way.
 */
#include "platform/terminal/notice.h"

#include <algorithm>

namespace kostra {

std::vector<std::string> wrapWords(std::string_view text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  const size_t w = static_cast<size_t>(width);
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    while (!word.empty()) {
      // The joining space counts too: at width 10, a line of 6 leaves 3. The min stops a full line
      // from wrapping the unsigned result round.
      const size_t room = line.empty() ? w : w - std::min(w, line.size() + 1);
      if (word.size() <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        word = {};
      } else if (line.empty()) {
        lines.emplace_back(word.substr(0, w));  // longer than a whole line
        word.remove_prefix(w);
      } else {
        lines.push_back(std::move(line));
        // A moved-from string has no specified value, so it is emptied before reuse.
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> tooSmallNotice(int cols, int rows) {
  return wrapWords("KOSTRA needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) + " x " +
                       std::to_string(rows) + ". Please make it larger.",
                   cols);
}

}  // namespace kostra
