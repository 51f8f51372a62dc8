// Copying an estimate: F5 in the estimate names list and the copy itself.
// The copy is checked against the source record by record, byte for byte
// but for the estimate number, and through the main estimate it prints.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "estimates/copy_estimate.h"
#include "reports/procedures/main_estimate.h"
#include "support/printed_paper.h"

namespace kostra {
namespace {

using testing::EstimateTest;
using testing::Line;
using testing::Moment;
using testing::Shown;

using Bytes = std::vector<uint8_t>;

// Every file of the folder (data files and key files) by name, with its bytes.
std::map<std::string, Bytes> fileBytes(const std::filesystem::path& folder) {
  std::map<std::string, Bytes> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

class CopyEstimate : public EstimateTest {
 protected:
  CopyEstimate() {
    testing::Burdens b;
    b.all = 0.05, b.bid = 0.02;
    for (int i = 0; i < 5; ++i) {
      b.direct[i] = 0.1 * (i + 1);
      b.indirect[i] = 0.01 * (i + 1);
      b.description[i] = "Direct " + std::to_string(i);
    }
    testing::addName(*k, {"JOB01", "SCHOOL ROOF", "the template", b});
    addName("JOB00");
    addName("JOB05");
    // Neighbours on both sides, and 48 lines over 16 items of every type:
    // several printed pages.
    addLines("JOB00", 3);
    addLines("JOB05", 3);
    const char* types = "ELMOS";
    for (int item = 1; item <= 16; ++item) {
      addLine({"JOB01", number(item), 1, "B" + std::to_string(item), "B", "Bid " + number(item), "LS", 1.0 * item, 100.0 * item});
      for (int ord = 2; ord <= 3; ++ord)
        addLine({"JOB01", number(item), ord, "M" + std::to_string(ord), std::string(1, types[(item + ord) % 5]),
                 "Cost " + std::to_string(ord), "EA", 0.5 * ord, 3.25 * item + ord});
    }
  }

  // The record bytes of every line of `estno`, in key order, without the estimate number.
  std::vector<Bytes> lineBytes(const std::string& estno) {
    std::vector<Bytes> out;
    EstimateFile& e = k->EST;
    e.set(e.ESTKY);
    while (!e.eof()) {
      e.next();
      if (e.ESTNO == estno) out.emplace_back(e.record() + 5, e.record() + e.recordLength());
    }
    return out;
  }
  // The names record's bytes without the number; empty when there is none.
  Bytes nameBytes(const std::string& estno) {
    k->BNM.clear();
    k->BNM.NAMNO = estno;
    k->BNM.get(k->BNM.ESTNAMKY);
    if (!k->errors.ok()) return {};
    return Bytes(k->BNM.record() + 5, k->BNM.record() + k->BNM.recordLength());
  }
  std::string printed(const std::string& estno) {
    tp.printer.jobs.clear();
    k->SELESTNO = estno;
    k->BNM.NAMNO = estno;
    k->BNM.get(k->BNM.ESTNAMKY);
    for (RealVar* t : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *t = 0;
    ALESTR(*k);
    return tp.printer.jobs.at(0).bytes;
  }
  // The names list with the bar `downs` rows down, F5, the keys, then Esc.
  void copyFromNames(int downs, std::initializer_list<KeyCode> formKeys, const std::string& typed = "") {
    for (int i = 0; i < downs; ++i) press({key::Down});
    press({key::F5});
    type(typed);
    press(formKeys);
    press({key::Esc});
    names({});
  }
};

TEST_F(CopyEstimate, F5CopiesTheNameAndEveryLineAndPrintsAsTheSource) {
  const std::vector<Bytes> sourceLines = lineBytes("JOB01");
  const Bytes sourceName = nameBytes("JOB01");
  const std::string sourcePrint = printed("JOB01");
  ASSERT_EQ(sourceLines.size(), 48u);
  ASSERT_GT(testing::lineFeedsOf(sourcePrint), 66) << "not several pages";

  copyFromNames(1, {key::Enter, key::Enter}, "job02");  // the bar on JOB01; its name kept

  const Moment& form = lastOf(Shown::Other);
  EXPECT_NE(form.trimmed(2, 1, 50).find("COPY ESTIMATE JOB01"), std::string::npos) << form.trimmed(2, 1, 50);
  EXPECT_EQ(form.trimmed(6, 14, 35), "SCHOOL ROOF");  // prefilled with the source's name
  // The list came back with the copy on the bar.
  const Moment& list = moments.back();
  EXPECT_EQ(list.shown, Shown::NamesList);
  EXPECT_EQ(barName(list), "JOB02");

  reopen();
  EXPECT_EQ(lineBytes("JOB02"), sourceLines);
  EXPECT_EQ(lineBytes("JOB01"), sourceLines);
  EXPECT_EQ(nameBytes("JOB02"), sourceName);
  EXPECT_EQ(nameBytes("JOB01"), sourceName);
  EXPECT_EQ(lineBytes("JOB00").size(), 3u);
  EXPECT_EQ(lineBytes("JOB05").size(), 3u);
  std::string expected = sourcePrint;
  for (size_t at = expected.find("JOB01"); at != std::string::npos; at = expected.find("JOB01", at)) expected[at + 4] = '2';
  EXPECT_EQ(printed("JOB02"), expected);
  EXPECT_EQ(printed("JOB01"), sourcePrint);
}

// The number typed after a refusal replaces the one refused, as in a number
// field (no "JOB09JOB05"), and the list then says under it what was copied.
TEST_F(CopyEstimate, TypingReplacesTheNumberShownAndTheListSaysWhatWasCopied) {
  press({key::Down, key::F5});
  type("JOB05");
  press({key::Enter});  // refused: a name of that number, kept in the field
  type("JOB09");
  press({key::Enter, key::Enter});
  press({key::Esc});
  names({});

  reopen();
  EXPECT_EQ(lineBytes("JOB09").size(), 48u);
  const ScreenBuffer& list = moments.back().screen;
  bool said = false;
  for (int r = 1; r <= ScreenBuffer::Rows; ++r) said = said || list.text(r, 1, 80).find("COPIED TO JOB09: 48 LINES") != std::string::npos;
  EXPECT_TRUE(said) << "nothing said under the list";
}

TEST_F(CopyEstimate, ANewNameGoesWithTheCopyOnly) {
  const CopyOutcome done = copyEstimate(*k, "JOB01", "JOB09", std::string("NEW BID"));
  ASSERT_TRUE(done.copied()) << done.message;
  EXPECT_EQ(done.lines, 48);
  EXPECT_EQ(k->BNM.NAMNO.trimmed(), "JOB09");  // the new record, current
  EXPECT_EQ(k->BNM.pointer(), 4u);
  reopen();
  k->BNM.NAMNO = "JOB09";
  k->BNM.get(k->BNM.ESTNAMKY);
  EXPECT_EQ(k->BNM.NAMDSC.trimmed(), "NEW BID");
  EXPECT_EQ(k->BNM.NAMCOMNT.trimmed(), "the template");
  k->BNM.NAMNO = "JOB01";
  k->BNM.get(k->BNM.ESTNAMKY);
  EXPECT_EQ(k->BNM.NAMDSC.trimmed(), "SCHOOL ROOF");
}

// Onto a number with a name, or with lines that lost their name, or from
// an estimate that does not exist: refused, and not a byte of any file changes.
TEST_F(CopyEstimate, RefusalsWriteNothing) {
  addLine({"JOB07", "001", 1, "M1", "M", "left without a name", "EA", 1, 1});
  struct Case {
    const char* from;
    const char* to;
    CopyOutcome::Result result;
  };
  for (const Case c : {Case{"JOB01", "JOB05", CopyOutcome::TargetExists},
                       Case{"JOB01", "job05", CopyOutcome::TargetExists},
                       Case{"JOB01", "JOB01", CopyOutcome::TargetExists},
                       Case{"JOB01", "JOB07", CopyOutcome::TargetHasLines},
                       Case{"JOB01", "job07", CopyOutcome::TargetHasLines},
                       Case{"JOB99", "JOB08", CopyOutcome::NoSource}}) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    k.reset();
    const std::map<std::string, Bytes> before = fileBytes(folder());
    restart();
    openFiles();
    const CopyOutcome done = copyEstimate(*k, c.from, c.to);
    EXPECT_EQ(done.result, c.result) << done.message;
    EXPECT_FALSE(done.message.empty());
    k.reset();
    EXPECT_EQ(fileBytes(folder()), before);
    restart();
    openFiles();
  }
}

// The form refuses such numbers where they are typed; Esc leaves it without a copy.
TEST_F(CopyEstimate, TheFormRefusesANumberInUseAndEscCopiesNothing) {
  addLine({"JOB07", "001", 1, "M1", "M", "left without a name", "EA", 1, 1});
  k.reset();
  const std::map<std::string, Bytes> before = fileBytes(folder());
  reopen();
  press({key::Down, key::F5});
  type("JOB05");
  press({key::Enter});  // refused: a name of that number
  press({key::CtrlHome});
  type("JOB07");
  press({key::Enter});  // refused: lines of that number
  press({key::Esc, key::Esc, key::Esc});
  names({});

  const size_t dup = firstMomentShowing("DUPLICATES NOT ALLOWED");
  const size_t lines = firstMomentShowing("NUMBER HAS LINES WITHOUT NAME");
  EXPECT_LT(dup, lines);
  EXPECT_EQ(moments[lines].cursor().first, 5);
  EXPECT_EQ(moments[lines].beeps, moments[dup].beeps + 1);
  EXPECT_EQ(barName(moments.back()), "JOB01");  // the list as it was
  k.reset();
  EXPECT_EQ(fileBytes(folder()), before);
}

}  // namespace
}  // namespace kostra
