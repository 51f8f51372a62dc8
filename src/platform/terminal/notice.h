#pragma once
#include <string>
#include <string_view>
#include <vector>

// The plain notice a terminal smaller than the program's screen shows.

namespace kostra {

// Text broken into lines of at most `width` columns between words; a word
// longer than a line is cut where the line ends.
std::vector<std::string> wrapWords(std::string_view text, int width);

// The notice for a terminal of cols x rows, in lines that fit its width.
std::vector<std::string> tooSmallNotice(int cols, int rows);

}  // namespace kostra
