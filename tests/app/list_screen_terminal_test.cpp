// The master list in a real terminal (tmux): the program sends only what
// changed and moves the list's rows with the terminal's scroll region, so
// what the terminal shows is checked against the records themselves and
// against a repaint of the whole screen after scrolls, pages, a form opened
// and closed, and a resize.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/kostra.h"
#include "platform/doubles.h"
#include "support/app_fixture.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;

constexpr int Items = 200;
constexpr int FirstListRow = 7, ListRows = 16;  // the master list's rows on the screen

std::string masterNumber(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%06d", i * 10);
  return b;
}

// Every cell of the terminal, glyph and colours, one string a row. The
// program's default pair is light grey on black, which a cell may carry as
// the terminal's default colours or as those colours named.
std::vector<std::string> picture(tmux::Session& s) {
  std::vector<std::string> rows;
  for (const auto& row : s.cells()) {
    std::string r;
    for (const tmux::Cell& c : row)
      r += c.glyph + "|" + std::to_string(c.fg < 0 ? 7 : c.fg) + "," + std::to_string(c.bg < 0 ? 0 : c.bg) +
           (c.bold ? "b" : "") + (c.blink ? "k" : "") + (c.reverse ? "r" : "") + " ";
    rows.push_back(r);
  }
  return rows;
}

// The rows where two pictures differ, for a failure's message.
std::string differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string out;
  for (size_t r = 0; r < std::max(a.size(), b.size()); ++r) {
    const std::string x = r < a.size() ? a[r] : "", y = r < b.size() ? b[r] : "";
    if (x != y) out += "row " + std::to_string(r + 1) + ":\n  " + x + "\n  " + y + "\n";
  }
  return out;
}

class ListScreen : public ::testing::Test {
 protected:
  ListScreen() {
    TestPlatform tp;
    Kostra k(tp.platform, folder.path());
    for (DataFile* f : k.inOpeningOrder()) f->create();
    MasterFile& m = k.BDM;
    for (int i = 0; i < Items; ++i) {
      m.clear();
      m.MASTER = masterNumber(i);
      m.MTYPE = "M";
      m.MDESCR = "Item " + std::to_string(i);
      m.MUNIT = "EA";
      m.MQTY = 1.0;
      m.MAMT = static_cast<double>(i);
      m.add();
    }
    EXPECT_TRUE(k.errors.ok()) << k.errors.text;
  }

  // The list rows show items first .. first + 15, each with its own
  // description, in order.
  static bool showsFrom(tmux::Session& s, int first) {
    for (int r = 0; r < ListRows; ++r) {
      const std::string row = s.row(FirstListRow + r);
      const std::string want = masterNumber(first + r) + "  M   Item " + std::to_string(first + r) + " ";
      if (row.find(want) == std::string::npos) return false;
    }
    return true;
  }

  // The selector bar's row among the list rows (1 to 16), 0 when none shows.
  static int barRow(tmux::Session& s) {
    for (int r = 0; r < ListRows; ++r)
      if (s.cell(FirstListRow + r, 12).bg == 0) return r + 1;  // the rows are black on light grey
    return 0;
  }

  testing::TempFolder folder;
};

TEST_F(ListScreen, StaysRightThroughScrollsPagesAFormAndAResize) {
  KOSTRA_REQUIRE_TMUX();
  tmux::Session::Options o;
  o.workDir = folder.path();
  tmux::Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("3");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitUntil([&] { return showsFrom(s, 0) && barRow(s) == 1; })) << s.dump();

  struct Step {
    const char* what;
    std::string_view key;
    int times, first, bar;  // what the list shows after the keys
  } steps[] = {
      {"Down to the last row", keys::Down, 15, 0, 16},
      {"Down scrolling", keys::Down, 5, 5, 16},
      {"PgDn", keys::PgDn, 3, 53, 16},
      {"Up to the first row", keys::Up, 15, 53, 1},
      {"Up scrolling", keys::Up, 5, 48, 1},
      {"PgUp", keys::PgUp, 1, 32, 1},
      {"Down and Up in turn", keys::Down, 1, 32, 2},
  };
  for (const Step& step : steps) {
    for (int i = 0; i < step.times; ++i) s.send(step.key);
    EXPECT_TRUE(s.waitUntil([&] { return showsFrom(s, step.first) && barRow(s) == step.bar; }))
        << step.what << "\n" << s.dump();
  }

  // Only the bar's row shows the bar, and a repaint of the whole screen (a
  // resize makes one) changes no cell of what the updates left.
  const auto shown = picture(s);
  s.resize(100, 30);
  ASSERT_TRUE(s.waitUntil([&] { return s.query("#{window_width}") == "100"; })) << s.dump();
  s.resize(80, 25);
  EXPECT_TRUE(s.waitUntil([&] { return picture(s) == shown; })) << differences(picture(s), shown);

  // A form opened over the list and left again gives the list back as it was.
  s.send(keys::Ins);
  ASSERT_TRUE(s.waitForText("MASTER ITEMS")) << s.dump();
  s.send(keys::Esc);
  ASSERT_TRUE(s.waitWhileText("MASTER ITEMS")) << s.dump();
  EXPECT_TRUE(s.waitUntil([&] { return picture(s) == shown; })) << differences(picture(s), shown);

  // Scrolling goes on from there as before.
  for (int i = 0; i < 16; ++i) s.send(keys::Down);
  EXPECT_TRUE(s.waitUntil([&] { return showsFrom(s, 34) && barRow(s) == 16; })) << s.dump();
}

}  // namespace
}  // namespace kostra
