#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/screen_buffer.h"

namespace kostra {

// A message as a form's message line shows it: without its leading blanks,
// centred in `width` characters. Trailing blanks are part of the message and
// count in the centring ("DUPLICATES NOT ALLOWED " starts one column further
// left than the same words without their blank).
std::string centredMessage(std::string_view message, int width = 30);

// The screen's message row under the windows (row 25): the text centred in
// its 80 columns, the rest of the row blank, all in `colour`, shown at once.
inline constexpr int MessageRow = 25;
void showOnMessageRow(ScreenBuffer& screen, std::string_view text, Attr colour);

// For Database::watchWaits: a text shown on the message row while a write
// waits, and the row as it was put back once the wait is over.
std::function<void(const std::string& text)> waitsOnMessageRow(ScreenBuffer& screen);

}  // namespace kostra
