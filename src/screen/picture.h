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

// What a numeric entry takes: any number, a whole number (a SHORT value), or
// a rate, which may also be typed in per cent with a trailing "%".
enum class NumberKind { Decimal, Whole, Rate };

// The text of a numeric entry read as a stored value: blanks around it, an
// optional sign, digits with at most one decimal point, and for a rate a
// trailing "%" ("5%" is 0.05). A blank text is 0. Anything else ("0.10.1",
// "12a", "2,15", "1e308", "7.5" for a whole number, "40000" for a SHORT) is
// refused, never read in part: `refusal` then says what the field takes.
struct TypedNumber {
  std::optional<double> value;
  const char* refusal = nullptr;
};
TypedNumber readTypedNumber(std::string_view text, NumberKind kind);

// What a numeric entry takes, from its value and its properties.
NumberKind numberKindOf(const Element& entry);

// Why a numeric entry of that kind cannot take the character typed; null for
// a character that may be part of its number.
const char* refusedCharacter(uint8_t c, NumberKind kind);

// The messages, each fitting a form's message line of 30 characters.
namespace number_message {
inline constexpr const char* Decimal = "NOT A NUMBER, E.G. -12.5";
inline constexpr const char* Whole = "A WHOLE NUMBER, PLEASE";
inline constexpr const char* WholeRange = "WHOLE NUMBER, -32768 TO 32767";
inline constexpr const char* Rate = "A RATE, E.G. 0.05 OR 5%";
inline constexpr const char* Comma = "USE . FOR DECIMALS";
}  // namespace number_message

}  // namespace kostra
