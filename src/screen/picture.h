#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "data/value.h"
#include "screen/window_layout.h"

// Values through pictures: how display fields and entries show a value, and
// the plain text a numeric entry is edited as.

namespace kostra {

// The picture of a field bound to v: `pattern` when given, else a text of
// `width` columns (the value's size when 0); a number given only a width
// shows as an integer ("##0" for 3).
Picture pictureFor(const Value& v, int width, const char* pattern);

// The value as the picture shows it: exactly picture.width bytes.
std::string showThrough(const Value& v, const Picture& p);

// A number as a numeric entry edits it: rounded to the picture's decimals,
// without padding, grouping commas or trailing fraction zeros, and zero as
// an empty text; padded with blanks to the picture's width.
std::string numberEditText(double v, const Picture& p);

// The text of a numeric entry read as a number: blanks around it, an optional
// sign, digits with at most one decimal point. A blank text is 0. None when
// the text is anything else ("0.10.1", "1-2", "1..5", "12a", "-"): such a text
// is refused, never read in part.
std::optional<double> readTypedNumber(std::string_view text);

}  // namespace kostra
