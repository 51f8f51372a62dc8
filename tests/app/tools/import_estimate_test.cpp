// kostra import estimate: an export brought back as another estimate, lines
// taken from their master, every bad row listed with nothing changed, the
// dialects of European spreadsheets, and kills and a full disk during a large
// import leaving none or all of it.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

namespace fs = std::filesystem;

// Feeds CSV files to the import command and compares its messages, the stored lines and the bytes
// of the data files with what they should be. ImportEstimate holds three masters and two
// estimates; its import() writes in.csv and runs the tool, lines() reads the result back and
// filesOnDisk() takes a snapshot for the tests that expect no change. LargeImport adds a file of
// 3996 rows and a copy of the starting folder, and runs the tool as a separate process that can be
// killed or limited in file size. The fixture's own files must be closed before such a process
// starts and opened again before lines() is called.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A line as the item file holds it.
struct Line {
  std::string item;
  int order;
  std::string master, type, description, unit;
  double quantity, amount;
  // Quantities and amounts are compared exactly, with no tolerance, so a figure such as 1.0 / 3.0
  // has to come through the CSV with all its digits.
  friend bool operator==(const Line&, const Line&) = default;
  // Used by GoogleTest when a comparison fails. The stream prints six significant digits, so two
  // lines that differ further down look alike in the message.
  friend std::ostream& operator<<(std::ostream& o, const Line& l) {
    return o << l.item << "/" << l.order << " " << l.master << " " << l.type << " '" << l.description << "' '"
             << l.unit << "' " << l.quantity << " x " << l.amount;
  }
};

class ImportEstimate : public ToolTest {
 protected:
  // The figures after each unit are the master's quantity and amount, which rows that leave them
  // empty take over. 00200 starts with no lines and is the default target of import().
  ImportEstimate() {
    addMaster("B1", "B", "CONCRETE WALL", "SF", 100, 12);
    addMaster("E1", "E", "CRANE", "HR", 2, 80);
    addMaster("L1", "L", "CARPENTER", "HR", 1, 42.5);
    addName("00100", "SCHOOL GYM", 0.15, 0.25);
    addName("00200", "CLINIC");
  }

  ToolResult import(const std::string& csv, std::vector<std::string> more = {}, const std::string& estimate = "00200") {
    // Each call overwrites in.csv, and the tool's messages name that file, so the expected texts
    // begin with it.
    writeFile(at("in.csv"), csv);
    std::vector<std::string> args{"import", "estimate", "--estimate", estimate, "--csv", "in.csv"};
    args.insert(args.end(), more.begin(), more.end());
    return tool(args);
  }

  // The estimate's lines in key order, read through the keyed-file layer.
  std::vector<Line> lines(const std::string& estimate) {
    std::vector<Line> out;
    EstimateFile& e = k->EST;
    e.clear();
    // Set on the key with the fields cleared, the walk begins at the front of the whole file, not
    // at the wanted estimate.
    e.set(e.ESTKY);
    while (!e.eof()) {
      e.next();
      EXPECT_TRUE(k->errors.ok()) << k->errors.text;
      // A failed read ends the walk, since eof might then never be reached. ASSERT cannot do this
      // here, because the method returns a value.
      if (!k->errors.ok()) break;
      // Lines of other estimates are passed over, so the caller gets an empty list for an estimate
      // that has none.
      if (e.ESTNO.trimmed() != estimate) continue;
      out.push_back({e.ESTITM.trimmed(), e.ESTORD.get(), e.ESTMAST.trimmed(), e.ESTYPE.trimmed(),
                     e.ESTDESCR.trimmed(), e.ESTUNIT.trimmed(), e.ESTQTY, e.ESTAMT});
    }
    return out;
  }

  // Every data file's bytes and its key files': what "nothing changed" means.
  std::map<std::string, std::string> filesOnDisk() {
    // The files are closed while their bytes are read and opened again afterwards, so a caller can
    // go on using k but must not count on a record it had read before.
    closeFiles();
    std::map<std::string, std::string> bytes;
    // Files ending in .csv are left out because the tests write them between two snapshots. A name
    // such as .tool-err has no extension by the library's rules, so it does count.
    for (const auto& entry : fs::directory_iterator(folder()))
      if (entry.path().extension() != ".csv" && entry.is_regular_file())
        bytes[entry.path().filename().string()] = readFile(entry.path());
    reopen();
    return bytes;
  }
};

// The export's rows with the estimate number taken out of each, and the
// version (of the record's bytes, number included) at each row's end.
std::string withoutEstimateNumbers(std::string csv, const std::string& number, char delimiter) {
  // Tied to the line break before it and the delimiter after it, so the same digits elsewhere in a
  // row stay. The heading has no line break before it and is not matched.
  const std::string rowStart = "\r\n" + number + delimiter;
  for (size_t at = csv.find(rowStart); at != std::string::npos; at = csv.find(rowStart, at + 2))
    csv.replace(at + 2, number.size(), "N");
  for (size_t end = csv.find("\r\n"); end != std::string::npos; end = csv.find("\r\n", end + 2)) {
    // Cuts each row at its last delimiter: "N;1;abc" becomes "N;1". The line break then stands at
    // last, so end moves there before the next search. The heading loses its last column in the
    // same way.
    const size_t last = csv.rfind(delimiter, end);
    csv.erase(last, end - last);
    end = last;
  }
  return csv;
}

TEST_F(ImportEstimate, AnExportImportedAsAnotherEstimateExportsTheSameInEveryDialect) {
  // The comma and the quote mark inside the text make the exporter quote the field and double the
  // mark.
  addLine("00100", "1", 1, "B1", "B", "WALL, 8\" THICK", 120, 14.25);
  // A text that starts with an equals sign must come back unchanged, and a third has no short
  // decimal form, so rounding on the way would show.
  addLine("00100", "1", 2, "E1", "E", "=CRANE+HOIST", 1.0 / 3.0, 80);
  // Bytes above 7F are characters in the data files' own set. The literal is split because the
  // digit 1 would otherwise be read as part of the escape \x9C.
  addLine("00100", "1", 3, "L1", "L", std::string("CAF\x82 \x9C" "1 CREW"), 0.1, 42.5);
  addLine("00100", "007", 1, "", "B", "  LEADING BLANKS", 0, 0);
  addLine("00100", "10", 1, "", "B", "ALLOWANCE", 1, 123456.789);
  // The type M differs from the B of master B1 and must be kept, not taken from the master. The
  // negative quantity and the very small amount check that sign and exponent survive.
  addLine("00100", "10", 12, "B1", "M", "DAMAGED MASTER COPY", -2, 1e-7);
  struct Dialect {
    std::vector<std::string> exportOptions, importOptions;
    char delimiter;
  };
  // Each entry pairs the options for the export with those the import needs to read that file; an
  // empty import list means the dialect must be found without help.
  const Dialect dialects[] = {
      {{}, {}, ','},
      {{"--decimal-comma"}, {}, ';'},  // recognised from the heading row
      {{"--delimiter", "tab"}, {}, '\t'},
      {{"--delimiter", ";"}, {"--delimiter", ";"}, ';'},  // semicolons with decimal points must be said
      {{"--decimal-comma", "--delimiter", ","}, {"--decimal-comma", "--delimiter", ","}, ','},
  };
  // Each dialect gets an estimate of its own, 00201 to 00205, so no import meets lines that an
  // earlier one left.
  int estimate = 201;
  for (const Dialect& d : dialects) {
    const std::string number = "00" + std::to_string(estimate++);
    SCOPED_TRACE(::testing::PrintToString(d.exportOptions) + " into " + number);
    addName(number, "COPY", 0.15, 0.25);  // the same burdens: the same figures
    std::vector<std::string> exportArgs{"export", "estimate", "--estimate", "00100", "--csv", "--out", "a.csv"};
    exportArgs.insert(exportArgs.end(), d.exportOptions.begin(), d.exportOptions.end());
    ASSERT_EQ(tool(exportArgs).status, 0);

    std::vector<std::string> importArgs{"import", "estimate", "--estimate", number, "--csv", "a.csv"};
    importArgs.insert(importArgs.end(), d.importOptions.begin(), d.importOptions.end());
    const ToolResult imported = tool(importArgs);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "imported 6 estimate lines into estimate " + number + " from a.csv: 6 added, 0 changed\n");

    // Positions 3 and 6 are the estimate number and the output path in the list built above;
    // putting an argument in front of them would break this.
    exportArgs[3] = number;
    exportArgs[6] = "b.csv";
    ASSERT_EQ(tool(exportArgs).status, 0);
    const std::string a = readFile(at("a.csv")), b = readFile(at("b.csv"));
    // The two files differ in their estimate numbers, so equality after stripping is not a file
    // compared with itself.
    EXPECT_NE(a, b);
    EXPECT_EQ(withoutEstimateNumbers(b, number, d.delimiter), withoutEstimateNumbers(a, "00100", d.delimiter));
    // The stored values are compared as well, because an export that loses digits would write the
    // same text for both estimates.
    EXPECT_EQ(lines(number), lines("00100"));
  }
}

TEST_F(ImportEstimate, SemicolonAndDecimalCommaFilesReadAsTheCommaFile) {
  const std::string comma =
      "item,order,master,type,description,unit,quantity,amount\r\n"
      "1,1,,B,\"WALL; 8\"\" THICK\",SF,1200.5,14.25\r\n"
      "1,2,E1,E,CRANE,HR,-0.75,80\r\n"
      "2,1,,B,CAF\xC3\xA9,LS,1,1234567.5\r\n";
  // The quoted semicolon is plain text in the comma file but would split the field here if the
  // quotes were ignored.
  const std::string semicolon =
      "item;order;master;type;description;unit;quantity;amount\r\n"
      "1;1;;B;\"WALL; 8\"\" THICK\";SF;1200,5;14,25\r\n"
      "1;2;E1;E;CRANE;HR;-0,75;80\r\n"
      "2;1;;B;CAF\xC3\xA9;LS;1;1234567,5\r\n"
      ";;;;;;;\r\n;; ;;;;;\r\n";  // rows a spreadsheet leaves empty below the data
  // A spreadsheet's "Unicode text": UTF-16 with its byte order mark, tabs.
  std::string utf16 = "\xFF\xFE";
  for (unsigned char c :
       std::string("item\torder\tmaster\ttype\tdescription\tunit\tquantity\tamount\r\n"
                   "1\t1\t\tB\t\"WALL; 8\"\" THICK\"\tSF\t1200.5\t14.25\r\n1\t2\tE1\tE\tCRANE\tHR\t-0.75\t80\r\n"
                   "2\t1\t\tB\tCAF\xE9\tLS\t1\t1234567.5\r\n")) {  // é as one UTF-16 unit
    // Low byte first, then a zero high byte, to match the mark FF FE. This holds for characters
    // below U+0100, which covers the whole text: é is E9 00.
    utf16 += static_cast<char>(c);
    utf16 += '\0';
  }
  struct File {
    std::string csv;
    std::vector<std::string> options;
  };
  const File files[] = {
      {semicolon, {}},
      {"\xEF\xBB\xBF" + semicolon, {}},
      {semicolon, {"--decimal-comma"}},
      {utf16, {}},
      {"\xEF\xBB\xBF" + comma, {"--delimiter", ","}},
  };
  // The comma file goes in first and its lines are the yardstick for all the others.
  ASSERT_EQ(import(comma).status, 0);
  const std::vector<Line> expected = lines("00200");
  ASSERT_EQ(expected.size(), 3u);
  // Two lines are checked against written-out values, so that all files being misread in the same
  // way would not pass.
  EXPECT_EQ(expected[0], (Line{"1", 1, "", "B", "WALL; 8\" THICK", "SF", 1200.5, 14.25}));
  // The two UTF-8 bytes C3 A9 are stored as the single byte 82.
  EXPECT_EQ(expected[2].description, "CAF\x82");
  int estimate = 301;
  for (const File& f : files) {
    const std::string number = "00" + std::to_string(estimate++);
    SCOPED_TRACE(number);
    addName(number, "DIALECT");
    const ToolResult r = import(f.csv, f.options, number);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(number), expected);
  }
}

TEST_F(ImportEstimate, ALineNamingItsMasterTakesWhatItLeavesEmptyFromIt) {
  const ToolResult r = import(
      "item,order,master,type,description,unit,quantity,amount\r\n"
      "1,1,B1,,,,,\r\n"                            // everything from the master
      "1,2, e1 ,,,,5,\r\n"                         // its own quantity; the master as stored
      "1,3,L1,O,,,,\r\n"                           // its own type
      "1,4,E1,,SPECIAL CRANE,DAY,,900\r\n"         // its own texts and amount; type and quantity from E1
      "2,1,,,FOUNDATION,LS,1,5000\r\n");           // no master: a bid line as typed
  ASSERT_EQ(r.status, 0) << r.err;
  // Description, unit and amount come from the master as a group, when all three are empty, while
  // type and quantity are filled in one by one. So 1/2 keeps its quantity 5 and takes CRANE, HR
  // and 80, and 1/4 keeps its own three and takes type E and quantity 2.
  EXPECT_EQ(lines("00200"), (std::vector<Line>{
                                {"1", 1, "B1", "B", "CONCRETE WALL", "SF", 100, 12},
                                {"1", 2, "E1", "E", "CRANE", "HR", 5, 80},
                                {"1", 3, "L1", "O", "CARPENTER", "HR", 1, 42.5},
                                {"1", 4, "E1", "E", "SPECIAL CRANE", "DAY", 2, 900},
                                {"2", 1, "", "B", "FOUNDATION", "LS", 1, 5000},
                            }));
}

TEST_F(ImportEstimate, AnOwnersBidScheduleBecomesBidLines) {
  // The headings are capitalised and four columns are absent. Order then becomes 1, type B, amount
  // 0, and no master is set.
  const ToolResult r = import(
      "Item,Description,Unit,Quantity\r\n"
      "1,EXCAVATION,CY,1200\r\n"
      "2,BACKFILL,CY,800\r\n"
      "10,SEEDING,AC,2.5\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The key sorts items as text, so 10 comes before 2.
  EXPECT_EQ(lines("00200"), (std::vector<Line>{
                                {"1", 1, "", "B", "EXCAVATION", "CY", 1200, 0},
                                {"10", 1, "", "B", "SEEDING", "AC", 2.5, 0},
                                {"2", 1, "", "B", "BACKFILL", "CY", 800, 0},
                            }));
}

TEST_F(ImportEstimate, EveryBadRowIsListedAndNothingChanges) {
  // Item 9 order 1 must be there beforehand for the row below that collides with it.
  addLine("00200", "9", 1, "", "B", "THERE ALREADY", 1, 1);
  struct Bad {
    std::string row;
    std::string reason;
  };
  // Each row is faulty in its own way, and the reason must match word for word. TWENTY-ONE
  // CHARACTERS has 21, one more than fits. Some literals are split because a letter such as D
  // after an escape would be read as a further hex digit.
  const std::vector<Bad> bad{
      {",1,,B,NO ITEM,EA,1,1", "item is required"},
      {"0,1,,B,ITEM ZERO,EA,1,1", "item '0' does not read as a number from 1 to 999"},
      {"A12,1,,B,LETTER FIRST,EA,1,1", "item 'A12' does not read as a number from 1 to 999"},
      {"1000,1,,B,TOO HIGH,EA,1,1", "item '1000' does not read as a number from 1 to 999"},
      {"12345,1,,B,TOO LONG,EA,1,1", "item '12345' is longer than 4 characters"},
      {"3,,,B,NO ORDER,EA,1,1", "order is required"},
      {"3,0,,B,ORDER ZERO,EA,1,1", "order '0' is not a whole number from 1 to 999"},
      {"3,2.5,,B,HALF ORDER,EA,1,1", "order '2.5' is not a whole number from 1 to 999"},
      {"3,x,,B,WORD ORDER,EA,1,1", "order 'x' is not a number"},
      {"4,1,,B,AGAIN,EA,1,1", "item 4 order 1 is there already on line 2"},
      {"9,1,,B,EXISTING,EA,1,1", "item 9 order 1 is in estimate 00200 already (--replace-existing changes it)"},
      {"5,1,X9,,,,,", "master X9 is not in the master file"},
      {"5,2,ABCDEFG,B,LONG MASTER,EA,1,1", "master 'ABCDEFG' is longer than 6 characters"},
      {"5,3,,Q,BAD TYPE,EA,1,1", "type 'Q' is not one of B E L M O S"},
      {"5,4,,B,,EA,1,1", "description is required"},
      {"5,5,E1,,,HR,1,", "description is required (or leave description, unit and amount empty to take them "
                         "from master E1)"},
      {"5,6,,B,TWENTY-ONE CHARACTERS,EA,1,1", "description 'TWENTY-ONE CHARACTERS' is longer than 20 characters"},
      {"5,7,,B,\xC5\x81\xC3\x93" "DZ,EA,1,1", "description holds '\xC5\x81' (U+0141), a character the data files "
                                             "cannot hold"},
      {"5,8,,B,BAD BYTES \xFF,EA,1,1", "description is not UTF-8 text"},
      {"5,9,,B,CONTROL \x1B[2J,EA,1,1", "description holds U+001B, a character the data files cannot hold"},
      {"6,1,,B,LONG UNIT,METER,1,1", "unit 'METER' is longer than 4 characters"},
      {"6,2,,B,THOUSANDS,EA,\"1,234.50\",1", "quantity '1,234.50' has a thousands separator, which is not read: "
                                             "write the number without it"},
      {"6,3,,B,WORDS,EA,1,ten", "amount 'ten' is not a number"},
      {"6,4,,B,NOT A NUMBER,EA,nan,inf", "quantity 'nan' is not a number; amount 'inf' is not a number"},
      {"6,5,,B,NINE,EA,1,1,1", "9 fields where the heading has 8"},
      // As the item forms' fields hold them: quantity 999999.9999, amount 9999999.9999 at most.
      {"6,6,,B,HUGE,EA,1e308,10000000", "quantity '1e308' is more than the form's field holds (999999.9999 at most); "
                                        "amount '10000000' is more than the form's field holds (9999999.9999 at most)"},
      {"0,0,X9,Z,,,x,", "item '0' does not read as a number from 1 to 999; order '0' is not a whole number from 1 "
                        "to 999; master X9 is not in the master file; type 'Z' is not one of B E L M O S; "
                        "quantity 'x' is not a number"},
  };
  // Two good rows come first: they would be stored if bad rows were merely skipped. The first also
  // takes item 4 order 1, which a later row repeats, and the second holds the largest quantity and
  // amount allowed.
  std::string csv = "item,order,master,type,description,unit,quantity,amount\r\n4,1,,B,GOOD,EA,1,1\r\n"
                    "12A,1,,B,PASSES AS 12,EA,999999.9999,9999999.9999\r\n";
  std::string expected;
  for (size_t i = 0; i < bad.size(); ++i) {
    csv += bad[i].row + "\r\n";
    expected += "in.csv:" + std::to_string(i + 4) + ": " + bad[i].reason + "\n";
  }
  const auto before = filesOnDisk();
  const ToolResult r = import(csv);
  EXPECT_EQ(r.status, 1);
  // The whole text is compared, so the order of the rows counts and no other message may appear.
  // The total counts rows, not reasons: the last row has five reasons on one line and counts once.
  EXPECT_EQ(r.err, expected + "kostra import: " + std::to_string(bad.size()) + " bad rows; nothing was imported\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(filesOnDisk(), before);
}

TEST_F(ImportEstimate, ReplaceExistingChangesTheLinesOfTheSameItemAndOrder) {
  addLine("00200", "1", 1, "", "B", "OLD BID", 1, 100);
  addLine("00200", "1", 2, "E1", "E", "OLD CRANE", 2, 80);
  // The same item and order in another estimate, which the replacement must not take for the line
  // in 00200.
  addLine("00100", "1", 1, "", "B", "OTHER ESTIMATE", 1, 1);
  const ToolResult r = import("item,order,description,unit,quantity,amount\r\n1,1,NEW BID,LS,1,250\r\n"
                              "1,3,NEW LINE,HR,4,10\r\n",
                              {"--replace-existing"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 2 estimate lines into estimate 00200 from in.csv: 1 added, 1 changed\n");
  EXPECT_EQ(lines("00200"), (std::vector<Line>{
                                {"1", 1, "", "B", "NEW BID", "LS", 1, 250},
                                {"1", 2, "E1", "E", "OLD CRANE", "HR", 2, 80},
                                {"1", 3, "", "B", "NEW LINE", "HR", 4, 10},
                            }));
  EXPECT_EQ(lines("00100").size(), 1u);
}

// The export's versions: a replace of an exported file refuses, all
// together, every line a colleague changed since; a file without versions
// replaces as it is; --force writes over the changes.
TEST_F(ImportEstimate, AReplaceRefusesEveryLineChangedSinceTheExportUnlessForced) {
  addLine("00200", "1", 1, "", "B", "BID", 1, 100);
  addLine("00200", "1", 2, "E1", "E", "CRANE", 2, 80);
  addLine("00200", "2", 1, "", "B", "WALL", 1, 5);
  ASSERT_EQ(tool({"export", "estimate", "--estimate", "00200", "--csv", "--out", "e.csv"}).status, 0);
  const std::string exported = readFile(at("e.csv"));
  // Only the heading is looked at, the text up to the first carriage return; the version has to be
  // its last column.
  EXPECT_TRUE(has(exported.substr(0, exported.find('\r')), ",extension,version")) << exported;
  for (const auto& [item, order] : {std::pair{"1", 2}, std::pair{"2", 1}}) {
    EstimateFile& e = k->EST;  // a carried quote saved meanwhile
    e.clear();
    e.ESTNO = "00200";
    e.ESTITM = item;
    e.ESTORD = order;
    e.get(e.ESTKY);
    e.ESTAMT = 95;
    e.put();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
  }
  // Taken after the colleague's edits, so the refused import has to leave those in place too.
  const auto before = filesOnDisk();
  ToolResult r = tool({"import", "estimate", "--estimate", "00200", "--csv", "e.csv", "--replace-existing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "e.csv:3: item 1 order 2 changed since the export")) << r.err;
  EXPECT_TRUE(has(r.err, "e.csv:4: item 2 order 1 changed since the export")) << r.err;
  EXPECT_TRUE(has(r.err, "2 rows changed since the export (--force writes over them)")) << r.err;
  EXPECT_FALSE(has(r.err, "e.csv:2:")) << r.err;
  EXPECT_EQ(filesOnDisk(), before);

  // A version in the wrong form is an error in the row, not treated as a missing version.
  r = import("item,order,description,unit,quantity,amount,version\r\n1,2,NEW CRANE,HR,2,80,12345\r\n",
             {"--replace-existing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "in.csv:2: version '12345' is not one kostra export writes")) << r.err;
  r = import("item,order,description,unit,quantity,amount\r\n1,2,NEW CRANE,HR,2,80\r\n", {"--replace-existing"});
  EXPECT_EQ(r.status, 0) << "a file without versions imports as before: " << r.err;
  r = tool({"import", "estimate", "--estimate", "00200", "--csv", "e.csv", "--force"});
  EXPECT_EQ(r.status, 2) << "--force goes with --replace-existing";
  r = tool({"import", "estimate", "--estimate", "00200", "--csv", "e.csv", "--replace-existing", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  // All three rows count as changed, including 1/1, which held the exported values already.
  EXPECT_TRUE(has(r.out, "0 added, 3 changed")) << r.out;
  // Index 2 is item 2 order 1; its amount is back from 95 to the exported 5.
  EXPECT_EQ(lines("00200")[2].amount, 5);
}

TEST_F(ImportEstimate, AFileOrRequestThatCannotBeImportedChangesNothing) {
  struct Refusal {
    std::string csv;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::string good = "item,description\r\n1,WALL\r\n";
  const std::vector<std::string> in = {"--csv", "in.csv"};
  // Puts the two command words in front, so each case lists just the options it is about.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"import", "estimate"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Status 2 goes with a command line that is wrong in itself, status 1 with a request that fails
  // on the estimate, the file or its contents.
  const Refusal cases[] = {
      {good, with({"--estimate", "00999", "--csv", "in.csv"}), 1,
       "there is no estimate number 00999 in BIDNAMES.DAT: add it in the program first (main menu, Estimate Names)"},
      {good, with({"--estimate", "123456", "--csv", "in.csv"}), 2, "longer than 5 characters"},
      {good, with({"--csv", "in.csv"}), 2, "say which estimate the lines go into: --estimate N"},
      {good, with({"--estimate", "00200"}), 2, "say which file to read: --csv PATH"},
      {good, with({"--estimate", "00200", "--csv", "in.csv", "--delimiter", "|"}), 2,
       "--delimiter '|' is not one of , ; tab"},
      {good, with({"--estimate", "00200", "--csv", "missing.csv"}), 1, "cannot read missing.csv"},
      {"order,description\r\n1,WALL\r\n", with({"--estimate", "00200", "--csv", "in.csv"}), 1,
       "in.csv: line 1: the column 'item' is missing; nothing was imported"},
      {"item,unit,quantity\r\n1,EA,1\r\n", with({"--estimate", "00200", "--csv", "in.csv"}), 1,
       "in.csv: line 1: the column 'description' is missing, and no column 'master' to take it from"},
      {"item,description,price\r\n1,WALL,5\r\n", with({"--estimate", "00200", "--csv", "in.csv"}), 1,
       "line 1: the column 'price' is not one of item, order, master, type, description, unit, quantity, amount, version, "
       "estimate, line, total_quantity, burdened_amount, extension"},
      {"item,description\r\n1,\"OPEN\r\n", with({"--estimate", "00200", "--csv", "in.csv"}), 1,
       "line 2: a quoted field that starts here is not closed; nothing was imported"},
      {"", with({"--estimate", "00200", "--csv", "in.csv"}), 1, "in.csv: no heading row; nothing was imported"},
  };
  // One snapshot serves all the cases. Rewriting in.csv for each does not disturb it, because
  // filesOnDisk() leaves .csv files out.
  const auto before = filesOnDisk();
  for (const Refusal& c : cases) {
    writeFile(at("in.csv"), c.csv);
    const ToolResult r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << ::testing::PrintToString(c.args) << "\n" << r.err;
  }
  EXPECT_EQ(filesOnDisk(), before);
}

TEST_F(ImportEstimate, IsRefusedWhileTheProgramHasTheFilesOpen) {
  writeFile(at("in.csv"), "item,description\r\n1,WALL\r\n");
  // Run without the fixture's tool(), while this test still has the data files open, since the
  // lock message depends on that.
  const ToolResult r = runKostra(folder(), {"import", "estimate", "--estimate", "00200", "--csv", "in.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("FILE IS ALREADY LOCKED"), std::string::npos) << r.err;
  EXPECT_TRUE(lines("00200").empty());
}

// The tool in a child of its own, standard input from a file and writes
// limited to `fileSize` bytes a file (a disk that fills up).
pid_t startKostra(const fs::path& folder, const std::vector<std::string>& args, const fs::path& input = "/dev/null",
                  rlim_t fileSize = RLIM_INFINITY) {
  std::vector<std::string> words{KOSTRA_EXECUTABLE};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of words, so words must not grow or go away before execv
  // has used them.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before the change of folder, so a relative input path is taken from the caller's
    // folder.
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open((folder / ".tool-out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((folder / ".tool-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Ends with _exit so that the child does not flush output buffers or run exit handlers copied
    // from the test process. 127 marks a failure before the tool started.
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails as on a full disk
    // Both the limit and the ignored signal stay in force through execv, so they apply to the tool
    // itself. With the signal ignored, a write past the limit returns an error instead of killing
    // the process.
    const rlimit limit{fileSize, fileSize};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    ::execv(argv[0], argv.data());
    // Reached only when execv failed, as it does not return otherwise.
    _exit(127);
  }
  return pid;
}

int exitStatusOf(pid_t pid) {
  // Gives the exit code from 0 to 255, -1 when a signal ended the child and -2 when it could not
  // be waited for, so a crash cannot look like a refusal with status 1.
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LargeImport : public ImportEstimate {
 protected:
  // Four orders for each item from 1 to 999, the highest item number the import accepts: 3996
  // lines.
  static constexpr int Rows = 4 * 999;

  LargeImport() {
    std::string csv = "item,order,master,type,description,unit,quantity,amount\r\n";
    // Order 1 leaves all but its quantity to master B1, so the import has to look masters up;
    // orders 2 to 4 bring all their own values.
    for (int item = 1; item <= 999; ++item)
      for (int order = 1; order <= 4; ++order)
        csv += std::to_string(item) + "," + std::to_string(order) + (order == 1 ? ",B1,,,,10," : ",E1,E,HOURS,HR,2,80") +
               "\r\n";
    // Written before the folder is copied, so startOver() brings large.csv back along with the
    // data files.
    writeFile(at("large.csv"), csv);
    closeFiles();
    fs::create_directory(base_.path() / "files");
    copyFolder(folder(), base_.path() / "files");
    reopen();
  }

  // Copies the plain files of one level and does not go into subfolders.
  static void copyFolder(const fs::path& from, const fs::path& to) {
    for (const auto& entry : fs::directory_iterator(from))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
  }

  // The folder as it was before any import.
  void startOver() {
    // Closed before anything is deleted, since the open files would otherwise be pulled away from
    // under k. Everything goes, including a journal or output file left by the last run, and the
    // copy takes its place.
    closeFiles();
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
    copyFolder(base_.path() / "files", folder());
    reopen();
  }

  // The dash makes the tool read the CSV from standard input, so startKostra() must be given
  // large.csv as its input.
  const std::vector<std::string> args{"import", "estimate", "--estimate", "00200", "--csv", "-"};
  // A folder apart from the one under test, so emptying that one leaves the copy alone.
  TempFolder base_;
};

TEST_F(LargeImport, AKillAtAnyTimeLeavesNoneOrAllOfIt) {
  int none = 0, all = 0, withJournal = 0, kills = 0;
  for (int attempt = 0; attempt < 24; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    startOver();
    // startOver() leaves the files open, and the child would be refused while they are.
    closeFiles();
    const pid_t pid = startKostra(folder(), args, at("large.csv"));
    // Even attempts wait 0, 6, 12 and so on up to 66 ms, so the kills land at different stages;
    // odd ones wait for the journal to appear.
    if (attempt % 2 == 0) {
      // Killed after a growing while: in the checks, the writes, the keys.
      std::this_thread::sleep_for(std::chrono::microseconds(attempt * 3000));
    } else {
      // Killed while the step is being written: its journal is there.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Ends when the journal shows, when the child has finished without its being seen, or after
      // ten seconds, so a missed journal cannot hang the test.
      while (!fs::exists(at("KOSTRA.JNL")) && std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
      }
      if (fs::exists(at("KOSTRA.JNL"))) ++withJournal;
    }
    // A child already collected in the loop above is gone, so kill fails and it is not counted.
    kills += ::kill(pid, SIGKILL) == 0;
    ::waitpid(pid, nullptr, 0);

    // The next open puts back a step cut short (and rebuilds key files a
    // kill left behind the records); then the files are sound.
    reopen();
    const size_t n = lines("00200").size();
    EXPECT_TRUE(n == 0 || n == Rows) << n << " lines";
    // Estimate 00200 is the only one with lines here, so the record count must equal what the key
    // walk found. Records stored without their keys would show up as a difference.
    EXPECT_EQ(k->EST.records(), n);
    ++(n == 0 ? none : all);
    const ToolResult check = tool({"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Stops at the first failure, so that the next startOver() does not wipe the folder in which
    // it happened.
    if (HasFailure()) break;
  }
  // At least one kill must have left nothing and one must have come with the journal on disk;
  // otherwise the loop would pass without having interrupted a write.
  EXPECT_GT(none, 0);
  EXPECT_GT(withJournal, 0);
  std::cout << "[ figures  ] " << kills << " kills during an import of " << Rows << " lines (" << withJournal
            << " with the step's journal on disk): " << none << " left none of it, " << all << " all of it\n";
}

TEST_F(LargeImport, AFullDiskLeavesTheFilesAsTheyWere) {
  const auto before = filesOnDisk();
  closeFiles();
  // The limit holds for each file separately. 20000 bytes for 3996 lines is about 5 bytes a line,
  // while the description alone has room for 20 characters.
  const rlim_t room = fs::file_size(at("ESTIMATE.DAT")) + 20000;  // far less than the lines need
  const int status = exitStatusOf(startKostra(folder(), args, at("large.csv"), room));
  // The error text is read first and both output files are then deleted, because filesOnDisk()
  // would count them as a change to the folder.
  const std::string err = readFile(at(".tool-err"));
  fs::remove(at(".tool-err"));
  fs::remove(at(".tool-out"));
  reopen();
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("nothing was imported"), std::string::npos) << err;
  EXPECT_EQ(filesOnDisk(), before);
  EXPECT_TRUE(lines("00200").empty());

  // With room again the same import goes through.
  closeFiles();
  // No limit is passed, so the default of unlimited size applies; success also shows that the
  // failed run left nothing behind that blocks a new one.
  EXPECT_EQ(exitStatusOf(startKostra(folder(), args, at("large.csv"))), 0) << readFile(at(".tool-err"));
  reopen();
  EXPECT_EQ(lines("00200").size(), static_cast<size_t>(Rows));
}

}  // namespace
}  // namespace kostra::testing
