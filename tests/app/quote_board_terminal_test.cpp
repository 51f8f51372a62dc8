// F3 in the built program in a real terminal (tmux): the quote board of the
// paving line, its quotes lowest leveled first with the SELF row, a quote
// added through its form, and the lowest carried into the line.

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/records.h"
#include "at_main_menu.h"
#include "tmux_session.h"

namespace kostra {
namespace {

namespace keys = tmux::keys;

void addQuote(DataFiles& files, int order, const char* vendor, const char* basis, double price, double plug,
              const char* note) {
  QuoteFile& q = files.QUO;
  q.clear();
  q.ESTNO = "00100";
  q.ITEM = "0103";
  q.ORDER = order;
  q.TYPE = "S";
  q.VENDOR = vendor;
  q.BASIS = basis;
  q.PRICE = price;
  q.PLUG = plug;
  q.PLUGNOTE = note;
  q.RECEIVED = "2027-01-03 14:05";
  q.add();
}

// The paving item, its S line at 18.00 a unit, and two of its three quotes.
void makePavingFolder(const std::filesystem::path& folder) {
  DataFiles files(folder);
  for (DataFile* f : files.inOpeningOrder()) f->create();
  testing::Burdens b;
  b.all = 0.10;
  testing::addName(files, {"00100", "COUNTY ROAD 12", "", b});
  testing::addEstimateLine(files, {"00100", "0103", 1, "", "B", "PAVING", "SY", 900, 25});
  testing::addEstimateLine(files, {"00100", "0103", 2, "", "S", "PAVING SUB", "SY", 1, 18});
  addQuote(files, 2, "A PAVING", "U", 18, 0, "");
  addQuote(files, 2, "C CONSTRUCTION", "L", 15500, 600, "TRAFFIC CONTROL");
  if (!files.errors.ok()) throw std::runtime_error(files.errors.text);
}

int rowOf(tmux::Session& s, const std::string& text) {
  const std::vector<std::string> lines = s.lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

TEST(QuoteBoardInATerminal, F3LevelsTheQuotesAndCCarriesTheOneOnTheBar) {
  KOSTRA_REQUIRE_TMUX();
  testing::TempFolder folder;
  makePavingFolder(folder.path());
  tmux::Session::Options o;
  o.workDir = folder.path();
  o.rows = 26;  // a row to spare for the key hint
  const std::filesystem::path printer = folder.path() / "printer.prn";
  o.env = {"KOSTRA_PRINTER=file:" + printer.string()};
  tmux::Session s({KOSTRA_PROGRAM}, o);
  ASSERT_TRUE(tmux::atMainMenu(s));
  s.send("1");
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("ESTIMATE NAMES")) << s.dump();
  s.send(keys::Enter);
  ASSERT_TRUE(s.waitForText("PAVING SUB")) << s.dump();
  s.send("\x1b[13~");  // F3 on the bid line: it takes no quotes
  ASSERT_TRUE(s.waitForText("ITEM 0103 ORDER 1 IS THE ITEM'S BID LINE")) << s.dump();
  EXPECT_TRUE(s.waitForRow(26, "F1 Help  Any other key Close")) << s.dump();
  s.send("x");
  ASSERT_TRUE(s.waitWhileText("BID LINE")) << s.dump();
  s.send(keys::Down);
  s.send("\x1bOR");  // F3 as xterm and tmux send it
  ASSERT_TRUE(s.waitForText("QUOTES  No. 00100")) << s.dump();
  EXPECT_TRUE(s.waitForText("Item 0103  Ord 2  S  PAVING SUB")) << s.dump();
  // C levels to 17.8889; SELF (18.0000) stands after the quote of A that equals it.
  const int c = rowOf(s, "C CONSTRUCTION"), self = rowOf(s, "SELF"), a = rowOf(s, "A PAVING");
  ASSERT_GT(c, 0) << s.dump();
  EXPECT_LT(c, a) << s.dump();
  EXPECT_LT(a, self) << s.dump();
  EXPECT_NE(s.lines()[static_cast<size_t>(c)].find("17.8889     16100.00"), std::string::npos) << s.dump();
  // The key hint stays inside the board's frame at 80 columns.
  const std::string hint = s.lines()[static_cast<size_t>(rowOf(s, "Ins adds"))];
  const size_t leaves = hint.find("Esc leaves"), border = hint.rfind("\u2551");
  EXPECT_NE(leaves, std::string::npos) << hint;
  EXPECT_TRUE(border != std::string::npos && leaves < border) << hint;
  EXPECT_EQ(hint.find_last_not_of(' '), border + std::string("\u2551").size() - 1) << "the frame's own right edge\n" << hint;
  EXPECT_TRUE(s.waitForRow(26, "F1 Help  Ins Add  Enter Change  Del Delete  C Carry  P Print  Esc Close")) << s.dump();
  s.send("\x1bOP");  // F1
  ASSERT_TRUE(s.waitForText("Keys on the quote board")) << s.dump();
  s.send("z");
  ASSERT_TRUE(s.waitWhileText("Keys on the quote board")) << s.dump();

  // B's quote through the form: 16.75 a unit and a plug of 0.90 for the tack.
  s.send(keys::Ins);
  ASSERT_TRUE(s.waitForText("Record will be Added")) << s.dump();
  s.send(keys::Enter);  // order 2, the line's own
  s.send("B ASPHALT");
  s.send(keys::Enter);
  s.send(keys::Enter);  // basis U
  s.send("16.75");
  s.send(keys::Enter);
  s.send("0.9");
  s.send(keys::Enter);
  s.send("TACK COAT");
  s.send(keys::CtrlEnter);
  ASSERT_TRUE(s.waitForText("17.6500     15885.00")) << s.dump();
  const int b = rowOf(s, "B ASPHALT");
  EXPECT_LT(b, rowOf(s, "C CONSTRUCTION")) << "the lowest first\n" << s.dump();
  EXPECT_TRUE(s.waitForText("Spread 0.3500 a unit (1.98 % of the lowest), 3 quotes")) << s.dump();
  EXPECT_TRUE(s.waitForRow(26, "F1 Help  Ins Add  Enter Change")) << "the board's hint again\n" << s.dump();

  // The bar is on the row of B, the lowest: C carries it.
  s.send(keys::CtrlPgUp);
  s.send("c");
  ASSERT_TRUE(s.waitForText("CARRIED B ASPHALT: 17.6500")) << s.dump();
  EXPECT_TRUE(s.waitForText("amount now 17.6500")) << s.dump();
  EXPECT_NE(s.lines()[static_cast<size_t>(rowOf(s, "B ASPHALT"))].find("* B ASPHALT"), std::string::npos) << s.dump();
  // P prints the comparison of the estimate, B marked and first.
  s.send("p");
  ASSERT_TRUE(s.waitForText("printer.prn")) << s.dump();
  std::ifstream in(printer, std::ios::binary);
  const std::string paper((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(paper.find("QUOTE COMPARISON"), std::string::npos) << paper;
  EXPECT_LT(paper.find("* B ASPHALT"), paper.find("C CONSTRUCTION")) << paper;
  s.send(keys::Esc);
  ASSERT_TRUE(s.waitUntil([&] { return rowOf(s, "QUOTES  No.") < 0; })) << s.dump();
  EXPECT_TRUE(s.waitForText("17.6500")) << "the list shows the carried amount\n" << s.dump();
  s.send(keys::Esc);
  ASSERT_TRUE(s.waitForText("M A I N   M E N U")) << s.dump();
  s.send("8");
  s.send(keys::Enter);
  auto exit = s.waitForExit();
  ASSERT_TRUE(exit && exit->status) << s.dump();
  EXPECT_EQ(*exit->status, 0);
}

}  // namespace
}  // namespace kostra
