#include "platform/terminal/screen_mirror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kostra {
namespace {

struct Sent {
  int row, col;
  std::string text;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Sent& r) { return o << r.row << "," << r.col << " '" << r.text << "'"; }

// The runs an update sends, put onto `shown` as a terminal would show them.
std::vector<Sent> send(ScreenMirror& m, const ScreenBuffer& s, ScreenBuffer& shown) {
  std::vector<Sent> runs;
  m.update(s, [&](int row, int col, std::span<const Cell> run) {
    std::string text;
    for (size_t i = 0; i < run.size(); ++i) {
      shown.setCell(row, col + static_cast<int>(i), run[i]);
      text.push_back(static_cast<char>(run[i].ch));
    }
    runs.push_back({row, col, text});
  });
  return runs;
}

TEST(ScreenMirror, PassesEveryRowAtFirstAndOnlyChangesAfter) {
  ScreenMirror m;
  ScreenBuffer s, shown;
  EXPECT_EQ(send(m, s, shown).size(), static_cast<size_t>(ScreenBuffer::Rows));
  EXPECT_TRUE(send(m, s, shown).empty());

  s.write(3, 10, "A", DefaultAttr);
  s.write(3, 13, "B", DefaultAttr);   // a small gap: one run
  s.write(3, 40, "C", DefaultAttr);   // far off: a run of its own
  s.fillAttr(7, 80, 1, 1, attr(Yellow, Blue));  // the colour alone changed
  EXPECT_EQ(send(m, s, shown), (std::vector<Sent>{{3, 10, "A  B"}, {3, 40, "C"}, {7, 80, " "}}));

  m.forget();
  EXPECT_EQ(send(m, s, shown).size(), static_cast<size_t>(ScreenBuffer::Rows));
}

// A list area scrolled on the buffer and the same rows moved on the
// terminal: only the freed row and the bar's rows are sent, and what the
// terminal shows matches the buffer cell for cell.
TEST(ScreenMirror, AfterARowScrollSendsOnlyWhatTheScrollDidNotBring) {
  ScreenMirror m;
  ScreenBuffer s, shown;
  for (int r = 5; r <= 20; ++r) s.write(r, 8, "row " + std::to_string(r) + std::string(50, '.'), DefaultAttr);
  s.write(1, 1, "frame", attr(Yellow, Blue));
  send(m, s, shown);
  const uint64_t drawn = s.version();

  s.scroll(5, 8, 16, 65, 1);
  s.write(20, 8, "new last row", attr(Black, LightGrey));
  auto marks = s.scrollsAfter(drawn);
  ASSERT_EQ(marks.size(), 1u);
  auto rows = rowScrollFor(marks[0]);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (RowScroll{5, 16, 1}));
  shown.scroll(rows->top, 1, rows->rows, ScreenBuffer::Cols, rows->n);
  m.scrollRows(*rows);

  auto runs = send(m, s, shown);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].row, 20);
  EXPECT_EQ(runs[0].col, 1);  // the freed row is unknown: sent whole
  for (int r = 1; r <= ScreenBuffer::Rows; ++r)
    for (int c = 1; c <= ScreenBuffer::Cols; ++c) ASSERT_EQ(shown.cell(r, c), s.cell(r, c)) << r << "," << c;
}

TEST(ScreenMirror, MovesWholeRowsOnlyForWideScrollsOnTheScreen) {
  struct Case {
    ScrollMark mark;
    bool rows;
  } cases[] = {
      {{0, 5, 8, 16, 65, 1}, true},    // a list area
      {{0, 5, 8, 16, 65, -1}, true},
      {{0, 5, 8, 16, 30, 1}, false},   // narrow: the rows beside it would be sent again
      {{0, 20, 1, 10, 80, 1}, false},  // reaches below the screen
      {{0, 5, 1, 4, 80, 4}, false},    // moves everything out
      {{0, 5, 1, 4, 80, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(rowScrollFor(c.mark).has_value(), c.rows) << c.mark.row << " " << c.mark.cols;
}

}  // namespace
}  // namespace kostra
