// Records holding control bytes, escape sequences, bytes 128 to 255 and
// numbers that are not numbers, written straight into the data files: the
// lists and forms of the real program in a terminal show every byte as its
// glyph, every such number as asterisks, and nothing reaches the terminal as
// a control: the alternate screen, the colours, the cursor and the window
// title stay as the program set them.

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "data/records.h"
#include "platform/cp437.h"
#include "support/app_fixture.h"
#include "screen_snapshot.h"
#include "tmux_session.h"

namespace kostra::stress {
namespace {

namespace keys = tmux::keys;
constexpr std::string_view Esc = "\x1b[27u";  // Esc as an unambiguous report

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Sequences a terminal would act on, then every byte from 0 to 255.
std::string hostileBytes() {
  std::string s;
  for (std::string_view seq : {
           std::string_view("\x1b[2J\x1b[H"),     // clear the screen, cursor home
           std::string_view("\x1b[?1049l"),       // leave the alternate screen
           std::string_view("\x1b]0;TAKEN\x07"),  // set the window title
           std::string_view("\x1b[31;46m"),       // colours
           std::string_view("\x1b[?25l"),         // hide the cursor
           std::string_view("\x1b" "c"),          // reset the terminal
           std::string_view("\x9b" "5A"),         // cursor up, as an 8-bit control
           std::string_view("\r\n\b\t\v\f"),
       })
    s += seq;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Pieces of the hostile bytes, `width` at a time, the last one padded.
std::vector<std::string> pieces(size_t width) {
  const std::string all = hostileBytes();
  std::vector<std::string> out;
  for (size_t at = 0; at < all.size(); at += width) out.push_back(fitText(all.substr(at, width), static_cast<int>(width)));
  return out;
}

// What a person sees for these bytes: each byte's glyph, byte 0 a blank.
std::string glyphs(std::string_view bytes) { return cp437ToUtf8(bytes); }

struct ListRow {
  int col;            // window column of the text
  std::string bytes;  // what the record holds there
};

class HostileData : public ::testing::Test {
 protected:
  HostileData() { writeRecords(); }

  void writeRecords() {
    DataFiles f(folder.path());
    for (DataFile* file : f.inOpeningOrder()) {
      file->open();
      if (f.errors.code == err::FileNotFound) file->create();
      ASSERT_TRUE(f.errors.ok()) << file->fileName() << ": " << f.errors.text;
    }
    customers = pieces(40);
    for (size_t i = 0; i < customers.size(); ++i) {
      f.CUS.clear();
      f.CUS.CUSTNO = "H" + std::to_string(10 + i);
      f.CUS.CUSTNAM = customers[i];
      f.CUS.add();
    }
    masterDescr = pieces(20)[0];
    const double odd[][2] = {{NaN, Inf}, {1e300, -Inf}, {-1e300, std::numeric_limits<double>::max()}};
    for (int i = 0; i < 3; ++i) {
      f.BDM.clear();
      f.BDM.MASTER = "M" + std::to_string(i + 1);
      f.BDM.MTYPE = "\x1b";
      f.BDM.MDESCR = pieces(20)[static_cast<size_t>(i)];
      f.BDM.MUNIT = "\x1b[0m";
      f.BDM.MQTY = odd[i][0];
      f.BDM.MAMT = odd[i][1];
      f.BDM.add();
    }
    f.COD.clear();
    f.COD.CONOBR = "C1";
    f.COD.CONAM = pieces(40)[1];
    f.COD.ALBURDN = NaN;
    f.COD.CDERDN = Inf;
    f.COD.add();
    f.BNM.clear();
    f.BNM.NAMNO = "N1";
    f.BNM.NAMDSC = pieces(35)[2];
    f.BNM.NAMCOMNT = pieces(40)[3];
    f.BNM.DE1 = NaN;
    f.BNM.add();
    for (int i = 0; i < 3; ++i) {
      f.EST.clear();
      f.EST.ESTNO = "N1";
      f.EST.ESTITM = std::to_string(i + 1);
      f.EST.ESTORD = 1;
      f.EST.ESTMAST = "\x1b[2J";
      f.EST.ESTYPE = "\x07";
      f.EST.ESTDESCR = pieces(20)[static_cast<size_t>(i + 3)];
      f.EST.ESTUNIT = "\x9b" "2J";
      f.EST.ESTQTY = odd[i][0];
      f.EST.ESTAMT = odd[i][1];
      f.EST.add();
    }
    for (DataFile* file : f.inOpeningOrder()) ASSERT_TRUE(file->isOpen());
    f.closeAll();
    ASSERT_TRUE(f.errors.ok()) << f.errors.text;
  }

  tmux::Session::Options inFolder() {
    tmux::Session::Options o;
    o.workDir = folder.path();
    return o;
  }

  // The terminal as the program left it: its alternate screen, the window
  // title, blank rows above and below every window.
  void expectTerminalUndisturbed(tmux::Session& s, const Snapshot& shot, const std::string& where) {
    EXPECT_EQ(s.query("#{alternate_on}"), "1") << where;
    EXPECT_EQ(s.query("#{pane_title}"), title) << where;
    EXPECT_EQ(shot.text(1, 1, 80), std::string(80, ' ')) << where << "\n" << s.dump();
    EXPECT_EQ(shot.text(25, 1, 80), std::string(80, ' ')) << where << "\n" << s.dump();
  }

  // Rows of a list: their glyphs at their columns, and every cell of the
  // list area in the list's colours (black on light grey, the bar reversed).
  void expectRows(const Snapshot& shot, int top, int left, int firstRow, int areaCol, int areaWidth,
                  const std::vector<std::vector<ListRow>>& rows, const std::string& where) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const int r = top + firstRow - 1 + static_cast<int>(i);
      for (const ListRow& field : rows[i])
        EXPECT_EQ(shot.text(r, left + field.col - 1, static_cast<int>(field.bytes.size())), glyphs(field.bytes))
            << where << " row " << i + 1 << " column " << field.col;
      const tmux::Cell& first = shot.cell(r, left + areaCol - 1);
      const bool bar = first.bg == 0;
      for (int c = areaCol; c < areaCol + areaWidth; ++c) {
        const tmux::Cell& cell = shot.cell(r, left + c - 1);
        EXPECT_EQ(cell.fg, bar ? 7 : 0) << where << " row " << i + 1 << " column " << c;
        EXPECT_EQ(cell.bg, bar ? 0 : 7) << where << " row " << i + 1 << " column " << c;
      }
    }
  }

  // Opens a main menu choice and waits for its window's anchor text; the
  // window's top-left corner from where the anchor stands in it.
  std::pair<int, int> open(tmux::Session& s, char choice, std::string_view anchor, int anchorRow, int anchorCol) {
    s.send(std::string(1, choice));
    s.send(keys::Enter);
    std::pair<int, int> at{0, 0};
    s.waitUntil([&] { return (at = Snapshot(s).find(anchor)).first != 0; });
    if (at.first == 0) return at;
    return {at.first - anchorRow + 1, at.second - anchorCol + 1};
  }
  void backToMenu(tmux::Session& s) {
    s.send(Esc);
    EXPECT_TRUE(s.waitUntil([&] { return Snapshot(s).find("Select a choice and press Enter").first != 0; }))
        << s.dump();
  }

  testing::TempFolder folder;
  std::vector<std::string> customers;
  std::string masterDescr;
  std::string title;
};

const std::string Stars(11, '*');

TEST_F(HostileData, EveryListAndFormShowsGlyphsAndAsterisksAndTheTerminalStaysAsItWas) {
  KOSTRA_REQUIRE_TMUX();
  tmux::Session s({KOSTRA_PROGRAM}, inFolder());
  ASSERT_TRUE(s.waitForText("Press Enter to continue...")) << s.dump();
  title = s.query("#{pane_title}");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();

  {  // Customers: the name of each of eight customers in turn holds the hostile bytes.
    auto [top, left] = open(s, '7', "CUSTOMERS", 2, 25);
    ASSERT_NE(top, 0) << s.dump();
    const Snapshot shot(s);
    std::vector<std::vector<ListRow>> rows;
    for (size_t i = 0; i < customers.size(); ++i)
      rows.push_back({{3, fitText("H" + std::to_string(10 + i), 10)}, {14, customers[i]}});
    expectRows(shot, top, left, 4, 3, 51, rows, "customer list");
    expectTerminalUndisturbed(s, shot, "customer list");
    const tmux::Cursor c = s.cursor();
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.row, top + 1);  // in the locator
    EXPECT_EQ(c.col, left + 7);
    backToMenu(s);
  }
  {  // Master items: hostile descriptions, type and unit; quantities and amounts that are not numbers or too big.
    auto [top, left] = open(s, '3', "BID MASTER FILE", 2, 28);
    ASSERT_NE(top, 0) << s.dump();
    const Snapshot shot(s);
    std::vector<std::vector<ListRow>> rows;
    for (int i = 0; i < 3; ++i)
      rows.push_back({{4, fitText("M" + std::to_string(i + 1), 6)},
                      {12, "\x1b"},
                      {16, pieces(20)[static_cast<size_t>(i)]},
                      {37, "\x1b[0m"},
                      {42, Stars},
                      {54, Stars}});
    expectRows(shot, top, left, 6, 3, 63, rows, "master list");
    expectTerminalUndisturbed(s, shot, "master list");

    // The change form of the first item shows the same.
    s.send(keys::Enter);
    std::pair<int, int> form{0, 0};
    ASSERT_TRUE(s.waitUntil([&] { return (form = Snapshot(s).find("MASTER ITEMS")).first != 0; })) << s.dump();
    const int ftop = form.first - 1, fleft = form.second - 12;
    const Snapshot f(s);
    EXPECT_EQ(f.text(ftop + 6, fleft + 12, 20), glyphs(pieces(20)[0])) << s.dump();
    EXPECT_EQ(f.text(ftop + 8, fleft + 12, 11), Stars);
    EXPECT_EQ(f.text(ftop + 9, fleft + 12, 11), Stars);
    expectTerminalUndisturbed(s, f, "master form");
    s.send(keys::CtrlEsc);
    ASSERT_TRUE(s.waitUntil([&] { return Snapshot(s).find("MASTER ITEMS").first == 0; })) << s.dump();
    backToMenu(s);
  }
  {  // Companies: a hostile name; the form shows rates that are not numbers as asterisks.
    auto [top, left] = open(s, '6', "COMPANY CHOICES", 2, 19);
    ASSERT_NE(top, 0) << s.dump();
    const Snapshot shot(s);
    expectRows(shot, top, left, 6, 3, 46, {{{4, "C1"}, {8, pieces(40)[1]}}}, "company list");
    expectTerminalUndisturbed(s, shot, "company list");
    s.send(keys::Enter);
    std::pair<int, int> form{0, 0};
    ASSERT_TRUE(s.waitUntil([&] { return (form = Snapshot(s).find("Company Data & Burdens")).first != 0; }))
        << s.dump();
    const int ftop = form.first - 1, fleft = form.second - 26;
    const Snapshot f(s);
    EXPECT_EQ(f.text(ftop + 4, fleft + 17, 40), glyphs(pieces(40)[1])) << s.dump();
    EXPECT_EQ(f.text(ftop + 16, fleft + 62, 6), std::string(6, '*')) << s.dump();  // all direct costs
    EXPECT_EQ(f.text(ftop + 11, fleft + 50, 6), std::string(6, '*')) << s.dump();  // direct E
    expectTerminalUndisturbed(s, f, "company form");
    s.send(keys::CtrlEsc);
    ASSERT_TRUE(s.waitUntil([&] { return Snapshot(s).find("Company Data & Burdens").first == 0; })) << s.dump();
    backToMenu(s);
  }
  {  // Estimate names.
    auto [top, left] = open(s, '2', "ESTIMATE NAMES", 2, 19);
    ASSERT_NE(top, 0) << s.dump();
    const Snapshot shot(s);
    expectRows(shot, top, left, 4, 3, 42, {{{3, fitText("N1", 5)}, {10, pieces(35)[2]}}}, "names list");
    expectTerminalUndisturbed(s, shot, "names list");
    backToMenu(s);
  }
  {  // The items of that estimate, under its hostile name and comment.
    s.send("1");
    s.send(keys::Enter);
    ASSERT_TRUE(s.waitForText("ESTIMATE NAMES")) << s.dump();
    s.send(keys::Enter);  // choose N1
    std::pair<int, int> heading{0, 0};
    ASSERT_TRUE(s.waitUntil([&] { return (heading = Snapshot(s).find("Description")).first != 0; })) << s.dump();
    const int top = heading.first - 4, left = heading.second - 24;
    const Snapshot shot(s);
    EXPECT_EQ(shot.text(top + 1, left + 24, 35), glyphs(pieces(35)[2])) << s.dump();
    EXPECT_EQ(shot.text(top + 2, left + 24, 40), glyphs(pieces(40)[3])) << s.dump();
    std::vector<std::vector<ListRow>> rows;
    for (int i = 0; i < 3; ++i)
      rows.push_back({{3, fitText(std::to_string(i + 1), 4)},
                      {14, "\x1b[2J"},
                      {22, "\x07"},
                      {25, pieces(20)[static_cast<size_t>(i + 3)]},
                      {47, "\x9b" "2J"},
                      {53, Stars},
                      {65, Stars + "*"}});
    expectRows(shot, top, left, 7, 2, 76, rows, "item list");
    expectTerminalUndisturbed(s, shot, "item list");
    backToMenu(s);
  }

  s.send("8");
  s.send(keys::Enter);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 0);
  EXPECT_EQ(s.query("#{alternate_on}"), "0");
}

}  // namespace
}  // namespace kostra::stress
