#pragma once
// Reading a report's bytes back as the paper a line printer makes of them,
// and writing expected lines the way a layout table gives them.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kostra::testing {

// CR returns the head to column 1, LF feeds one line, every other byte prints
// where the head stands. The last entry is the line the head stands on when
// the stream ends.
inline std::vector<std::string> paperOf(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  return lines;
}

inline long lineFeedsOf(const std::string& bytes) { return std::count(bytes.begin(), bytes.end(), '\n'); }

// A line of a layout table: each text from its column (counted from 1).
inline std::string placed(std::initializer_list<std::pair<int, std::string>> items) {
  std::string line;
  for (const auto& [column, text] : items) {
    size_t at = static_cast<size_t>(column - 1);
    if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
    line.replace(at, text.size(), text);
  }
  return line;
}

// A line without its trailing blanks, as a reader sees it.
inline std::string trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The lines of a paper as a reader sees them, from `from` to before `to`.
inline std::vector<std::string> seen(const std::vector<std::string>& paper, size_t from, size_t to) {
  std::vector<std::string> out;
  for (size_t i = from; i < to && i < paper.size(); ++i) out.push_back(trimmed(paper[i]));
  return out;
}

}  // namespace kostra::testing
