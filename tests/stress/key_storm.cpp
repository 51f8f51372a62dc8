/*
 * Runs a whole program in-process on random seeded keys and reports what went wrong. Storm owns
 * the screen, keyboard, speaker, clock and printer that the program is built on, starts it over
 * and over on one data folder, and sees what it is doing through two callbacks that the keyboard
 * holds. Failures don't stop the code at the point where they are found: fault() adds them as text
 * to the report. Between runs the data files are opened and checked apart from the program, so a
 * run must have let go of them first.
 */
#include "key_storm.h"

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

#include "app/app.h"
#include "run/kostra.h"
#include "app/tools/tools.h"
#include "data/file_check.h"
#include "platform/doubles.h"
#include "random_keyboard.h"
#include "screen/stop_box.h"
#include "screen/window.h"

namespace kostra::stress {

namespace {

// A printer that only counts: millions of keys print many reports.
class CountingPrinter : public Printer {
 public:
  std::unique_ptr<PrintJob> open(std::string_view, int) override {
    ++jobs;
    return std::make_unique<Job>(*this);
  }
  uint64_t jobs = 0, bytes = 0;

 private:
  struct Job : PrintJob {
    // Each job keeps a reference to its printer and adds its bytes there, so the printer must
    // outlive the jobs it has opened.
    explicit Job(CountingPrinter& p) : printer(p) {}
    void write(std::string_view b) override { printer.bytes += b.size(); }
    void close() override {}
    CountingPrinter& printer;
  };
};

// The kind of window by its size (the title and the item list share one).
std::string windowKind(const Window& w, const ScreenBuffer& screen) {
  struct Kind {
    int rows, cols;
    const char* name;
  };
  // Sizes are the only key here, so no two entries may share one. A window whose size changes has
  // to be changed here too, or it is counted under a name such as "12x40".
  static const Kind kinds[] = {
      {20, 40, "main menu"},          {22, 67, "master list"},       {11, 36, "master form"},
      {22, 46, "estimate names"},     {21, 67, "estimate name form"}, {5, 26, "estimate selection"},
      {23, 78, "estimate items"},     {17, 36, "new item form"},      {15, 36, "item form"},
      {21, 50, "company list"},       {23, 71, "company form"},       {7, 26, "company choice"},
      {22, 55, "customer list"},      {9, 55, "customer form"},       {14, 44, "reports menu"},
      {7, 32, "estimate prompt"},     {9, 32, "type prompt"},         {14, 60, "quotation prompt"},
      {13, 32, "listings menu"},      {7, 36, "master type prompt"},
  };
  // This test must come before the table: a title window is also 23 by 78 and would otherwise be
  // found there as "estimate items". Only the text eight rows below the window's top tells them
  // apart.
  if (w.rows() == 23 && w.cols() == 78 && screen.text(w.top() + 8, w.left(), 78).find("ESTIMATING PROGRAM") != std::string::npos)
    return "title";
  for (const Kind& k : kinds)
    if (k.rows == w.rows() && k.cols == w.cols()) return k.name;
  return std::to_string(w.rows()) + "x" + std::to_string(w.cols());
}

constexpr int StopBoxTitleRow = 10, StopBoxMessageRow = 13;

bool showsStopBox(const ScreenBuffer& s) {
  return s.text(StopBoxTitleRow, 16, 50).find("Program Stop") != std::string::npos;
}

std::string describe(const FileCheck& c) {
  std::ostringstream s;
  s << c.file->fileName() << ":";
  // Without a look at the file the findings below would mean nothing, so the error number is all
  // that is told.
  if (!c.looked()) return s.str() + " cannot be read (error " + std::to_string(c.openError) + ")";
  if (!c.chain.sound(c.deleted)) s << " the deleted-record chain is broken;";
  if (!c.badValues.empty()) s << " " << c.badValues.size() << " values are not numbers;";
  for (const KeyCheck& k : c.keys)
    if (!k.sound())
      s << " " << k.fileName << " state " << static_cast<int>(k.state) << ", " << k.missedRecords.size()
        << " records missed, " << k.strayEntries.size() << " stray entries, " << k.outOfOrder.size()
        << " out of order, " << k.sharedValues.size() << " shared unique values;";
  return s.str();
}

// What the check tool says of the folder, run as a user runs it there.
int checkTool(const std::filesystem::path& folder, std::string& said) {
  const std::filesystem::path back = std::filesystem::current_path();
  // The working directory and the buffer of std::cout belong to the whole process, so both are
  // changed just for the call and put back after it, also when the tool throws a std::exception.
  std::filesystem::current_path(folder);
  std::ostringstream out;
  std::streambuf* was = std::cout.rdbuf(out.rdbuf());
  // Stays 99 when the tool throws, so that the caller, which takes anything but 0 as a failure,
  // sees one.
  int status = 99;
  try {
    status = tools::runTool({"check"});
  } catch (const std::exception& e) {
    out << "the check tool failed: " << e.what() << "\n";
  }
  std::cout.rdbuf(was);
  std::filesystem::current_path(back);
  said = out.str();
  return status;
}

class Storm {
 public:
  // Both callbacks capture this, so a Storm must stay where it was built. They test kostra_ first
  // because it is null outside a run.
  explicit Storm(const StormOptions& o) : options_(o), keyboard_(o.seed, o.keys) {
    // The main menu alone, or the title screen over it.
    keyboard_.atMainMenu = [this] { return kostra_ && kostra_->ui.windows().size() <= 2 && atMenuOrTitle(); };
    keyboard_.beforeRead = [this] { look(); };
  }

  StormReport run() {
    if (options_.prefill) prefill();
    bool more = true;
    while (more) {
      more = runProgramOnce();
      // With 25, the files are checked after runs 25, 50 and so on. The zero test comes first, as
      // it also keeps the modulo from dividing by zero. The run that spends the keys is left to
      // the check after the loop.
      if (more && options_.checkEveryRuns && report_.runs % options_.checkEveryRuns == 0) checkFiles();
    }
    checkFiles();
    std::string said;
    if (!options_.hostile && checkTool(options_.folder, said) != 0) fault("kostra check does not pass:\n" + said);
    report_.keys = keyboard_.sent();
    report_.printed = printer_.jobs;
    report_.beeps = static_cast<uint64_t>(speaker_.beeps);
    return report_;
  }

 private:
  // A few pages of records in every file, and two estimates of several pages.
  void prefill() {
    DataFiles f(options_.folder);
    for (DataFile* file : f.inOpeningOrder()) {
      file->open();
      if (f.errors.code == err::FileNotFound) file->create();
      file->setBulk(true);
    }
    // Pads the number, not the prefix, to the given digits: ("C", 10, 5) gives "C00010". A longer
    // number stays whole; max keeps the count from going negative and turning into a huge size_t.
    auto numbered = [](const char* prefix, int n, int digits) {
      std::string d = std::to_string(n);
      return prefix + std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(d.size()))), '0') + d;
    };
    const char* types = "BELMOS";
    for (int n = 1; n <= 40; ++n) {
      f.BDM.clear();
      f.BDM.MASTER = numbered("", n * 10, 4);
      f.BDM.MTYPE = std::string(1, types[n % 6]);
      f.BDM.MDESCR = "MASTER " + std::to_string(n);
      f.BDM.MUNIT = "EA";
      f.BDM.MQTY = n;
      f.BDM.MAMT = n * 2.5;
      spoil(f.BDM, {&f.BDM.MASTER, &f.BDM.MTYPE});
      f.BDM.add();
      f.CUS.clear();
      f.CUS.CUSTNO = numbered("C", n * 10, 5);
      f.CUS.CUSTNAM = "CUSTOMER " + std::to_string(n);
      spoil(f.CUS, {&f.CUS.CUSTNO});
      f.CUS.add();
    }
    for (int n = 1; n <= 20; ++n) {
      f.COD.clear();
      f.COD.CONOBR = numbered("", n, 2);
      f.COD.CONAM = "COMPANY " + std::to_string(n);
      f.COD.ALBURDN = 0.1;
      f.COD.CDLRDN = 0.25;
      spoil(f.COD, {&f.COD.CONOBR});
      f.COD.add();
      f.BNM.clear();
      f.BNM.NAMNO = numbered("", n, 5);
      f.BNM.NAMDSC = "ESTIMATE " + std::to_string(n);
      f.BNM.DL1 = 0.15;
      spoil(f.BNM, {&f.BNM.NAMNO});
      f.BNM.add();
    }
    // Makes 2 x 12 x 3 = 72 records. Orders 1 to 3 name masters "0010" to "0030", which the first
    // loop has added, and get the types B, L and M.
    for (int e = 1; e <= 2; ++e)
      for (int item = 1; item <= 12; ++item)
        for (int order = 1; order <= 3; ++order) {
          f.EST.clear();
          f.EST.ESTNO = numbered("", e, 5);
          f.EST.ESTITM = std::to_string(item);
          f.EST.ESTORD = order;
          f.EST.ESTMAST = numbered("", order * 10, 4);
          f.EST.ESTYPE = order == 1 ? "B" : std::string(1, types[order]);
          f.EST.ESTDESCR = "LINE " + std::to_string(item) + "/" + std::to_string(order);
          f.EST.ESTUNIT = "EA";
          f.EST.ESTQTY = order;
          f.EST.ESTAMT = item * 1.5;
          spoil(f.EST, {&f.EST.ESTNO, &f.EST.ESTITM, &f.EST.ESTORD});
          f.EST.add();
        }
    for (DataFile* file : f.inOpeningOrder()) file->setBulk(false);
    f.closeAll();
    if (!f.errors.ok()) fault("the files could not be filled: " + f.errors.text);
  }

  // In a hostile storm: every other number of the record buffer one that is
  // not a number, infinite or huge, and bytes that a terminal would act on in
  // its texts; the fields that order the records stay as they are.
  void spoil(DataFile& f, std::initializer_list<const Field*> keep) {
    if (!options_.hostile) return;
    static const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e300, -1e300, DBL_MAX, 1e15, 5e-324};
    static const char bytes[] = "\x1b[2J\x07\x9b\xff\x0d\x08\x01\x7f";
    for (Field* field : f.fields()) {
      if (std::find(keep.begin(), keep.end(), field) != keep.end()) continue;
      // The counter runs on across fields, records and files, so the odd values spread out. From
      // 0, the first number becomes odd[0], the second is left alone but still counted, and the
      // third becomes odd[1]. Text fields move the counter too.
      if (field->type() == FieldType::Real && spoiled_++ % 2 == 0)
        *static_cast<RealField*>(field) = odd[(spoiled_ / 2) % std::size(odd)];
      if (field->type() == FieldType::String) {
        auto& s = *static_cast<StringField*>(field);
        std::string t = s.text();
        const uint64_t n = spoiled_++;
        // One character is replaced, so the length stays the same; the - 1 leaves out the
        // literal's closing zero. The text must not be empty, since its size is the divisor.
        t[n % t.size()] = bytes[n % (sizeof bytes - 1)];
        s = t;
      }
    }
  }

  // One run of the program; false when the storm is over.
  bool runProgramOnce() {
    ++report_.runs;
    kostra_ = std::make_unique<Kostra>(platform_, options_.folder);
    bool more = true;
    try {
      // A plain return is a quit from the menu; the other ways out arrive as exceptions. Spent
      // keys end the storm without a fault, while a halt or another exception is recorded and ends
      // it too.
      KOSTRA(*kostra_);
      ++report_.quits;
    } catch (const EndProgram&) {
      // Ended from a stop box: look() has reported the box.
    } catch (const KeysSpent&) {
      more = false;
    } catch (const Halt& h) {
      fault("halt: " + h.report());
      more = false;
    } catch (const std::exception& e) {
      fault(std::string("exception: ") + e.what());
      more = false;
    }
    // Must come before checkFiles() opens the same files, and it leaves kostra_ null for the
    // callbacks.
    kostra_.reset();  // the run's files are closed here
    return more;
  }

  bool atMenuOrTitle() const {
    const Window* w = kostra_->ui.activeWindow();
    if (!w) return false;
    const std::string kind = windowKind(*w, screen_);
    return kind == "main menu" || kind == "title";
  }

  // Before each key: which windows are open, and whether a stop box shows.
  void look() {
    if (!kostra_) return;
    // Every open window is counted, not just the active one, so one key can add to several kinds
    // and the counts may sum to more than the keys.
    for (const Window* w : kostra_->ui.windows()) ++report_.windows[windowKind(*w, screen_)];
    const bool box = showsStopBox(screen_);
    // Only the change from no box to box is a fault, so a box that stays up over several keys is
    // reported once.
    if (box && !boxShown_) fault("a stop box: " + screen_.rowUtf8(StopBoxMessageRow));
    boxShown_ = box;
  }

  void checkFiles() {
    ++report_.checks;
    DataFiles files(options_.folder);
    for (DataFile* f : files.inOpeningOrder()) {
      FileCheck c = checkFile(*f, options_.folder);
      // Overwritten at each check, so the report ends with the counts of the last one.
      report_.records[f->fileName()] = c.live;
      if (options_.hostile) c.badValues.clear();  // put there on purpose
      // A file that does not exist is let pass; any other open error counts as unsound. Hostile
      // values were cleared above so that sound() judges the rest.
      if (!c.sound() && c.openError != err::FileNotFound) fault("unsound file: " + describe(c));
    }
  }

  // Takes the screen and the recent keys as they are now, so call it at the moment of the trouble,
  // before more keys are read.
  void fault(const std::string& what) {
    std::ostringstream s;
    s << what << "\n  after key " << keyboard_.sent() << " of seed " << options_.seed << "; the last keys: "
      << keyboard_.recent() << "\n  the screen:\n";
    for (int r = 1; r <= ScreenBuffer::Rows; ++r) s << "  |" << screen_.rowUtf8(r) << "\n";
    report_.faults.push_back(s.str());
  }

  StormOptions options_;
  ScreenBuffer screen_;
  RandomKeyboard keyboard_;
  CountingSpeaker speaker_;
  FixedClock clock_;
  CountingPrinter printer_;
  // Order matters here: platform_ is built from the members above it and kostra_ is built on
  // platform_. Members are destroyed in reverse, so the program goes before the things it uses.
  Platform platform_{screen_, keyboard_, speaker_, clock_, printer_};
  std::unique_ptr<Kostra> kostra_;
  StormReport report_;
  bool boxShown_ = false;
  uint64_t spoiled_ = 0;
};

}  // namespace

std::string StormReport::figures() const {
  std::ostringstream s;
  s << keys << " keys in " << runs << " runs of the program (" << quits << " ended from the main menu), " << printed
    << " reports printed, " << beeps << " beeps, " << checks << " file checks, " << faults.size() << " faults\n";
  s << "  records at the end:";
  for (const auto& [file, n] : records) s << " " << file << " " << n;
  s << "\n  keys read while each kind of window was open:";
  for (const auto& [kind, n] : windows) s << " " << kind << " " << n << ";";
  s << "\n";
  return s.str();
}

// Each call gets a Storm of its own, because the report, the key count and the counter for odd
// values carry on for as long as a Storm lives.
StormReport runKeyStorm(const StormOptions& options) { return Storm(options).run(); }

}  // namespace kostra::stress
