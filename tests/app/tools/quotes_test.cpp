// kostra quotes, quotes import and quotes carry as a script runs them, and
// kostra seal / verify over an estimate's quotes: the paving item of the
// bid-day example, its three quotes leveled and the lowest carried.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database.h"
#include "data/engine/pg_engine.h"
#include "data/engine/shared_pg_server.h"
#include "support/records.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Estimate 00100 has a paving item of 900 units with two S lines and an M line, and a curb item of
// 100 units with one S line. The tests change it through the tool and read it back in two ways:
// amounts() gives what the estimate's lines hold, leveled() what the tool says of the quotes.
class Quotes : public ToolTest {
 protected:
  Quotes() {
    addName("00100", "COUNTY ROAD 12");
    setRates("00100");
    addLine("00100", "0103", 1, "B1", "B", "PAVING", 900, 25);
    addLine("00100", "0103", 2, "S1", "S", "PAVING SUB", 1, 18);
    addLine("00100", "0103", 3, "S2", "S", "STRIPING SUB", 1, 2);
    addLine("00100", "0103", 4, "M1", "M", "TACK", 1, 0.5);
    addLine("00100", "0104", 1, "B2", "B", "CURB", 100, 30);
    addLine("00100", "0104", 2, "S3", "S", "CURB SUB", 1, 20);
    // The plug is added on the quote's own basis before leveling. A stays at 18.00, B is 16.75 +
    // 0.90 = 17.65 a unit, and C is (15500 + 600) / 900 = 17.8889. Over 900 units that makes
    // 16,200.00, 15,885.00 and 16,100.00. B is the lowest only with its plug counted in the right
    // way.
    writeFile(at("quotes.csv"),
              "vendor,item,order,basis,price,plug,plug note,note,received\n"
              "A PAVING,0103,2,U,18.00,,,all in,2027-01-03 14:05\n"
              "B ASPHALT,0103,2,U,16.75,0.90,TACK COAT,excluding tack,2027-01-03 14:20\n"
              "C CONSTRUCTION,0103,2,L,15500,600,TRAFFIC CONTROL,excluding traffic control,2027-01-03 14:45\n");
  }

  // The all-direct burden 0.10 and no other rate: NET moves by 1.10 times a cost change.
  void setRates(const std::string& estimate) {
    NamesFile& n = k->BNM;
    n.clear();
    n.NAMNO = estimate;
    // The record addName made is read by its key first, so that put() below writes the rates back
    // into that same record.
    n.get(n.ESTNAMKY);
    n.NAMABRDN = 0.10;
    n.NAMBBRDN = 0, n.NAMEBRDN = 0, n.NAMLBRDN = 0, n.NAMMBRDN = 0, n.NAMOBRDN = 0, n.NAMSBRDN = 0;
    n.DE1 = 0, n.DL1 = 0, n.DM1 = 0, n.DO1 = 0, n.DS1 = 0;
    n.put();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }

  // The three rows become quote records in the order of the file: A, B, C. Tests that name record
  // numbers count on this.
  void importQuotes() {
    const ToolResult r = tool({"quotes", "import", "--estimate", "00100", "--csv", "quotes.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The amount of every line in the order they are read: index 0 is the paving bid line, 1 its S
  // line order 2, 2 its S line order 3. It reads through the fixture's own open files and not
  // through the tool, which is what the database test below relies on.
  std::vector<double> amounts() {
    std::vector<double> r;
    for (const EstimateLine& l : readEstimateLines(*k)) r.push_back(l.amt);
    return r;
  }

  // The CSV rows without the heading, each as "vendor leveled amount carried".
  std::vector<std::string> leveled() {
    // The list is asked of the tool itself, so it shows the quotes wherever the tool keeps them,
    // in the folder or on the database.
    const ToolResult r = tool({"quotes", "--estimate", "00100", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    // Starts behind the heading. With no quotes there is nothing after it and the result is empty.
    size_t from = r.out.find("\r\n") + 2;
    while (from < r.out.size()) {
      // Each row has to end in CR LF, the last one too, for the loop to come to its end.
      const size_t end = r.out.find("\r\n", from);
      std::vector<std::string> cells;
      std::string line = r.out.substr(from, end - from), cell;
      // The comma added at the end closes the last cell. Cells are split at every comma with no
      // regard to quoting, so vendors and notes in these tests must not contain one.
      for (char c : line + ",") {
        if (c == ',') cells.push_back(cell), cell.clear();
        else cell += c;
      }
      // Cell 3 is the vendor, 10 the leveled unit price, 11 the leveled amount and 12 the carried
      // mark. A quote that is not carried leaves a blank at the end, as in "A PAVING 18.0000
      // 16200.00 ".
      rows.push_back(cells[3] + " " + cells[10] + " " + cells[11] + " " + cells[12]);
      from = end + 2;
    }
    return rows;
  }
};

TEST_F(Quotes, TheWorkedExampleLevelsAndCarriesTheLowest) {
  importQuotes();
  const ToolResult list = tool({"quotes", "--estimate", "00100", "--csv"});
  EXPECT_TRUE(list.out.starts_with("item,order,type,vendor,basis,price,plug,plug note,note,received,leveled unit price,"))
      << list.out;
  EXPECT_EQ(leveled(), (std::vector<std::string>{"A PAVING 18.0000 16200.00 ", "B ASPHALT 17.6500 15885.00 ",
                                                 "C CONSTRUCTION 17.8889 16100.00 "}));

  const std::vector<double> before = amounts();
  // The vendor is given in lower case here and in capitals for the real carry below; both must
  // find the same quote.
  const ToolResult dry = tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor",
                               "b asphalt", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(has(dry.out, "item 0103 order 2: 18.0000 -> 17.6500\n")) << dry.out;
  // The line falls from 18.00 to 17.65, which is 0.35 x 900 = 315.00 less cost, and with the
  // burden of 0.10 on it 315.00 x 1.10 = 346.50 more net.
  EXPECT_TRUE(has(dry.out, "(+346.50)")) << dry.out;
  EXPECT_EQ(amounts(), before) << "a dry run writes nothing";

  const ToolResult carried =
      tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "B ASPHALT"});
  ASSERT_EQ(carried.status, 0) << carried.err;
  // The dry run has to announce exactly what the real carry then reports, down to the last
  // character.
  EXPECT_EQ(carried.out, dry.out);
  std::vector<double> after = before;
  after[1] = 17.65;  // only the line the quote covers
  EXPECT_EQ(amounts(), after);
  EXPECT_EQ(leveled()[1], "B ASPHALT 17.6500 15885.00 Y");
  const ToolResult history = tool({"history", "--estimate", "00100"});
  ASSERT_EQ(history.status, 0) << history.err;
  // B ASPHALT was the second row imported, hence record 2. The mark and the line's new amount must
  // both be in the history.
  EXPECT_TRUE(has(history.out, "QUOTES.DAT record 2 changed (estimate 00100)\n    CARRIED: '' \u2192 'Y'")) << history.out;
  EXPECT_TRUE(has(history.out, "ESTAMT: '18' \u2192 '17.65'")) << history.out;

  // Carrying another quote of the line moves the mark.
  ASSERT_EQ(tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "C CONSTRUCTION"})
                .status,
            0);
  EXPECT_EQ(leveled(), (std::vector<std::string>{"A PAVING 18.0000 16200.00 ", "B ASPHALT 17.6500 15885.00 ",
                                                 "C CONSTRUCTION 17.8889 16100.00 Y"}));
  // The line takes the price rounded to four places, 17.8889, and not the full quotient of 16100 /
  // 900.
  EXPECT_DOUBLE_EQ(amounts()[1], 17.8889);
}

// A quote for every S line of an item: leveled over both lines' quantities,
// carried into both and into no other line.
TEST_F(Quotes, AQuoteForEveryLineOfATypeCoversThoseLinesOnly) {
  // Both S lines have quantity 1 in an item of 900, so the lump sum is spread over 900 x (1 + 1) =
  // 1800 units: 18900 / 1800 = 10.50.
  writeFile(at("all.csv"), "item,order,type,vendor,basis,price\n0103,0,S,D PAVING AND STRIPING,L,18900\n");
  ASSERT_EQ(tool({"quotes", "import", "--estimate", "00100", "--csv", "all.csv"}).status, 0);
  EXPECT_EQ(leveled(), (std::vector<std::string>{"D PAVING AND STRIPING 10.5000 18900.00 "}));
  const std::vector<double> before = amounts();
  ASSERT_EQ(tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "0", "--vendor",
                  "D PAVING AND STRIPING"})
                .status,
            0);
  std::vector<double> after = before;
  // Orders 2 and 3 take the price. The bid line, the M line and the S line of the curb item must
  // keep theirs.
  after[1] = after[2] = 10.5;
  EXPECT_EQ(amounts(), after);
}

TEST_F(Quotes, BadRowsImportNothingAndSayWhy) {
  importQuotes();
  struct Case {
    const char* row;
    const char* says;
  };
  // Each case is item, order, basis, price and type, paired with a part of the message it must
  // bring.
  for (const Case& c : {Case{"0103,2,X,1,", "basis 'X' is not U"},
                        Case{"0103,9,U,1,", "item 0103 order 9 is not a line of the estimate"},
                        Case{"0103,1,U,1,", "is its item's bid line"},
                        Case{"0103,2,U,-1,", "price must be 0 or more"},
                        Case{"0103,0,U,1,", "order 0 (every line of a type) needs the type"},
                        Case{"0103,0,U,1,E", "item 0103 has no cost line of type E"},
                        Case{"0103,2,U,1,M", "type 'M' is not the type of item 0103 order 2 (S)"},
                        Case{"0103,2,U,abc,", "price"}}) {
    // The vendor last, the type before it.
    std::string row = c.row;
    const size_t lastComma = row.rfind(',');
    // Puts the vendor in before the last cell: "0103,2,U,1,M" becomes "0103,2,U,1,NEW,M", in the
    // order of the heading below.
    row = row.substr(0, lastComma) + ",NEW," + row.substr(lastComma + 1);
    // A valid row goes ahead of the bad one, so the import would have something to write if it did
    // not check the whole file first.
    writeFile(at("bad.csv"), "item,order,basis,price,vendor,type\n0104,2,U,5,GOOD ROW,\n" + row + "\n");
    const ToolResult r = tool({"quotes", "import", "--estimate", "00100", "--csv", "bad.csv"});
    EXPECT_EQ(r.status, 1) << c.row;
    EXPECT_TRUE(has(r.err, c.says)) << c.row << ": " << r.err;
    EXPECT_TRUE(has(r.err, "nothing was imported")) << r.err;
  }
  writeFile(at("again.csv"), "item,order,basis,price,vendor\n0103,2,U,5,a paving\n");
  // The vendor differs from the A PAVING already imported only in its case, and that must not make
  // it another vendor.
  const ToolResult twice = tool({"quotes", "import", "--estimate", "00100", "--csv", "again.csv"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_TRUE(has(twice.err, "has a quote of a paving already")) << twice.err;
  // Still the three quotes of the first import, with none of the GOOD ROW lines among them.
  EXPECT_EQ(leveled().size(), 3u);

  // One vendor quotes a line once: not on its own and again with every line of its type.
  for (const auto& [rows, says] : std::vector<std::pair<std::string, std::string>>{
           {"0103,0,S,A PAVING,U,1\n", "A PAVING quotes a S line of item 0103 on its own already: one quote a line"},
           {"0104,0,S,X,U,1\n0104,2,S,X,U,2\n", "X quotes every S line of item 0104 already: one quote a line"},
           // The rows among themselves, the vendor and the type in another case the second time.
           {"0104,2,S,Y,U,1\n0104,0,s,y ,U,2\n", "quotes a S line of item 0104 on its own already: one quote a line"}}) {
    writeFile(at("twice.csv"), "item,order,type,vendor,basis,price\n" + rows);
    const ToolResult r = tool({"quotes", "import", "--estimate", "00100", "--csv", "twice.csv"});
    EXPECT_EQ(r.status, 1) << rows;
    EXPECT_TRUE(has(r.err, says)) << r.err;
  }
  EXPECT_EQ(leveled().size(), 3u);

  // Carrying a quote nobody gave fails with a message that names vendor, item and order.
  const ToolResult none = tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "Z"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(has(none.err, "there is no quote of Z for item 0103 order 2")) << none.err;
}

// The seal covers the quotes: carrying another one afterwards changes the
// line and both carried marks, and verify names them.
TEST_F(Quotes, VerifyNamesAQuoteCarriedAfterTheSeal) {
  // Another estimate's quotes are not the sealed one's.
  addName("00200", "OTHER ROAD");
  addLine("00200", "1", 1, "B1", "B", "PAVING", 10, 25);
  addLine("00200", "1", 2, "S1", "S", "PAVING SUB", 1, 18);
  writeFile(at("other.csv"), "item,order,vendor,basis,price\n1,2,A PAVING,U,17\n");
  // This import has to come before the one for 00100: its quote becomes record 1, and those of A,
  // B and C become records 2, 3 and 4.
  ASSERT_EQ(tool({"quotes", "import", "--estimate", "00200", "--csv", "other.csv"}).status, 0);
  importQuotes();
  ASSERT_EQ(tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "B ASPHALT"}).status, 0);
  ASSERT_EQ(tool({"seal", "--estimate", "00100", "--out", "seal.txt"}).status, 0);
  // B ASPHALT is record 3 here. Record 1 belongs to 00200 and must stay out of the seal.
  EXPECT_TRUE(has(readFile(at("seal.txt")), "record QUOTES.DAT 3 ")) << readFile(at("seal.txt"));
  EXPECT_FALSE(has(readFile(at("seal.txt")), "record QUOTES.DAT 1 ")) << readFile(at("seal.txt"));
  // A change to the other estimate's quote and line must leave the sealed estimate unchanged.
  ASSERT_EQ(tool({"quotes", "carry", "--estimate", "00200", "--item", "1", "--order", "2", "--vendor", "A PAVING"}).status, 0);
  EXPECT_EQ(tool({"verify", "seal.txt"}).out, "sealed estimate unchanged\n");

  // Moving the mark from B to A touches two quote records, 3 and 2, and puts the line from 17.65
  // back to 18.00, so verify has three differences to name.
  ASSERT_EQ(tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "A PAVING"}).status, 0);
  const ToolResult v = tool({"verify", "seal.txt"});
  EXPECT_EQ(v.status, 1);
  EXPECT_TRUE(has(v.out, "QUOTES.DAT record 2 QUO:CARRIED: '' \u2192 'Y'")) << v.out;
  EXPECT_TRUE(has(v.out, "QUOTES.DAT record 3 QUO:CARRIED: 'Y' \u2192 ''")) << v.out;
  EXPECT_TRUE(has(v.out, "EST:ESTAMT")) << v.out;
}

TEST_F(Quotes, TheComparisonAndTheSubcontractorListingPrint) {
  importQuotes();
  ASSERT_EQ(tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "B ASPHALT"}).status, 0);
  const ToolResult cmp = tool({"print", "quote-comparison", "--estimate", "00100", "--to", "file:cmp.prn"});
  ASSERT_EQ(cmp.status, 0) << cmp.err;
  const std::string paper = readFile(at("cmp.prn"));
  // The carried quote is printed with a star before the vendor, the others with blanks. The places
  // found give the order on paper, which must be 17.65, 17.8889, 18.00 and not the order of
  // import.
  const size_t b = paper.find("* B ASPHALT"), c = paper.find("  C CONSTRUCTION"), a = paper.find("  A PAVING");
  ASSERT_NE(b, std::string::npos) << paper;
  EXPECT_LT(b, c);
  EXPECT_LT(c, a) << "lowest leveled first";
  EXPECT_TRUE(has(paper, "   17.8889    16100.00")) << paper;
  // The spread is the highest leveled price less the lowest, 18.00 - 17.65 = 0.35.
  EXPECT_TRUE(has(paper, "SPREAD 0.3500 A UNIT, 3 QUOTES")) << paper;

  // The bid is 900 x 25 + 100 x 30 = 25,500.00: B's 15,885.00 is 62 %, so it
  // is listed up to a threshold of 0.62 and not at 0.63.
  for (const auto& [threshold, listed] : std::vector<std::pair<std::string, bool>>{{"0.005", true}, {"0.62", true}, {"0.63", false}}) {
    const ToolResult sub =
        tool({"print", "subcontractors", "--estimate", "00100", "--threshold", threshold, "--to", "file:sub.prn"});
    ASSERT_EQ(sub.status, 0) << sub.err;
    const std::string listing = readFile(at("sub.prn"));
    // The file is removed after each print, so every pass reads only the listing it has just made.
    std::filesystem::remove(at("sub.prn"));
    EXPECT_EQ(has(listing, "B ASPHALT"), listed) << threshold << "\n" << listing;
    if (listed) {
      // 15,885 / 25,500 = 0.62294, printed as 62.29 percent.
      EXPECT_TRUE(has(listing, "15,885.00  62.29")) << listing;
    }
  }
  // The threshold is a share of the bid, so 5 is refused, as is any threshold for a report that
  // does not take one. Both end in status 2 and not the 1 of a failed run.
  EXPECT_EQ(tool({"print", "subcontractors", "--estimate", "00100", "--threshold", "5"}).status, 2);
  EXPECT_EQ(tool({"print", "main-estimate", "--estimate", "00100", "--threshold", "0.1"}).status, 2);
}

// A lump sum over a quantity that is not more than 0 has no unit price: it
// is not leveled (not 0, the lowest), comes last, and is never carried.
TEST_F(Quotes, ALumpSumOverNoQuantityIsNotLeveledComesLastAndIsNotCarried) {
  // The three items reach a quantity of 0 in different ways: 10 x 0 by the line, 0 x 1 by the
  // item, and 10 x (1 - 1) by two lines that cancel out. A check of only one of these quantities
  // would miss the others.
  addLine("00100", "0105", 1, "B5", "B", "SIGNS", 10, 5);
  addLine("00100", "0105", 2, "S5", "S", "SIGNS SUB", 0, 3);  // the line's quantity 0
  addLine("00100", "0106", 1, "B6", "B", "FENCE", 0, 5);      // the item's quantity 0
  addLine("00100", "0106", 2, "S6", "S", "FENCE SUB", 1, 3);
  addLine("00100", "0107", 1, "B7", "B", "RAIL", 10, 5);
  addLine("00100", "0107", 2, "S7", "S", "RAIL SUB", 1, 3);  // +1 and -1: 0 in all
  addLine("00100", "0107", 3, "S8", "S", "RAIL CREDIT", -1, 3);
  writeFile(at("zero.csv"),
            "item,order,type,vendor,basis,price\n"
            "0105,2,,LUMP,L,500\n0105,2,,UNIT,U,20\n0106,2,,LUMP,L,500\n0107,0,S,LUMP,L,500\n");
  ASSERT_EQ(tool({"quotes", "import", "--estimate", "00100", "--csv", "zero.csv"}).status, 0);
  // UNIT has a price for each unit, so it levels to 20.0000 even over no quantity, with an amount
  // of 0.00. The CSV list leaves LUMP before it; putting the leveled quote first is asked of the
  // printed comparison below.
  EXPECT_EQ(leveled(), (std::vector<std::string>{"LUMP not leveled 500.00 ", "UNIT 20.0000 0.00 ",
                                                 "LUMP not leveled 500.00 ", "LUMP not leveled 500.00 "}));
  const std::vector<double> before = amounts();
  for (const char* item : {"0105", "0106", "0107"}) {
    // The quote on item 0107 was given for every S line, so it is found under order 0 and not
    // under a line's own.
    const std::string order = std::string(item) == "0107" ? "0" : "2";
    const ToolResult r = tool({"quotes", "carry", "--estimate", "00100", "--item", item, "--order", order, "--vendor", "LUMP"});
    EXPECT_EQ(r.status, 1) << item;
    EXPECT_TRUE(has(r.err, "cannot be leveled: its lump sum is over a quantity of 0, not more than 0")) << item << r.err;
  }
  EXPECT_EQ(amounts(), before) << "nothing carried";

  ASSERT_EQ(tool({"print", "quote-comparison", "--estimate", "00100", "--to", "file:cmp.prn"}).status, 0);
  const std::string paper = readFile(at("cmp.prn"));
  const size_t unit = paper.find("  UNIT"), lump = paper.find("  LUMP");
  ASSERT_NE(unit, std::string::npos) << paper;
  EXPECT_LT(unit, lump) << "the leveled quote first\n" << paper;
  // Only LUMP's own row is searched, because UNIT's 20.0000 on the same paper contains "0.0000" as
  // well.
  const std::string lumpRow = paper.substr(lump, paper.find('\n', lump) - lump);
  EXPECT_TRUE(has(lumpRow, "NOT LEVELED")) << paper;
  EXPECT_FALSE(has(lumpRow, "0.0000")) << "it does not level to 0\n" << paper;
  EXPECT_TRUE(has(paper, "1 NOT LEVELED (A LUMP SUM OVER NO QUANTITY)")) << paper;
}

// A carried mark stands only while the line holds the quote's price: an
// amount imported over it since leaves the quote out of the listing, and
// carrying it again brings it back.
TEST_F(Quotes, AMarkTheLineNoLongerHoldsIsNotCarried) {
  importQuotes();
  ASSERT_EQ(tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "B ASPHALT"}).status, 0);
  // The import writes 19 over the 17.65 that the carry put on the line and does not touch the
  // quote, so the mark stays in the file with nothing behind it.
  writeFile(at("lines.csv"), "item,order,type,description,quantity,amount\n0103,2,S,PAVING SUB,1,19\n");
  const ToolResult imported =
      tool({"import", "estimate", "--estimate", "00100", "--csv", "lines.csv", "--replace-existing"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  ASSERT_DOUBLE_EQ(amounts()[1], 19);
  // The list tells the two apart: Y for a mark the line still bears out, "no longer" for one it
  // does not.
  EXPECT_EQ(leveled()[1], "B ASPHALT 17.6500 15885.00 no longer");
  EXPECT_TRUE(has(tool({"quotes", "--estimate", "00100"}).out, "* no longer carried"));
  // Prints the listing afresh and removes it, so the paper after the second carry cannot be the
  // first one read again.
  const auto listing = [&] {
    EXPECT_EQ(tool({"print", "subcontractors", "--estimate", "00100", "--to", "file:sub.prn"}).status, 0);
    const std::string paper = readFile(at("sub.prn"));
    std::filesystem::remove(at("sub.prn"));
    return paper;
  };
  std::string paper = listing();
  EXPECT_FALSE(has(paper, "15,885.00")) << paper;
  // The quote is not dropped silently: the listing has no amount for it but says that it was left
  // out and why. As it was the only one carried, the table itself says NONE.
  EXPECT_TRUE(has(paper, "B ASPHALT (ITEM 0103) LEFT OUT: NO LONGER CARRIED")) << paper;
  EXPECT_TRUE(has(paper, " NONE")) << paper;

  ASSERT_EQ(tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "B ASPHALT"}).status, 0);
  // Carrying the same quote again puts 17.65 back on the line, and the mark counts once more.
  EXPECT_EQ(leveled()[1], "B ASPHALT 17.6500 15885.00 Y");
  paper = listing();
  EXPECT_TRUE(has(paper, "15,885.00")) << paper;
  EXPECT_FALSE(has(paper, "LEFT OUT")) << paper;
}

// Carrying checks the line as it is now and the price it would take.
TEST_F(Quotes, CarryRefusesARetypedLineAndAPriceBelowZero) {
  // A price below 0 is refused on import, but a plug may be negative, so CURBS INC comes in and
  // levels to 5 - 6 = -1. Only the carry can turn it down.
  writeFile(at("more.csv"), "item,order,vendor,basis,price,plug\n0104,2,CURBS INC,U,5,-6\n0104,2,EDGE CO,U,12,\n");
  ASSERT_EQ(tool({"quotes", "import", "--estimate", "00100", "--csv", "more.csv"}).status, 0);
  ToolResult r = tool({"quotes", "carry", "--estimate", "00100", "--item", "0104", "--order", "2", "--vendor", "CURBS INC"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "its leveled unit price is below 0")) << r.err;

  // EDGE CO's quote was imported while order 2 was an S line. Replacing the line with one of type
  // M afterwards leaves the quote pointing at a line it no longer fits.
  writeFile(at("lines.csv"), "item,order,type,description,quantity,amount\n0104,2,M,CURB SUB,1,20\n");
  ASSERT_EQ(tool({"import", "estimate", "--estimate", "00100", "--csv", "lines.csv", "--replace-existing"}).status, 0);
  // Taken after the import, so the comparison at the end covers the refused carry alone.
  const std::vector<double> before = amounts();
  r = tool({"quotes", "carry", "--estimate", "00100", "--item", "0104", "--order", "2", "--vendor", "EDGE CO"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "is for a S line, and the line is of type M now")) << r.err;
  EXPECT_EQ(amounts(), before);
}

// The same on the shared database: the folder loaded into it, then the
// quotes imported, listed and carried there, the folder left as it was.
class QuotesOnTheDatabase : public Quotes {
 protected:
  // The base constructor has already filled the folder when this runs, so it is that estimate
  // which goes into the fresh database. The variable must be set before the tool is run, as it
  // names the database to use, and init comes before load. Without a server nothing is set.
  void SetUp() override {
    test::PgServer* server = nullptr;
    test::useSharedPgServer(server);
    if (!server) return;
    ::setenv("KOSTRA_DATABASE", server->freshDatabase().c_str(), 1);
    // The fixture lets go of its files while the tool loads them and opens them again at the end,
    // for amounts() to read.
    closeFiles();
    ASSERT_EQ(runKostra(folder(), {"db", "init"}).status, 0);
    ASSERT_EQ(runKostra(folder(), {"db", "load", folder().string()}).status, 0);
    reopen();
  }
  // The environment belongs to the whole process, so a variable left set would send the tests that
  // run after this one to the database too.
  void TearDown() override { ::unsetenv("KOSTRA_DATABASE"); }
};

TEST_F(QuotesOnTheDatabase, LevelAndCarryThere) {
  // Kept to show at the end that the carry went to the database and left the folder's lines alone.
  const std::vector<double> folderAmounts = amounts();
  importQuotes();
  EXPECT_EQ(leveled(), (std::vector<std::string>{"A PAVING 18.0000 16200.00 ", "B ASPHALT 17.6500 15885.00 ",
                                                 "C CONSTRUCTION 17.8889 16100.00 "}));
  const ToolResult carried =
      tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor", "B ASPHALT"});
  ASSERT_EQ(carried.status, 0) << carried.err;
  EXPECT_TRUE(has(carried.out, "(+346.50)")) << carried.out;
  EXPECT_EQ(leveled()[1], "B ASPHALT 17.6500 15885.00 Y");
  // The fixture cannot read the database's lines through amounts(), so a second carry as a dry run
  // stands in for it: 0 lines would change only if the price is there already.
  const ToolResult dry = tool({"quotes", "carry", "--estimate", "00100", "--item", "0103", "--order", "2", "--vendor",
                               "B ASPHALT", "--dry-run"});
  EXPECT_TRUE(has(dry.err, ": 0 lines would change")) << dry.err;
  EXPECT_EQ(amounts(), folderAmounts) << "the folder's own files are not the database's";
}

// Another user holding the estimate is the answer to an import of its quotes.
TEST_F(QuotesOnTheDatabase, AnImportIntoAHeldEstimateSaysWhoHoldsIt) {
  // A connection of the test's own plays the other user, and the hold has to be in place before
  // the import starts.
  Database holder(engine::connectPostgres(::getenv("KOSTRA_DATABASE")), "the test's database");
  ASSERT_TRUE(holder.holdEstimate("00100"));
  const ToolResult r = tool({"quotes", "import", "--estimate", "00100", "--csv", "quotes.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "quotes.csv: estimate 00100 is in use by ")) << r.err;
  EXPECT_TRUE(has(r.err, "nothing was imported")) << r.err;
  // The hold is given up before the list is read; its being empty shows that the refused import
  // left no quote behind.
  holder.releaseEstimate("00100");
  EXPECT_TRUE(leveled().empty());
}

}  // namespace
}  // namespace kostra::testing
