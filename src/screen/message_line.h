#pragma once
#include <string>
#include <string_view>

namespace kostra {

// A message as a form's message line shows it: without its leading blanks,
// centred in `width` characters. Trailing blanks are part of the message and
// count in the centring ("DUPLICATES NOT ALLOWED " starts one column further
// left than the same words without their blank).
std::string centredMessage(std::string_view message, int width = 30);

}  // namespace kostra
