// kostra history and kostra restore, run as a user runs them, over changes
// made through the keyed-file layer.

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

// Runs the command-line tool against data files that the test itself edits through k, then
// compares exit status, printed text and file contents. HistoryTools fills the files with two
// small estimates, and its tests take a time, make edits after it and ask the tool to list or undo
// them. SealTools builds on that fixture and writes a seal in its constructor, so its tests begin
// with estimate 00100 sealed and unedited. Record numbers in the expected texts follow the order
// of the addLine calls, so reordering the fixture's lines changes what the tests must expect.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty: an empty string is found at every position and the loop would not
// end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// This second as the tools take a time, and then the next one begun, so that
// what follows is later than it.
std::string nowThenNextSecond() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // The text holds whole seconds, so a change made later in the same second could not be told from
  // one made before it. The loop below therefore polls every 20 ms until the clock has left t.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  while (std::time(nullptr) == t) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return buf;
}

class HistoryTools : public ToolTest {
 protected:
  // The lines of 00100 become item records 1 to 3 in this order, and the tests name them by those
  // numbers. The last figure of addName is the burden that editEstimate later moves from 0.2 to
  // 0.35.
  HistoryTools() {
    addCompany("01", "ACME ROOFING");
    addCustomer("C1", "CITY OF SPRINGFIELD");
    addName("00100", "SCHOOL ROOF", 0.1, 0.2);
    addName("00200", "OTHER");
    addLine("00100", "001", 1, "B1", "B", "ROOF", 10, 500);
    addLine("00100", "001", 2, "M1", "M", "SHINGLES", 2, 80);
    addLine("00100", "002", 1, "L1", "L", "ROOFER", 4, 40);
    addLine("00200", "001", 1, "B1", "B", "SHED", 1, 90);
  }
  std::string printed(const std::string& estimate) {
    // An earlier printout is removed first, so that a print that writes nothing cannot pass off
    // the old file as its result.
    std::filesystem::remove(at("main.prn"));
    const ToolResult r = tool({"print", "main-estimate", "--estimate", estimate, "--to", "file:main.prn"});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to return
    // a string.
    EXPECT_EQ(r.status, 0) << r.err;
    return readFile(at("main.prn"));
  }
  // Changes of every kind to estimate 00100: a line's figures, a line away,
  // a line more, the name's burden.
  void editEstimate() {
    EstimateFile& e = k->EST;
    e.clear();
    e.ESTNO = "00100", e.ESTITM = "001", e.ESTORD = 2;
    // The three key fields set above pick the record: item 001 order 2, which is record 2 with
    // quantity 2 and amount 80.
    e.get(e.ESTKY);
    ASSERT_TRUE(k->errors.ok());
    e.ESTQTY = 7;
    e.ESTAMT = 95.5;
    e.put();
    e.ESTNO = "00100", e.ESTITM = "002", e.ESTORD = 1;
    e.get(e.ESTKY);
    e.remove();
    ASSERT_TRUE(k->errors.ok());
    addLine("00100", "003", 1, "S1", "S", "SCAFFOLD", 1, 1200);
    NamesFile& n = k->BNM;
    n.clear();
    n.NAMNO = "00100";
    n.get(n.ESTNAMKY);
    n.NAMLBRDN = 0.35;
    n.put();
    ASSERT_TRUE(k->errors.ok());
  }
};

TEST_F(HistoryTools, ARestoreToTheTimeOfAPrintoutPrintsItAgain) {
  const std::string then = printed("00100");
  // Taken after the first printout and before the edits, so each edit falls in a later second than
  // the time asked for.
  const std::string when = nowThenNextSecond();
  editEstimate();
  // Without a visible difference here, the comparison after the restore would prove nothing.
  ASSERT_NE(printed("00100"), then);

  const ToolResult r = tool({"restore", "--estimate", "00100", "--as-of", when, "--as", "00900"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The edited estimate has three lines too, one removed and one added, so the count alone does
  // not show that the old state came back; the printout below does.
  EXPECT_EQ(r.out, "restored estimate 00100 as it was at " + when + " as estimate 00900: 3 lines\n");
  // The printout carries the estimate number, so 00900 is turned back into 00100 before the texts
  // are compared.
  EXPECT_EQ(replaced(printed("00900"), "00900", "00100"), then);

  // What it was before it had any line, and before it was: refused, nothing written.
  const std::string files = readFile(at("ESTIMATE.DAT")) + readFile(at("BIDNAMES.DAT"));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 1 stands for a readable request that the data rules out, status 2 for a command line
  // that cannot be used: a time that does not parse, or none given.
  for (const Case& c : {Case{{"--estimate", "00100", "--as-of", when, "--as", "00200"}, 1, "00200 exists already"},
                        Case{{"--estimate", "00100", "--as-of", "2001-01-01", "--as", "00901"}, 1, "had no name record"},
                        Case{{"--estimate", "00100", "--as-of", "yesterday", "--as", "00901"}, 2, "is no time"},
                        Case{{"--estimate", "00100", "--as", "00901"}, 2, "--as-of TIME"}}) {
    std::vector<std::string> args{"restore"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult refused = tool(args);
    EXPECT_EQ(refused.status, c.status) << c.says;
    EXPECT_TRUE(has(refused.err, c.says)) << refused.err;
  }
  // One comparison after the loop covers all four refusals, including a half-written 00901.
  EXPECT_EQ(readFile(at("ESTIMATE.DAT")) + readFile(at("BIDNAMES.DAT")), files);
}

TEST_F(HistoryTools, HistoryListsEachChangedFieldOldAndNew) {
  const std::string when = nowThenNextSecond();
  editEstimate();
  // This line goes into the same file within the same span of time, so only the filter on the
  // estimate can keep it out of the listing.
  addLine("00200", "009", 1, "X", "M", "NOT OURS", 1, 1);

  const ToolResult r = tool({"history", "--estimate", "00100", "--since", when});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "ESTIMATE.DAT record 2 changed (estimate 00100)\n"
                         "    ESTQTY: '2' \u2192 '7'\n"
                         "    ESTAMT: '80' \u2192 '95.5'\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "ESTIMATE.DAT record 3 deleted (estimate 00100)\n    ESTNO: '00100'\n")) << r.out;
  EXPECT_TRUE(has(r.out, "    ESTDESCR: 'SCAFFOLD'\n")) << r.out;
  EXPECT_TRUE(has(r.out, "    NAMLBRDN: '0.2' \u2192 '0.35'\n")) << r.out;
  EXPECT_FALSE(has(r.out, "NOT OURS")) << r.out;
  // The fixture added record 1 before the time was taken, so it shows that --since cuts off older
  // changes.
  EXPECT_FALSE(has(r.out, "ESTIMATE.DAT record 1 added")) << r.out;  // before --since

  const ToolResult csv = tool({"history", "--estimate", "00100", "--since", when, "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(has(csv.out, "time,user,file,record,change,estimate,field,old,new\r\n")) << csv.out;
  // The match starts at the comma before the file name because the time and user in front of it
  // differ from run to run.
  EXPECT_TRUE(has(csv.out, ",ESTIMATE.DAT,2,changed,00100,ESTAMT,80,95.5\r\n")) << csv.out;

  const ToolResult check = tool({"check"});
  EXPECT_TRUE(has(check.err, "history KOSTRA.HIS: ")) << check.err;
}

// A seal of estimate 00100 with its quotation, in seal.txt.
class SealTools : public HistoryTools {
 protected:
  SealTools() {
    const ToolResult r = tool({"seal", "--estimate", "00100", "--company", "01", "--customer", "C1", "--out", "seal.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The six records are the name, the three lines, the company and the customer; the two
    // printouts are the main estimate and the quotation.
    EXPECT_EQ(r.out, "sealed estimate 00100: 6 records and 2 printouts in seal.txt\n");
  }
  ToolResult verify() { return tool({"verify", "seal.txt"}); }
};

TEST_F(SealTools, AnUntouchedSealAndEditsOfOtherEstimatesVerify) {
  EXPECT_EQ(verify().out, "sealed estimate unchanged\n");
  // Both edits touch files that also hold sealed records, so verify has to compare the records of
  // 00100 and not whole files.
  addLine("00200", "002", 1, "M1", "M", "MORE", 1, 1);
  k->BNM.clear();
  k->BNM.NAMNO = "00200";
  k->BNM.get(k->BNM.ESTNAMKY);
  k->BNM.NAMDSC = "RENAMED";
  k->BNM.put();
  ASSERT_TRUE(k->errors.ok());
  const ToolResult r = verify();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "sealed estimate unchanged\n");
}

TEST_F(SealTools, EachSingleFieldEditFailsNamingTheFieldUntilItIsPutBack) {
  // Every field of every sealed record but the lines' own keys' numbers, fifty in all.
  std::vector<std::pair<DataFile*, Field*>> edits;
  for (DataFile* f : std::vector<DataFile*>{&k->BNM, &k->EST, &k->COD, &k->CUS})
    for (Field* field : f->fields()) edits.push_back({f, field});
  const size_t lines = k->EST.fields().size();
  for (Field* field : k->EST.fields()) edits.push_back({&k->EST, field});  // a second line as well
  ASSERT_GE(edits.size(), 50u);
  // Cut to 50 from the end, so what falls away belongs to the second line's fields.
  edits.resize(50);
  for (size_t i = 0; i < edits.size(); ++i) {
    auto [file, field] = edits[i];
    SCOPED_TRACE(field->name());
    // The last entries, as many as the item file has fields, are meant for record 2. The test on
    // the file keeps entries of other files in that stretch on record 1.
    const uint32_t recno = file == &k->EST && i >= edits.size() - lines ? 2 : 1;
    // Read by record number, since some of the edits change the very fields a key lookup would
    // need.
    file->get(recno);
    ASSERT_TRUE(k->errors.ok());
    // The whole record is kept as bytes, so putting it back restores it exactly, whatever the
    // field's type.
    const std::vector<uint8_t> original(file->record(), file->record() + file->recordLength());
    switch (field->type()) {
      case FieldType::String: static_cast<StringField*>(field)->setText("Z"); break;
      case FieldType::Real: static_cast<RealField*>(field)->setNumber(field->number() + 1.5); break;
      case FieldType::Short: static_cast<ShortField*>(field)->setNumber(field->number() + 1); break;
    }
    file->put();
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    const ToolResult failed = verify();
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_TRUE(has(failed.out, file->fileName() + " record " + std::to_string(recno) + " " + field->name() + ": "))
        << failed.out;
    file->get(recno);
    std::copy(original.begin(), original.end(), file->record());
    file->put();
    ASSERT_TRUE(k->errors.ok());
  }
  // Passes only if every edit was fully undone, so no failure above was left over from an earlier
  // field.
  EXPECT_EQ(verify().out, "sealed estimate unchanged\n");
}

TEST_F(SealTools, DeletedAndAddedLinesAndADamagedSealAreNamed) {
  // Record 3 is the line ROOFER, item 002 order 1.
  k->EST.get(3u);
  k->EST.remove();
  const ToolResult deleted = verify();
  EXPECT_EQ(deleted.status, 1);
  EXPECT_TRUE(has(deleted.out, "ESTIMATE.DAT record 3: deleted since the seal\n")) << deleted.out;
  EXPECT_TRUE(has(deleted.out, "the main-estimate printout differs")) << deleted.out;

  // The first new line takes the deleted record's place, the second is one more.
  addLine("00100", "009", 1, "X1", "M", "EXTRA", 1, 1);
  addLine("00100", "009", 2, "X2", "M", "EXTRA", 1, 1);
  const ToolResult added = verify();
  // The seal knows records by number, so a new line in a freed record shows as changed fields and
  // not as a deletion with an addition.
  EXPECT_TRUE(has(added.out, "ESTIMATE.DAT record 3 EST:ESTDESCR: 'ROOFER' \u2192 'EXTRA'\n")) << added.out;
  EXPECT_TRUE(has(added.out, ": added since the seal")) << added.out;

  // A seal that breaks off after its second line is a failed verification, status 1; naming no
  // seal at all is a wrong command line, status 2.
  writeFile(at("bad.txt"), "KOSTRA SEAL 1\nestimate 00100\n");
  EXPECT_EQ(tool({"verify", "bad.txt"}).status, 1);
  EXPECT_EQ(tool({"verify"}).status, 2);
}

}  // namespace
}  // namespace kostra::testing
