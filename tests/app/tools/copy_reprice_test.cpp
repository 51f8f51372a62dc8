// kostra copy estimate and kostra reprice, run as a script runs them: exit
// status, what they print, and the files afterwards.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"
#include "app/tools/tool_fixture.h"

namespace kostra::testing {
namespace {

// Drives the copy and reprice commands through tool() against one small estimate, then compares
// exit status, both output streams and the stored records. The constructor seeds the names,
// masters and lines that each test starts from. Tests of a successful write read the records back,
// while the refusal and dry-run tests compare the bytes of the data files before and after. A
// reprice has nothing to do until a master's amount differs from its line's, so those tests first
// move a master amount.
class CopyAndReprice : public ToolTest {
 protected:
  CopyAndReprice() {
    // The 0.1 and 0.2 return in the expected totals as factors of 1.1 on the type M line and 1.2
    // on the type L line.
    addName("00100", "SCHOOL ROOF", 0.1, 0.2);
    addName("00200", "OTHER");
    addMaster("B1", "B", "ROOF", "SQ", 1, 500);
    addMaster("M1", "M", "SHINGLES", "SQ", 1, 80);
    addMaster("L1", "L", "ROOFER", "HR", 1, 40);
    addLine("00100", "001", 1, "B1", "B", "ROOF", 10, 500);
    addLine("00100", "001", 2, "M1", "M", "SHINGLES", 2, 80);
    addLine("00100", "001", 3, "L1", "L", "ROOFER", 4, 40);
    // No master X9 is added, so this line must survive a copy and be reported, not repriced, by a
    // reprice.
    addLine("00100", "002", 1, "X9", "M", "GONE MASTER", 1, 5);
  }

  // Every data file's bytes: what "nothing written" means.
  std::string filesOnDisk() {
    // The files are closed before their bytes are read and reopened afterwards, because callers go
    // on using the records through k.
    closeFiles();
    std::string bytes;
    for (const char* f : {"BDMASTER.DAT", "ESTIMATE.DAT", "CODATA.DAT", "BIDNAMES.DAT", "CUSTMRS.DAT"})
      bytes += readFile(at(f));
    reopen();
    return bytes;
  }
  std::vector<double> amountsOf(const std::string& estno) {
    std::vector<double> r;
    for (const EstimateLine& l : readEstimateLines(*k))
      if (l.estno == estno) r.push_back(l.amt);
    return r;
  }
  void setMasterAmount(const std::string& number, double amount) {
    // The record is fetched by key before the amount is set, so that put() rewrites the existing
    // master with its other fields kept. The single check at the end covers both calls; being an
    // ASSERT in a helper, it leaves only the helper, not the calling test.
    k->BDM.clear();
    k->BDM.MASTER = number;
    k->BDM.get(k->BDM.MASKY);
    k->BDM.MAMT = amount;
    k->BDM.put();
    ASSERT_TRUE(k->errors.ok());
  }
};

TEST_F(CopyAndReprice, CopyMakesTheNewEstimateWithItsOwnName) {
  const ToolResult r = tool({"copy", "estimate", "--from", "00100", "--to", "a01", "--name", "SCHOOL ROOF 2027"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "copied estimate 00100 to A01: 4 lines\n");
  std::vector<EstimateLine> copied, source;
  for (EstimateLine l : readEstimateLines(*k)) {
    if (l.estno == "A01") copied.push_back(l);
    // The loop holds each line by value, so its number can be rewritten to A01 and whole lines
    // compared. This test must follow the one above: the other way round, a renamed source line
    // would also count as a copied one.
    if (l.estno == "00100") source.push_back((l.estno = "A01", l));
  }
  EXPECT_EQ(copied, source);
  std::vector<std::string> names;
  for (const Name& n : readNames(*k)) names.push_back(n.number + " " + n.name);
  EXPECT_EQ(names, (std::vector<std::string>{"00100 SCHOOL ROOF", "00200 OTHER", "A01 SCHOOL ROOF 2027"}));
}

TEST_F(CopyAndReprice, CopyRefusalsWriteNothing) {
  const std::string before = filesOnDisk();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 1 answers well-formed requests that the data rules out, status 2 a missing or overlong
  // option. The 36 N's are one character past the limit for a name.
  for (const Case& c : {Case{{"--from", "00100", "--to", "00200"}, 1, "estimate 00200 exists already; nothing was copied"},
                        Case{{"--from", "00999", "--to", "00300"}, 1, "there is no estimate 00999"},
                        Case{{"--from", "00100", "--to", "123456"}, 2, "longer than 5 characters"},
                        Case{{"--from", "00100"}, 2, "--to B"},
                        Case{{"--from", "00100", "--to", "00300", "--name", std::string(36, 'N')}, 2,
                             "longer than 35 characters"}}) {
    std::vector<std::string> args{"copy", "estimate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult r = tool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(filesOnDisk(), before);
}

TEST_F(CopyAndReprice, DryRunListsTheChangesAndWritesNothing) {
  setMasterAmount("M1", 85.5);
  // Taken after the master has changed, so that only the reprice itself could make a difference.
  const std::string before = filesOnDisk();
  // B1 and L1 still match their masters and are not listed. X9 is listed, but neither its 5 nor
  // B1's 500 is part of the total.
  const ToolResult r = tool({"reprice", "--estimate", "00100", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 10 x 2 x 80 x 1.1 = 1760.00 becomes 10 x 2 x 85.5 x 1.1 = 1881.00; with
  // the labor line's 10 x 4 x 40 x 1.2 = 1920.00 the total cost was 3680.00.
  EXPECT_EQ(r.out,
            "Item  Ord  Master  T    Old Amount    New Amount  Ext. Change\n"
            "001     2  M1      M       80.0000       85.5000       121.00\n"
            "002     1  X9      M        5.0000  MASTER MISSING\n"
            "TOTAL COST: 3680.00 -> 3801.00 (+121.00)\n");
  EXPECT_NE(r.err.find("1 line would change, 1 with the master missing"), std::string::npos) << r.err;
  EXPECT_EQ(filesOnDisk(), before);
}

TEST_F(CopyAndReprice, RepriceWritesOnlyTheChosenTypesAndListsThemAsCsv) {
  setMasterAmount("M1", 85.5);
  setMasterAmount("L1", 45);
  // M1 is out of date too, but type L alone is asked for: its 1760.00 stays in both totals, giving
  // 1760 + 2160 = 3920.00. The lower-case l is accepted, and X9, being type M, gets no row.
  const ToolResult r = tool({"reprice", "--estimate", "00100", "--type", "l", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 10 x 4 x 40 x 1.2 = 1920.00 becomes 10 x 4 x 45 x 1.2 = 2160.00.
  EXPECT_EQ(r.out,
            "item,order,master,type,old amount,new amount,extension change,status\r\n"
            "001,3,L1,L,40.0000,45.0000,240.00,changed\r\n"
            ",,,,3680.00,3920.00,240.00,TOTAL COST\r\n");
  EXPECT_EQ(amountsOf("00100"), (std::vector<double>{500, 80, 45, 5}));

  // Repeated --type options add up, in either spelling. L1 is at 45 already, M1 now moves to 85.5,
  // and X9 keeps its 5 without making the command fail.
  const ToolResult all = tool({"reprice", "--estimate", "00100", "--type", "M", "--type=L"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(amountsOf("00100"), (std::vector<double>{500, 85.5, 45, 5}));
}

TEST_F(CopyAndReprice, RepriceUsageAndUnknownEstimates) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  for (const Case& c : {Case{{"reprice"}, 2, "--estimate N"},
                        Case{{"reprice", "--estimate", "00100", "--type", "X"}, 2, "not one of B E L M O S"},
                        Case{{"reprice", "--estimate", "00999"}, 1, "there is no estimate number 00999"}}) {
    const ToolResult r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kostra::testing
