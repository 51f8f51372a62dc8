/*
 * Picks the index a highlight moves to, working only on the list of choices passed in and keeping
 * no state between calls. Arrow moves compare screen positions, a typed letter compares first
 * characters, and a field's value is matched against the choice texts to find where to start. The
 * given index must be valid for arrow moves, since it is used unchecked.
 */
#include "screen/choice_movement.h"

#include "screen/field_editor.h"

namespace kostra {

namespace {
constexpr double RowInColumns = 3.2;

// Squared, as only the order matters: one row down counts 10.24, so 3 columns across (9) is nearer
// and 4 columns (16) is farther.
double distance2(const Choice& a, const Choice& b) {
  const double dc = b.col - a.col;
  const double dr = (b.row - a.row) * RowInColumns;
  return dc * dc + dr * dr;
}

bool lies(const Choice& from, const Choice& c, Direction d) {
  switch (d) {
    case Direction::Left: return c.col < from.col;
    case Direction::Right: return c.col > from.col;
    case Direction::Up: return c.row < from.row;
    case Direction::Down: return c.row > from.row;
  }
  return false;
}

// The leftmost (or rightmost) choice on a row; ties go to the first declared.
int lineEnd(const std::vector<Choice>& choices, int row, bool rightmost) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
    const Choice& c = choices[static_cast<size_t>(i)];
    if (c.row != row) continue;
    if (best < 0 || (rightmost ? c.col > choices[static_cast<size_t>(best)].col
                               : c.col < choices[static_cast<size_t>(best)].col))
      best = i;
  }
  return best;
}
}  // namespace

std::optional<int> nearestChoice(const std::vector<Choice>& choices, int from, Direction d) {
  const Choice& here = choices[static_cast<size_t>(from)];
  if (d == Direction::Left || d == Direction::Right) {
    const bool right = d == Direction::Right;
    // The current choice is itself on this row, so an end is always found and can be used as an
    // index.
    const int end = lineEnd(choices, here.row, right);
    if (choices[static_cast<size_t>(end)].col == here.col) return lineEnd(choices, here.row, !right);
  }
  // Away from the line's end, Left and Right also weigh choices on other rows. On equal distances
  // the first declared stays.
  std::optional<int> best;
  double bestDistance = 0;
  for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
    const Choice& c = choices[static_cast<size_t>(i)];
    if (i == from || !lies(here, c, d)) continue;
    const double dist = distance2(here, c);
    if (!best || dist < bestDistance) {
      best = i;
      bestDistance = dist;
    }
  }
  return best;
}

std::optional<int> choiceStartingWith(const std::vector<Choice>& choices, int from, uint8_t c) {
  const int n = static_cast<int>(choices.size());
  // The last step comes back to `from` itself, so a sole match returns the current choice.
  for (int step = 1; step <= n; ++step) {
    const int i = (from + step) % n;
    const std::string& t = choices[static_cast<size_t>(i)].text;
    const size_t first = t.find_first_not_of(' ');
    if (first != std::string::npos && toUpperPc(static_cast<uint8_t>(t[first])) == toUpperPc(c)) return i;
  }
  return std::nullopt;
}

int choiceOfValue(const std::vector<Choice>& choices, const Value& v) {
  for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
    const std::string& t = choices[static_cast<size_t>(i)].text;
    // The text is cut or padded to the value's size first, so trailing blanks don't prevent a
    // match.
    const bool same = v.kind() == ValueKind::String ? v.text() == fitText(t, v.size()) : v.number() == readNumber(t);
    if (same) return i;
  }
  return 0;
}

}  // namespace kostra
