// Every report and listing at once on files whose every number is not a
// number, infinite, huge or tiny, and whose texts hold control bytes: each
// report runs to its end, fills its pages, and prints such figures as
// asterisks, never as digits without end or as words.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error_log.h"
#include "platform/printer/printer_destination.h"
#include "reports/menus/report_table.h"
#include "run/cost_types.h"
#include "support/app_fixture.h"

// The font library keeps its caches to the end of the process on purpose;
// under LeakSanitizer they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kostra::stress {
namespace {

const double kHostile[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           1e300,
                           -1e300,
                           DBL_MAX,
                           -DBL_MAX,
                           1e15,
                           -1e15,
                           5e-324,
                           -0.0};
constexpr size_t kinds = sizeof kHostile / sizeof kHostile[0];

// Control bytes and bytes above 127 only, so that no word a number might
// print as ("nan", "inf") can come from a text. Not the line feed: the
// printer gets a text's bytes as they are, and the pages are counted here by
// their line feeds.
std::string hostileText(size_t seed, size_t width) {
  std::string s;
  for (size_t i = 0; i < width; ++i) {
    const size_t n = (seed * 31 + i * 7) % 160;
    const char c = static_cast<char>(n < 32 ? n : n + 96);  // 0-31, 128-255
    s += c == '\n' ? '\x0b' : c;
  }
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number printed in exponent notation: a digit, e or E, a sign, a digit.
bool hasExponent(std::string_view b) {
  for (size_t i = 1; i + 1 < b.size(); ++i) {
    if ((b[i] != 'e' && b[i] != 'E') || !isDigit(b[i - 1])) continue;
    const size_t j = (b[i + 1] == '+' || b[i + 1] == '-') ? i + 2 : i + 1;
    if (j < b.size() && isDigit(b[j])) return true;
  }
  return false;
}

size_t longestDigitRun(std::string_view b) {
  size_t longest = 0, run = 0;
  for (char c : b) longest = std::max(longest, run = isDigit(c) ? run + 1 : 0);
  return longest;
}

bool hasNumberWord(std::string_view b) {
  for (std::string_view w : {"nan", "NAN", "inf", "INF"})
    if (b.find(w) != std::string_view::npos) return true;
  return false;
}

class HostileReports : public testing::AppFixture {
 protected:
  HostileReports() {
    openFiles();
    fillFiles();
  }

  double next() { return kHostile[used_++ % kinds]; }
  // Every REAL field of the buffer a hostile number; every STRING field
  // hostile text, except the fields that the reports select by.
  void fillBuffer(DataFile& f, const std::vector<const Field*>& keep) {
    for (Field* field : f.fields()) {
      if (std::find(keep.begin(), keep.end(), field) != keep.end()) continue;
      if (field->type() == FieldType::Real) *static_cast<RealField*>(field) = next();
      if (field->type() == FieldType::String)
        *static_cast<StringField*>(field) = hostileText(used_++, static_cast<size_t>(field->length()));
    }
  }

  void fillFiles() {
    for (DataFile* f : k->inOpeningOrder()) f->setBulk(true);
    const char* types[] = {"B", "E", "L", "M", "O", "S", "X"};
    MasterFile& m = k->BDM;
    for (int i = 0; i < 14; ++i) {
      m.clear();
      fillBuffer(m, {&m.MASTER, &m.MTYPE});
      m.MASTER = "M" + std::to_string(i);
      m.MTYPE = types[i % 7];
      m.add();
      ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    }
    NamesFile& n = k->BNM;
    for (const char* number : {"H1", "H2"}) {
      n.clear();
      fillBuffer(n, {&n.NAMNO});
      n.NAMNO = number;
      n.add();
      ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    }
    EstimateFile& e = k->EST;
    for (const char* estimate : {"H1", "H2"})
      for (int item = 1; item <= 4; ++item)
        for (int order = 1; order <= 7; ++order) {
          e.clear();
          fillBuffer(e, {&e.ESTNO, &e.ESTITM, &e.ESTORD, &e.ESTYPE, &e.ESTMAST});
          e.ESTNO = estimate;
          e.ESTITM = std::to_string(item);
          e.ESTORD = order;
          // The bid line first, but in one item a cost line leads.
          e.ESTYPE = types[(order - 1 + (item == 4 ? 1 : 0)) % 7];
          e.ESTMAST = "M" + std::to_string(order);
          e.add();
          ASSERT_TRUE(k->errors.ok()) << k->errors.text;
        }
    // Quotes of one S line of each item and of all its S lines, one of them carried.
    QuoteFile& q = k->QUO;
    for (const char* estimate : {"H1", "H2"})
      for (int item = 1; item <= 4; ++item)
        for (int order : {0, item == 4 ? 5 : 6}) {
          q.clear();
          fillBuffer(q, {&q.ESTNO, &q.ITEM, &q.ORDER, &q.TYPE, &q.BASIS, &q.CARRIED});
          q.ESTNO = estimate;
          q.ITEM = std::to_string(item);
          q.ORDER = order;
          q.TYPE = "S";
          q.BASIS = item % 2 ? "U" : "L";
          q.CARRIED = order == 0 ? " " : "Y";
          q.add();
          ASSERT_TRUE(k->errors.ok()) << k->errors.text;
        }
    CompanyFile& c = k->COD;
    for (const char* number : {"C1", "C2"}) {
      c.clear();
      fillBuffer(c, {&c.CONOBR});
      c.CONOBR = number;
      c.add();
    }
    CustomerFile& u = k->CUS;
    for (const char* number : {"K1", "K2"}) {
      u.clear();
      fillBuffer(u, {&u.CUSTNO});
      u.CUSTNO = number;
      u.add();
    }
    ASSERT_TRUE(k->errors.ok()) << k->errors.text;
    for (DataFile* f : k->inOpeningOrder()) f->setBulk(false);
  }

  // The estimate, company and customer as the prompts leave them.
  void choose(const char* estimate) {
    k->BNM.NAMNO = estimate;
    k->BNM.get(k->BNM.ESTNAMKY);
    k->SELESTNO = estimate;
    for (RealVar* total : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *total = 0;
    k->TYPAPPLIED = 0;
    k->COD.CONOBR = "C2";
    k->COD.get(k->COD.CODKY);
    k->CUS.CUSTNO = "K2";
    k->CUS.get(k->CUS.CUSNDX);
  }

  size_t used_ = 0;
};

struct ReportRun {
  std::string name;
  std::function<void(Kostra&)> print;
};

// Every entry of the report table: for each estimate when it prints one, for
// each type letter when it asks for one.
std::vector<ReportRun> everyReport() {
  std::vector<ReportRun> runs;
  for (const ReportEntry& r : reportTable()) {
    std::vector<std::string> estimates{""};
    if (r.ofEstimate) estimates = {" H1", " H2"};
    std::string letters = " ";
    if (r.type == TypeAsked::CostType) letters = costTypeLetters();
    if (r.type == TypeAsked::LineType) letters = lineTypeLetters();
    for (const std::string& e : estimates)
      for (char t : letters) {
        const std::string type(1, t);
        const bool typed = r.type != TypeAsked::None;
        runs.push_back({r.jobName + e + (typed ? " " + type : ""), [&r, type](Kostra& run) {
                          if (r.type == TypeAsked::CostType) run.SELTYPE = type;
                          if (r.type == TypeAsked::LineType) run.LSTTYPE = type;
                          r.procedure(run);
                        }});
      }
  }
  return runs;
}

const char* estimateOf(const ReportRun& run) { return run.name.find("H2") != std::string::npos ? "H2" : "H1"; }

TEST_F(HostileReports, EveryReportAndListingPrintsAsterisksAndFillsItsPages) {
  for (const ReportRun& run : everyReport()) {
    SCOPED_TRACE(run.name);
    choose(estimateOf(run));
    const size_t before = tp.printer.jobs.size();
    run.print(*k);
    ASSERT_EQ(tp.printer.jobs.size(), before + 1);
    const PrintedJob& job = tp.printer.jobs.back();
    EXPECT_TRUE(job.closed);
    ASSERT_GT(job.pageLength, 0);
    const long feeds = std::count(job.bytes.begin(), job.bytes.end(), '\n');
    EXPECT_GT(feeds, 0);
    EXPECT_EQ(feeds % job.pageLength, 0) << "pages of " << job.pageLength << " lines; " << feeds << " line feeds";
    EXPECT_FALSE(hasExponent(job.bytes)) << job.bytes;
    EXPECT_LE(longestDigitRun(job.bytes), 15u) << job.bytes;
    EXPECT_FALSE(hasNumberWord(job.bytes)) << job.bytes;
    if (run.name != "CUSTRPT") {
      EXPECT_NE(job.bytes.find("******"), std::string::npos) << job.bytes;
    }
  }
}

// The same through the printer the program uses when none is set: each report
// is spooled as its raw bytes and drawn into a PDF, and no drawing fails.
TEST_F(HostileReports, EveryReportIsSpooledAndDrawnIntoAPdf) {
  std::unique_ptr<Printer> spool = printerFromSetting("", folder(), tp.clock);
  Platform platform{tp.screen, tp.keyboard, tp.speaker, tp.clock, *spool};
  k.reset();
  k = std::make_unique<Kostra>(platform, folder());
  openFiles();
  const std::vector<ReportRun> runs = everyReport();
  for (const ReportRun& run : runs) {
    SCOPED_TRACE(run.name);
    choose(estimateOf(run));
    run.print(*k);
  }
  k.reset();  // before the printer it prints to
  size_t pdfs = 0, prns = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder() / SpoolFolderName)) {
    EXPECT_GT(entry.file_size(), 0u) << entry.path();
    pdfs += entry.path().extension() == ".pdf";
    prns += entry.path().extension() == ".prn";
  }
  EXPECT_EQ(pdfs, runs.size());
  EXPECT_EQ(prns, runs.size());
  EXPECT_FALSE(std::filesystem::exists(folder() / ErrorLogName)) << "a printer failure was logged";
}

}  // namespace
}  // namespace kostra::stress
