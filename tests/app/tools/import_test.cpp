// kostra import master: rows checked first, every bad row reported with its
// line, and a file with a bad row changing nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

const std::string Heading = "number,type,description,unit,quantity,amount\r\n";

// Each test starts from a master file of exactly two items, E1 and L1. A test hands CSV text to
// import(), then looks at the tool's status and output, at single records through item(), or at
// the raw bytes through filesOnDisk(). Record counts in the tests include the two starting items:
// adding two gives 4, changing E1 and adding one gives 3.
class ImportTool : public ToolTest {
 protected:
  ImportTool() {
    addMaster("E1", "E", "CRANE", "HR", 1, 80);
    addMaster("L1", "L", "CARPENTER", "HR", 1, 42.5);
  }

  // Each call overwrites in.csv, so every message about a row starts with that name. Extra options
  // go after the path.
  ToolResult import(const std::string& csv, std::vector<std::string> more = {}) {
    writeFile(at("in.csv"), csv);
    std::vector<std::string> args{"import", "master", "--csv", "in.csv"};
    args.insert(args.end(), more.begin(), more.end());
    return tool(args);
  }

  // The master file's bytes and its key file's: what "nothing changed" means.
  std::string filesOnDisk() {
    // The files are closed before their bytes are read and opened again before returning, so a
    // test can go on using k->BDM. Two snapshots compare fairly because both are taken after the
    // same close.
    closeFiles();
    std::string bytes = readFile(at("BDMASTER.DAT")) + readFile(at("BDMASTER.K01"));
    reopen();
    return bytes;
  }

  // The defaulted comparison is exact, doubles included: a quantity or amount that differs in its
  // last bit makes two items unequal.
  struct Item {
    std::string type, description, unit;
    double quantity, amount;
    friend bool operator==(const Item&, const Item&) = default;
  };
  // Looks the number up by key through the test's own record buffer, overwriting what the buffer
  // held. Any error from the lookup gives nullopt, not just a missing record.
  std::optional<Item> item(const std::string& number) {
    MasterFile& m = k->BDM;
    m.clear();
    m.MASTER = number;
    m.get(m.MASKY);
    if (!k->errors.ok()) return std::nullopt;
    return Item{m.MTYPE.trimmed(), m.MDESCR.trimmed(), m.MUNIT.trimmed(), m.MQTY, m.MAMT};
  }
};

TEST_F(ImportTool, AddsItemsAsTheFormStoresThem) {
  // The file starts with a UTF-8 byte order mark, which must not become part of the first column's
  // name. The first row mixes lower case, a quoted comma, a doubled quote and blanks before the
  // unit; the second has an empty quantity and a negative amount.
  const ToolResult r = import("\xEF\xBB\xBF" + Heading + "b7,b,\"PIPE, 2\"\" STEEL\",  ft,10,2.5\r\n" +
                              " x1,M,CAF\xC3\xA9 ROOF,EA,,-4.25\n");  // LF line ends work too
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 2 master items from in.csv: 2 added, 0 changed\n");
  // Number and type come back in upper case while the unit keeps its lower case; the doubled quote
  // has become one.
  EXPECT_EQ(item("B7"), (Item{"B", "PIPE, 2\" STEEL", "ft", 10, 2.5}));
  // The two UTF-8 bytes C3 A9 are stored as the single byte 82, and the empty quantity as 0.
  EXPECT_EQ(item("X1"), (Item{"M", "CAF\x82 ROOF", "EA", 0, -4.25}));
  EXPECT_EQ(k->BDM.records(), 4u);
}

TEST_F(ImportTool, ReplaceExistingChangesTheItemsOfTheSameNumber) {
  // The lower-case e1 has to find the stored E1; otherwise the tool would report two added and
  // leave three items plus one.
  const ToolResult r = import(Heading + "e1,E,BIG CRANE,DAY,1,640\r\nN1,O,PERMIT,EA,1,150\r\n",
                              {"--replace-existing"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 2 master items from in.csv: 1 added, 1 changed\n");
  EXPECT_EQ(item("E1"), (Item{"E", "BIG CRANE", "DAY", 1, 640}));
  EXPECT_EQ(item("N1"), (Item{"O", "PERMIT", "EA", 1, 150}));
  EXPECT_EQ(k->BDM.records(), 3u);
}

// What an export writes, an import brings back unchanged: texts of the PC
// character set, a text guarded against spreadsheets, numbers to the last bit.
TEST_F(ImportTool, AnExportImportedIntoAnEmptyFolderGivesTheSameFile) {
  // Neither 1/3 nor 0.1 is exact in binary, so the export must write enough digits for the import
  // to rebuild the same double.
  addMaster("F1", "S", "=SUM(A1:A9)", "LS", 1.0 / 3.0, 0.1);
  // The literal is split after \x81 because the b and e that follow are hex digits and would be
  // read as part of the escape.
  addMaster("F2", "M", std::string("\x9B\x9C \x81" "ber 1\xAB"), "", 1e-7, 123456.789);
  const ToolResult exported = tool({"export", "master", "--csv", "--out", "master.csv"});
  ASSERT_EQ(exported.status, 0) << exported.err;

  TempFolder other;
  std::filesystem::copy_file(at("master.csv"), other.path() / "master.csv");
  const ToolResult imported = runKostra(other.path(), {"import", "master", "--csv", "master.csv"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The folder has no data files yet, so the import makes them and says so on the error stream
  // while still ending with 0.
  EXPECT_NE(imported.err.find("creating BDMASTER.DAT"), std::string::npos) << imported.err;
  const ToolResult again = runKostra(other.path(), {"export", "master", "--csv"});
  // The comparison covers the version column too: the same item must get the same version in both
  // folders.
  EXPECT_EQ(again.out, readFile(at("master.csv")));
}

TEST_F(ImportTool, OneBadRowChangesNothing) {
  const std::string before = filesOnDisk();
  const ToolResult r = import(Heading + "N1,O,PERMIT,EA,1,150\r\nN2,Q,FENCE,FT,100,3\r\nN3,O,SIGN,EA,1,25\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "in.csv:3: type 'Q' is not one of B E L M O S\nkostra import: 1 bad row; nothing was imported\n");
  EXPECT_EQ(filesOnDisk(), before);
  EXPECT_FALSE(item("N1"));
}

TEST_F(ImportTool, EveryBadRowIsListedWithItsLineAndReasons) {
  struct Bad {
    std::string row;
    std::string reason;
  };
  const std::vector<Bad> bad{
      {",B,NO NUMBER,EA,1,1", "number is required"},
      {"ABCDEFG,B,LONG NUMBER,EA,1,1", "number 'ABCDEFG' is longer than 6 characters"},
      {"g1,B,AGAIN,EA,1,1", "number G1 is there already on line 2"},
      {"E1,E,EXISTING,HR,1,1", "number E1 is in the master file already (--replace-existing changes it)"},
      {"X1,Q,BAD TYPE,EA,1,1", "type 'Q' is not one of B E L M O S"},
      {"X2,B,,EA,1,1", "description is required"},
      {"X3,B,TWENTY-ONE CHARACTERS,EA,1,1", "description 'TWENTY-ONE CHARACTERS' is longer than 20 characters"},
      {"X4,B,UNIT,METER,1,1", "unit 'METER' is longer than 4 characters"},
      {"X5,B,\xC5\x81\xC3\x93" "DZ PIPE,EA,1,1", "description holds '\xC5\x81' (U+0141), a character the data files cannot hold"},
      {"X6,B,BAD BYTES \xFF,EA,1,1", "description is not UTF-8 text"},
      {"X7,B,COMMA,EA,\"1,5\",1", "quantity '1,5' is not a number"},
      {"X8,B,WORDS,EA,1,ten", "amount 'ten' is not a number"},
      {"X9,B,NOT A NUMBER,EA,nan,inf", "quantity 'nan' is not a number; amount 'inf' is not a number"},
      {"Y1,B,SEVEN,EA,1,1,1", "7 fields where the heading has 6"},
      {"Y2,Z,,EA,x,1", "type 'Z' is not one of B E L M O S; description is required; quantity 'x' is not a number"},
      // As the form's fields hold them: 999999.9999 at most, either sign.
      {"Y3,B,HUGE,EA,1e308,-1000000",
       "quantity '1e308' is more than the form's field holds (999999.9999 at most); "
       "amount '-1000000' is more than the form's field holds (999999.9999 at most)"},
      {"Y4,B,ROUNDS UP,EA,999999.99995,1", "quantity '999999.99995' is more than the form's field holds (999999.9999 at most)"},
  };
  std::string csv = Heading + "G1,M,GOOD,EA,999999.9999,-999999.9999\r\n";
  std::string expected;
  for (size_t i = 0; i < bad.size(); ++i) {
    csv += bad[i].row + "\r\n";
    expected += "in.csv:" + std::to_string(i + 3) + ": " + bad[i].reason + "\n";
  }
  const std::string before = filesOnDisk();
  const ToolResult r = import(csv);
  EXPECT_EQ(r.status, 1);
  // The whole error text is compared, so a missing reason, an extra one or a different order fails
  // the test.
  EXPECT_EQ(r.err, expected + "kostra import: " + std::to_string(bad.size()) + " bad rows; nothing was imported\n");
  EXPECT_EQ(filesOnDisk(), before);
}

TEST_F(ImportTool, AFileThatCannotBeReadAsAMasterFileIsRefused) {
  struct Refusal {
    std::string csv;
    const char* says;
  };
  // A quoted field is reported at the line where its row starts, even when it holds 3000 line
  // breaks. The row of 20000 commas has 20001 fields; in the last case it also has no line end, so
  // the limit must apply without one.
  const Refusal cases[] = {
      {"number,type,description,unit,price\r\n", "line 1: the column 'price' is not one of"},
      {"number,type,description,unit,quantity\r\n", "line 1: the column 'amount' is missing"},
      {"number,type,type,description,unit,quantity,amount\r\n", "line 1: the column 'type' is there twice"},
      {Heading + "A9,B,\"OPEN QUOTE,EA,1,1\r\nA10,B,X,EA,1,1\r\n", "line 2: a quoted field that starts here is not closed"},
      {Heading + "A9,B,SAY \"HI\",EA,1,1\r\n", "line 2: a quote inside a field that does not start with one"},
      // A cell longer than any field is refused where it is read, quoted or not.
      {Heading + "A1,B,X,EA,1,1\r\nA9,B," + std::string(20000000, 'W') + ",EA,1,1\r\n",
       "line 3, column 3 'description': a field longer than 1024 bytes, longer than any field of the data files"},
      {Heading + "A9,B,\"" + std::string(3000, '\n') + "\",EA,1,1\r\n",
       "line 2, column 3 'description': a field longer than 1024 bytes"},
      {"", "no heading row"},
      // More cells in a row than any import takes, the heading's or a row's.
      {std::string(20000, ',') + "\r\n", "line 1: a row of more than 16384 fields, more than any import takes"},
      {Heading + "A1,B,X,EA,1,1\r\n" + std::string(20000, ','),
       "line 3: a row of more than 16384 fields, more than any import takes"},
  };
  const std::string before = filesOnDisk();
  // The files are compared once, after the loop: a change made by any case is caught, but not
  // which case made it.
  for (const Refusal& c : cases) {
    const ToolResult r = import(c.csv);
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.csv << "\n" << r.err;
    EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
  }
  EXPECT_EQ(filesOnDisk(), before);
  EXPECT_EQ(tool({"import", "master", "--csv", "missing.csv"}).status, 1);
  // Status 2 is for a wrong command line, here a file that cannot be imported; status 1 is for a
  // file that fails.
  EXPECT_EQ(tool({"import", "names", "--csv", "in.csv"}).status, 2);
}

// An export's rows carry their items' versions: an import of the file edited
// in a spreadsheet changes only the items nobody changed since the export,
// or nothing at all; --force writes over the others' changes.
TEST_F(ImportTool, ReplacingRefusesEveryItemChangedSinceTheExport) {
  addMaster("M1", "M", "STUDS", "EA", 1, 3);
  ASSERT_EQ(tool({"export", "master", "--csv", "--out", "in.csv"}).status, 0);
  std::string csv = readFile(at("in.csv"));
  ASSERT_EQ(csv.substr(0, csv.find("\r\n")), "number,type,description,unit,quantity,amount,version");
  // A colleague saves two items after the export.
  for (const char* number : {"E1", "M1"}) {
    MasterFile& m = k->BDM;
    m.clear();
    m.MASTER = number;
    m.get(m.MASKY);
    m.MAMT = 4242;
    m.put();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }
  // The spreadsheet raises every amount.
  for (const char* from : {",80,", ",42.5,", ",3,"}) {
    // Inside this loop the name hides the fixture's at(). Only the amount cell is replaced, so
    // each row keeps the version it was exported with.
    const size_t at = csv.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    csv.replace(at, std::string(from).size(), ",17.25,");
  }
  // Taken after the colleague's saves, so the refused import must leave those in place as well.
  const std::string before = filesOnDisk();
  ToolResult r = import(csv, {"--replace-existing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "in.csv:2: number E1 changed since the export (--force writes over it)\n"
            "in.csv:4: number M1 changed since the export (--force writes over it)\n"
            "kostra import: 2 rows changed since the export (--force writes over them); nothing was imported\n");
  EXPECT_EQ(filesOnDisk(), before);
  EXPECT_EQ(item("E1")->amount, 4242);

  r = import(csv, {"--replace-existing", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 3 master items from in.csv: 0 added, 3 changed\n");
  EXPECT_EQ(item("E1")->amount, 17.25);
  EXPECT_EQ(item("L1")->amount, 17.25);
}

TEST_F(ImportTool, AVersionCellIsCheckedAndMayBeLeftEmpty) {
  const std::string heading = "number,type,description,unit,quantity,amount,version\r\n";
  // The comma at the end of E1's row makes an empty version cell, which is accepted; only N1's
  // 12345 is refused, and that stops both rows.
  ToolResult r = import(heading + "E1,E,CRANE,HR,1,90,\r\nN1,O,PERMIT,EA,1,150,12345\r\n", {"--replace-existing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "in.csv:3: version '12345' is not one kostra export writes\n"
                   "kostra import: 1 bad row; nothing was imported\n");
  // An empty version: a row made by hand, which replaces what is stored.
  r = import(heading + "E1,E,CRANE,HR,1,90,\r\n", {"--replace-existing"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(item("E1")->amount, 90);
  // The option --force without --replace-existing is refused as a wrong command line.
  EXPECT_EQ(import(heading, {"--force"}).status, 2);
}

// Cells are echoed in the bad rows' reasons: what a terminal would act on
// (escape sequences, C1 controls, bytes that are not UTF-8, characters that
// turn the text around) is shown as escapes, never written as it is.
TEST_F(ImportTool, BadRowsShowTheBytesOfTheirCellsAsEscapes) {
  // The literals are split before 31m and before 9 because those digits would otherwise extend the
  // hex escape.
  const ToolResult r = import(Heading + "X1,\x1b]0;owned\x07,DESC,EA,1,1\r\n" +
                              "X2,B,\x1b[2J,EA,\x1b[2J\x1b[H,1\r\n" +
                              "X3,B,DESC,EA,\xc2\x9b" "31m,1\r\n" +
                              "X4,B,DESC,EA,1,\xe2\x80\xae" "9\xff\r\n");
  EXPECT_EQ(r.status, 1);
  // Bytes are taken as unsigned, since a signed char from 0x80 up would be negative and fail the
  // test for 0x20. Such bytes pass here, so the two searches below look for the encoded U+009B and
  // U+202E themselves.
  for (unsigned char c : r.err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << static_cast<int>(c);
  EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(r.err.find("\xe2\x80\xae"), std::string::npos);
  // The doubled backslashes stand for a real backslash in the output: the tool must write the
  // visible text \x1B, not the byte.
  for (const char* shown : {"type '\\x1B]0;owned\\x07' is not one of", "description holds U+001B, a character",
                            "quantity '\\x1B[2J\\x1B[H' is not a number",
                            "quantity '\\x9B31m' is not a number", "amount '\\u202E9\\xFF' is not a number"})
    EXPECT_NE(r.err.find(shown), std::string::npos) << shown << "\n" << r.err;
}

}  // namespace
}  // namespace kostra::testing
