/*
 * Runs the program in a tmux terminal, makes random changes through its screens, kills it with
 * SIGKILL at random moments and checks after the restart that no record was lost. A model in
 * memory holds what the files should contain. A cycle starts the program, reads every list and
 * compares it with the model, then performs a few changes, the last of which ends in a kill. A
 * change cut short stays pending until the next comparison, where it may be found whole or not at
 * all. Steps between the screens begin and end at the main menu, and a failure is thrown as a
 * fault that ends the run.
 */
#include "crash_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "data/records.h"
#include "screen_layouts.h"
#include "screen_snapshot.h"
#include "tmux_session.h"

namespace kostra::stress {

namespace {

using std::chrono::milliseconds;
namespace keys = tmux::keys;

// Esc as an unambiguous report: a lone ESC waits for what may follow it.
constexpr std::string_view EscKey = "\x1b[27u";
constexpr std::string_view MenuAnchor = "Select a choice and press Enter";
constexpr std::string_view Adding = "Record will be Added";
constexpr std::string_view Deleting = "Press Enter to DELETE";
// Long enough for a loaded machine; the program answers a key in milliseconds.
constexpr milliseconds ScreenTimeout{10000};

// No separator goes in while the text is still empty, so empty fields at the start of a row leave
// no trace.
std::string rowText(const Row& r) {
  std::string t;
  for (const std::string& f : r) t += (t.empty() ? "" : " | ") + f;
  return t;
}

// ---------------------------------------------------------------------------
// What the files should hold, as the lists show it.

using Rows = std::map<std::string, Row>;  // by the list's order

// The maps sort by key text, which has to agree with the order of the lists on the screen, since a
// row's place in the map is used to move the bar. An estimate without lines must have no entry in
// items: the reading leaves it out, and an empty entry would make equal files compare as
// different.
struct Files {
  Rows master, names, companies, customers;
  std::map<std::string, Rows> items;  // by estimate number
  bool operator==(const Files&) const = default;
};

// Item 3 with order 2 gives "3/2". The run makes items 1 to 9 and orders 1 to 3, single digits, so
// text order is also number order.
std::string itemKey(const std::string& item, int order) { return item + "/" + std::to_string(order); }

std::string describe(const Files& f) {
  std::ostringstream s;
  auto list = [&](const char* name, const Rows& rows) {
    s << "    " << name << ":";
    for (const auto& [k, r] : rows) s << "\n      " << rowText(r);
    s << "\n";
  };
  list("master", f.master);
  list("names", f.names);
  list("companies", f.companies);
  list("customers", f.customers);
  for (const auto& [e, rows] : f.items) list(("items of " + e).c_str(), rows);
  return s.str();
}

// Records the expected files hold that the shown ones lack, or show otherwise.
uint64_t lostBetween(const Files& expected, const Files& shown) {
  // Counts in one direction: a row found only in what is shown adds nothing, so lists can differ
  // while this count is 0.
  auto lost = [](const Rows& want, const Rows& have) {
    uint64_t n = 0;
    for (const auto& [k, r] : want) {
      auto it = have.find(k);
      if (it == have.end() || it->second != r) ++n;
    }
    return n;
  };
  uint64_t n = lost(expected.master, shown.master) + lost(expected.names, shown.names) +
               lost(expected.companies, shown.companies) + lost(expected.customers, shown.customers);
  for (const auto& [e, rows] : expected.items) {
    auto it = shown.items.find(e);
    // An estimate that is not shown at all is compared with no rows, so all its lines count as
    // lost.
    n += lost(rows, it == shown.items.end() ? Rows{} : it->second);
  }
  return n;
}

// Four decimals, as the lists are compared as text: 7500.25 must read "7500.2500".
std::string figure(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", v);
  return b;
}

// ---------------------------------------------------------------------------
// A change made through the screens, as keys sent one step at a time.

struct Step {
  std::string keys;
  std::function<bool(const Snapshot&)> until;  // what the screen shows once the keys are taken
  std::string awaited;                         // that, in words
  bool writes = false;                         // the key that writes the record
};

// Holds the whole state after the change, not a difference, so that the check after a kill can
// compare the lists with the files before and the files after.
struct Change {
  std::string what;
  std::vector<Step> steps;
  Files after;                    // the files once it is written (a name deleted with its items: all of them)
};

// Not derived from std::exception, so run can tell a failed check from an error that stopped the
// run.
struct Fault {
  std::string what;
};

// One object makes one run. The seed fixes the random numbers, but a kill may find a change done
// or not done, so two runs with one seed can still part ways.
class CrashRun {
 public:
  explicit CrashRun(const CrashOptions& o) : options_(o), rng_(o.seed) {}

  CrashReport run() {
    began_ = std::chrono::steady_clock::now();
    try {
      // Written before the first start, while no program has the files open.
      addBallast();
      while (!finished()) cycle();
      // This start may not be killed, so the change left pending by the last cycle is settled here
      // before the clean end.
      start(false);
      verify();
      endAndCheck();
    } catch (const Fault& f) {
      report_.faults.push_back(f.what + "\n  (seed " + std::to_string(options_.seed) + ", folder " +
                               options_.folder.string() + ")");
    } catch (const std::exception& e) {
      report_.faults.push_back(std::string("the run stopped: ") + e.what() + " (seed " + std::to_string(options_.seed) + ")");
    }
    session_.reset();
    return report_;
  }

 private:
  // --- Random choices -------------------------------------------------------
  uint64_t below(uint64_t n) { return rng_() % n; }
  // True once in oneIn draws on average: chance(8) holds when below(8) gives 0.
  bool chance(uint64_t oneIn) { return below(oneIn) == 0; }

  bool finished() const {
    // Whichever limit is reached first ends the cycles; kills during a start count too.
    if (options_.kills && report_.kills >= options_.kills) return true;
    if (options_.duration.count() && std::chrono::steady_clock::now() - began_ >= options_.duration) return true;
    // With neither limit set the run is finished at once, and just the last start, reading and
    // clean end take place.
    return !options_.kills && !options_.duration.count();
  }

  // One kill: start (or be killed while starting), check every list, a few
  // changes, the last of them cut short somewhere.
  void cycle() {
    // Killed while starting: a pending change stays pending, and the next start that gets through
    // judges it.
    if (!start()) return;
    verify();
    // About one cycle in eight also ends the program normally and runs the file check, after which
    // it has to be started again.
    if (chance(8)) {
      endAndCheck();
      if (!start()) return;
    }
    const uint64_t changes = 1 + below(3);
    for (uint64_t i = 0; i < changes; ++i) {
      Change c = choose();
      // Where the last change is cut: right after the key that writes (most
      // often), after an earlier key, or after it is done, while idle.
      std::optional<size_t> cutAt;
      milliseconds delay{0};
      if (i + 1 == changes) {
        size_t writing = 0;
        while (writing < c.steps.size() && !c.steps[writing].writes) ++writing;
        // Of 20 draws, 0 to 10 cut at the writing step, 11 to 16 at a random step up to and
        // including it, and 17 to 19 leave the change uncut, to be followed by a kill while idle.
        const uint64_t pick = below(20);
        if (pick < 11) cutAt = writing;
        else if (pick < 17) cutAt = below(writing + 1);
        // After the writing key the wait is 0 to 14 ms, to hit the write while it may still be
        // going on; after another key it is 0 to 39 ms.
        delay = milliseconds(below(cutAt == writing ? 15 : 40));
      }
      if (!perform(c, cutAt, delay)) return;  // killed
      if (i + 1 == changes) {
        std::this_thread::sleep_for(milliseconds(below(30)));
        kill(false);
        // This change was seen done before the kill, so it must be there after the restart;
        // nothing is left open.
        pending_.reset();
        return;
      }
    }
  }

  // Fills the estimate file with extra records through the data classes, without the screens, so
  // that the program works on a larger file. The model does not hold them.
  void addBallast() {
    if (options_.ballast <= 0) return;
    DataFiles f(options_.folder);
    for (DataFile* file : f.inOpeningOrder()) {
      file->open();
      if (f.errors.code == err::FileNotFound) file->create();
    }
    f.EST.setBulk(true);
    for (int n = 0; n < options_.ballast; ++n) {
      f.EST.clear();
      // The run's own estimates are N and four digits, and items are read just for names in the
      // list, so these records do not turn up in a reading.
      f.EST.ESTNO = "ZZZZZ";
      // Item and order together differ for every record: n = 250 gives item 3, order 51.
      f.EST.ESTITM = std::to_string(n / 100 + 1);
      f.EST.ESTORD = n % 100 + 1;
      f.EST.ESTMAST = "M" + std::to_string(n % 97);
      f.EST.ESTYPE = "L";
      f.EST.ESTDESCR = "BALLAST";
      f.EST.ESTQTY = n;
      f.EST.add();
    }
    f.closeAll();
    if (!f.errors.ok()) throw Fault{"the ballast could not be written: " + f.errors.text};
  }

  // --- The program ----------------------------------------------------------
  // Starts the program and takes it to the main menu; false when it was
  // killed while starting.
  bool start(bool mayKill = true) {
    session_.reset();
    tmux::Session::Options o;
    o.workDir = options_.folder;
    // Recorded because the rebuilding message is looked for further down, when the menu may
    // already have taken its place on the screen.
    o.recordOutput = true;
    session_ = std::make_unique<tmux::Session>(std::vector<std::string>{options_.program.string()}, o);
    ++report_.starts;
    if (mayKill && chance(10)) {  // while it opens the files, or rebuilds their keys
      // A wait of 0 to 149 ms after the launch, without looking at the screen, so the kill can
      // fall anywhere in the start.
      std::this_thread::sleep_for(milliseconds(below(150)));
      ++report_.killsAtStart;
      kill(false);
      return false;
    }
    await([](const Snapshot& s) { return s.shows("Press Enter to continue..."); }, "the title screen");
    send(keys::Enter);
    awaitMenu();
    if (session_->output().find("REBUILDING KEY FILES FOR") != std::string::npos) ++report_.rebuilds;
    return true;
  }

  // The wait for the exit comes before the session is dropped, so the next start does not meet a
  // program that still has the files open. Pass true when the key sent last was the one that
  // writes.
  void kill(bool afterWrite) {
    session_->kill(SIGKILL);
    if (!session_->waitForExit(ScreenTimeout)) fail("the program did not die of SIGKILL");
    session_.reset();
    ++report_.kills;
    if (afterWrite) ++report_.killsAfterWrite;
  }

  // Must be called at the main menu, where 8 and Enter end the program. The files are checked
  // after it has gone, and a status other than 0 from either one is a fault.
  void endAndCheck() {
    send("8");
    send(keys::Enter);
    auto exit = session_->waitForExit(ScreenTimeout);
    if (!exit || !exit->status || *exit->status != 0) fail("the program did not end normally from its menu");
    session_.reset();
    ++report_.checks;
    std::string said;
    if (int status = checkTool(said); status != 0)
      fail("kostra check finds the files unsound (status " + std::to_string(status) + "):\n" + said);
  }

  // Runs the program once more with the argument check in a child process, puts what it prints
  // into said and returns its exit status.
  int checkTool(std::string& said) {
    // A file beside the data folder, not in it, so the output does not add a file to the folder
    // being checked.
    const std::filesystem::path out = options_.folder.string() + ".check";
    pid_t pid = fork();
    if (pid == 0) {
      // Opened before the change of folder, so that a relative path names the same file here and
      // in the parent.
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || chdir(options_.folder.c_str()) != 0) _exit(127);
      dup2(fd, 1);
      dup2(fd, 2);
      // The path is looked up after chdir, so a relative program path would count from the data
      // folder. Returning from execl means that it failed, and 127 reports that.
      execl(options_.program.c_str(), options_.program.c_str(), "check", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so it is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(out);
    std::ostringstream s;
    s << in.rdbuf();
    said = s.str();
    std::filesystem::remove(out);
    // A tool ended by a signal has no exit status; 128 stands for it, so the caller sees a
    // failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  void send(std::string_view bytes) { session_->send(bytes); }

  void await(const std::function<bool(const Snapshot&)>& until, const std::string& what) {
    // Keeps the last capture, so the test after the wait judges the same screen that ended it.
    std::optional<Snapshot> last;
    bool ok = session_->waitUntil(
        [&] {
          last.emplace(*session_);
          // A stop box ends the wait at once. Otherwise the run would sit out the whole timeout
          // and report just a missing screen.
          if (last->shows("Program Stop")) return true;
          return until(*last);
        },
        ScreenTimeout);
    if (ok && last && last->shows("Program Stop")) fail("a stop box instead of " + what);
    if (!ok) fail("the screen did not show " + what);
  }

  void awaitMenu() {
    await([](const Snapshot& s) { return s.shows(MenuAnchor); }, "the main menu");
  }

  // Back to the main menu with Esc, one window at a time: each Esc waits
  // for the screen to answer it and settle, so that no Esc reaches the menu
  // itself (which would end the program).
  void backToMenu() {
    for (int i = 0; i < 4; ++i) {
      std::vector<std::string> before = session_->lines();
      // Looked at before every Esc, so none is sent once the menu shows.
      if (Snapshot(*session_).shows(MenuAnchor)) return;
      send(EscKey);
      if (!session_->waitUntil([&] { return session_->lines() != before; }, ScreenTimeout))
        fail("the screen did not answer Esc");
      // Two equal captures 20 ms apart count as settled. After about two seconds the loop goes on
      // regardless, and the check for the menu decides.
      for (int settle = 0; settle < 100; ++settle) {
        before = session_->lines();
        std::this_thread::sleep_for(milliseconds(20));
        if (session_->lines() == before) break;
      }
    }
    awaitMenu();
  }

  // Called while the session exists, it can add the screen to the message; after a clean end there
  // is no session left and the text says so.
  [[noreturn]] void fail(const std::string& what) {
    std::string screen = session_ ? session_->dump() : std::string("(no program running)\n");
    throw Fault{what + "\n  after " + std::to_string(report_.kills) + " kills; the screen:\n" + screen +
                "  what the files should hold:\n" + describe(files_)};
  }

  // --- Reading every list ---------------------------------------------------
  using Shown = std::function<bool(const Snapshot&)>;

  // The rows of a list opened from the main menu; none when the list, on an
  // empty file, opened its add form instead (`emptyShown`).
  Rows read(char choice, const ListLayout& l, const Shown& emptyShown) {
    send(std::string(1, choice));
    send(keys::Enter);
    std::optional<ListShot> shot;
    await(
        [&](const Snapshot& s) {
          // An earlier poll may have stored a capture in which the list was not yet shown;
          // clearing it is what marks the list as empty once the wait is over.
          if (emptyShown(s)) return shot.reset(), true;
          shot = readList(s, l);
          return shot->shown;
        },
        "the list " + std::string(l.anchor));
    // The capture that ended the wait may be half drawn, so the rows are taken from a settled one.
    if (shot) shot = settled(l);
    backToMenu();
    Rows out;
    if (shot)
      for (Row& r : shot->rows) {
        // The key is copied out before the row is moved into the map.
        const std::string key = r[0];
        out[key] = std::move(r);
      }
    return out;
  }

  // A capture can fall in the middle of the terminal's drawing: a list is
  // read when two captures in a row agree.
  ListShot settled(const ListLayout& l) {
    ListShot last = readList(Snapshot(*session_), l);
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(milliseconds(20));
      ListShot now = readList(Snapshot(*session_), l);
      // Both conditions are needed: two equal captures taken before the list has appeared would
      // prove nothing.
      if (now.shown && now == last) return now;
      last = std::move(now);
    }
    fail("the list " + std::string(l.anchor) + " did not settle");
  }

  // Goes from the menu over the names list to the lines of one estimate. The number typed moves
  // the bar, and Enter is held back until the bar is seen there, or the lines of another estimate
  // would be read.
  Rows readItems(const std::string& estimate) {
    send("1");
    send(keys::Enter);
    await([](const Snapshot& s) { return readList(s, NamesList).shown; }, "the estimate names to choose from");
    send(estimate);
    await([&](const Snapshot& s) { return barOn(s, NamesList, estimate); }, "the bar on estimate " + estimate);
    send(keys::Enter);
    std::optional<ListShot> shot;
    await(
        [&](const Snapshot& s) {
          if (shows(s, NewItemForm)) return shot.reset(), true;
          shot = readList(s, ItemList);
          return shot->shown;
        },
        "the items of estimate " + estimate);
    if (shot) shot = settled(ItemList);
    backToMenu();
    Rows out;
    if (shot && shot->shown)
      for (Row& r : shot->rows) {
        // Item numbers repeat within an estimate, so the key takes in the order as well, as it
        // does in the model.
        const std::string key = itemKey(r[0], std::stoi(r[1]));
        out[key] = std::move(r);
      }
    return out;
  }

  Files readAll() {
    Files f;
    f.master = read('3', MasterList, [](const Snapshot& s) { return shows(s, MasterForm); });
    // An empty names list opens its form, which asks for a company first.
    f.names = read('2', NamesList, [](const Snapshot& s) {
      return shows(s, NamesForm) || readList(s, CompanyList).shown || shows(s, CompanyForm);
    });
    f.companies = read('6', CompanyList, [](const Snapshot& s) { return shows(s, CompanyForm); });
    f.customers = read('7', CustomerList, [](const Snapshot& s) { return shows(s, CustomerForm); });
    for (const auto& [number, row] : f.names) {
      Rows items = readItems(number);
      // An estimate without lines gets no entry, to match the model.
      if (!items.empty()) f.items[number] = std::move(items);
    }
    return f;
  }

  // After a start: every list against what the files should hold. A change
  // that a kill cut short may be there whole or not at all (a name deleted
  // with its items too: all of them, or the name and all its items stay).
  void verify() {
    Files shown = readAll();
    // Without a change cut short the lists must match exactly, changes seen done before the last
    // kill included.
    if (!pending_) {
      if (shown != files_) lose(files_, shown, "");
      return;
    }
    const Change& c = *pending_;
    if (shown == c.after) {
      ++report_.cutDone;
      // The kill came too late to stop the change, so the model takes it over; in the branch below
      // the model stays as it was.
      files_ = c.after;
    } else if (shown == files_) {
      ++report_.cutUndone;
    } else {
      lose(files_, shown, "\n  the change cut short: " + c.what + "; done, the files would hold:\n" + describe(c.after));
    }
    pending_.reset();
  }

  // Expected is the state before a change cut short, so the count measures records against that
  // state.
  [[noreturn]] void lose(const Files& expected, const Files& shown, const std::string& more) {
    report_.recordsLost += lostBetween(expected, shown);
    fail("the lists do not show what the files should hold" + more + "\n  the lists show:\n" + describe(shown));
  }

  // --- Performing a change --------------------------------------------------
  // Sends the change's keys step by step; with cutAt, kills the program that
  // long after that step's keys and returns false.
  bool perform(Change& c, std::optional<size_t> cutAt, milliseconds delay) {
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      send(step.keys);
      if (cutAt && *cutAt == i) {
        std::this_thread::sleep_for(delay);
        // Set even when the cut comes before the writing key. The next reading then accepts either
        // state, whichever step was hit.
        pending_ = c;
        // Nothing waits for the step's screen here: the program dies with the keys just sent,
        // perhaps not yet taken.
        kill(step.writes);
        return false;
      }
      await(step.until, step.awaited + " (" + c.what + ")");
    }
    ++report_.writes;
    // The model moves on after the last awaited screen was seen, not when the keys were sent. From
    // here on a kill must not undo the change.
    files_ = c.after;
    backToMenu();
    return true;
  }

  static bool barOn(const Snapshot& s, const ListLayout& l, const std::string& first) {
    ListShot shot = readList(s, l);
    // The bar counts from 1 and the rows from 0; the test for a bar above 0 keeps the index in
    // range.
    return shot.shown && shot.bar > 0 && shot.rows[static_cast<size_t>(shot.bar - 1)][0] == first;
  }
  static bool barAt(const Snapshot& s, const ListLayout& l, int row) {
    ListShot shot = readList(s, l);
    return shot.shown && shot.bar == row;
  }
  // Choice and Enter go out together. An empty list opens its add form instead, so the step waits
  // for that. The layouts are captured by copy, as the step outlives this call.
  static Step open(char choice, const ListLayout& l, const FormLayout& emptyForm, bool empty) {
    if (empty)
      return {std::string(1, choice) + "\r", [emptyForm](const Snapshot& s) { return shows(s, emptyForm); },
              "the form the empty list opens"};
    return {std::string(1, choice) + "\r", [l](const Snapshot& s) { return readList(s, l).shown; },
            "the list " + std::string(l.anchor)};
  }
  // One form serves adding, changing and deleting, so the message is awaited too: it shows that
  // the right key was taken. The message is kept as a view and must outlive the step, which
  // constants and literals do.
  static Step formOpens(std::string keys, const FormLayout& f, std::string_view message) {
    return {std::move(keys), [f, message](const Snapshot& s) { return shows(s, f) && s.shows(message); },
            "the form " + std::string(f.anchor) + " with " + std::string(message)};
  }
  static Step locate(const ListLayout& l, const std::string& number) {
    return {number, [l, number](const Snapshot& s) { return barOn(s, l, number); }, "the bar on " + number};
  }
  // For lists without a locator. Index 2 sends Ctrl+PgUp and two Downs and then waits for the bar
  // on row 3, so the whole list has to fit on one page.
  static Step goToRow(const ListLayout& l, int index) {  // index from 0 in the list's order
    std::string k(keys::CtrlPgUp);
    for (int i = 0; i < index; ++i) k += keys::Down;
    return {k, [l, index](const Snapshot& s) { return barAt(s, l, index + 1); },
            "the bar on row " + std::to_string(index + 1)};
  }
  // The key that writes: the form closes and its list shows again.
  static Step writing(std::string keys, const FormLayout& f, const ListLayout& l, bool deleting) {
    return {std::move(keys),
            [f, l, deleting](const Snapshot& s) {
              // A deletion waits for its prompt to go and not for the list, which may just have
              // lost its last row. The true at the end marks the step as the writing one.
              if (deleting) return !s.shows(Deleting);
              return !shows(s, f) && readList(s, l).shown;
            },
            deleting ? "the deletion done" : "the form closed", true};
  }

  // For fields that may already hold a value, which the text is to replace; blank fields of an add
  // form are typed without it.
  static std::string typed(const std::string& text) { return std::string(keys::CtrlHome) + text; }

  // The place in key order, from 0, which is also the row in the list; -1 for a key that is not
  // there.
  static int indexOf(const Rows& rows, const std::string& key) {
    int i = 0;
    for (const auto& [k, r] : rows) {
      if (k == key) return i;
      ++i;
    }
    return -1;
  }

  template <class Map>
  std::string anyKey(const Map& m) {
    // The map must not be empty, as below(0) would divide by zero; the callers turn to adding, or
    // give up, before that can happen.
    auto it = m.begin();
    std::advance(it, static_cast<long>(below(m.size())));
    return it->first;
  }

  // Draws until a number is free, so the digits must allow for more numbers than there are rows.
  // Companies have the tightest space: 100 numbers for at most six rows. The fixed length keeps
  // text order and number order the same.
  std::string freshNumber(const Rows& rows, const std::string& prefix, int digits) {
    for (;;) {
      std::string n = prefix;
      for (int i = 0; i < digits; ++i) n += static_cast<char>('0' + below(10));
      if (!rows.count(n)) return n;
    }
  }
  // The counter goes up with every call, so a text is not used twice and an old value cannot pass
  // for a new one.
  std::string word(const char* prefix) { return std::string(prefix) + " " + std::to_string(++words_); }
  // Quarters from 0 to 9999.75, which a double holds exactly and four decimals show without
  // rounding.
  double amount() { return static_cast<double>(below(40000)) / 4.0; }

  // --- The changes, file by file ---------------------------------------------
  Change choose() {
    // Names and items can be impossible for now, for want of a company, a name or a master item;
    // then another file is drawn. The other three can be changed at any time, so the loop ends.
    for (;;) {
      switch (below(5)) {
        case 0: return masterChange();
        case 1: return customerChange();
        case 2: return companyChange();
        case 3:
          if (auto c = nameChange()) return *c;
          break;
        default:
          if (auto c = itemChange()) return *c;
      }
    }
  }

  Change masterChange() {
    Change c;
    c.after = files_;
    Rows& after = c.after.master;
    const bool empty = files_.master.empty();
    // 0 adds, 1 renumbers or changes the description, 2 changes the figures, 3 deletes. An empty
    // file leaves adding as the one choice, and from eight records on nothing is added: the
    // reading sends no paging keys, so a list must stay short.
    const uint64_t kind = empty ? 0 : files_.master.size() >= 8 ? 1 + below(3) : below(4);
    c.steps.push_back(open('3', MasterList, MasterForm, empty));
    if (kind == 0) {
      const std::string number = freshNumber(files_.master, "M", 5);
      const char* types = "BELMOS";
      const Row r = {number, std::string(1, types[below(6)]), word("DESC"), "EA", figure(amount()), figure(amount())};
      c.what = "add master " + number;
      if (!empty) c.steps.push_back(formOpens(std::string(keys::Ins), MasterForm, Adding));
      // Enter goes from field to field. The last field gets none, because the next step sends the
      // key that writes, and having that key in a step of its own lets a kill fall just before it.
      c.steps.push_back({number + "\r" + r[1] + "\r" + r[2] + "\r" + r[3] + "\r" + r[4] + "\r" + r[5],
                         [](const Snapshot&) { return true; }, "nothing"});
      c.steps.push_back(writing(std::string(keys::CtrlEnter), MasterForm, MasterList, false));
      after[number] = r;
      return c;
    }
    const std::string number = anyKey(files_.master);
    c.steps.push_back(locate(MasterList, number));
    Row r = files_.master.at(number);
    if (kind == 3) {
      c.what = "delete master " + number;
      c.steps.push_back(formOpens(std::string(keys::Del), MasterForm, Deleting));
      c.steps.push_back(writing("\r", MasterForm, MasterList, true));
      after.erase(number);
      return c;
    }
    c.steps.push_back(formOpens("\r", MasterForm, "Record will be Changed"));
    std::string edit;
    if (kind == 1 && below(2)) {
      const std::string renumbered = freshNumber(files_.master, "M", 5);
      c.what = "renumber master " + number + " as " + renumbered;
      edit = typed(renumbered);
      // The number is the key, so the old entry goes and the row is stored under the new one at
      // the end. Item lines that name this master stay as they are in the model.
      after.erase(number);
      r[0] = renumbered;
    } else if (kind == 1) {
      r[2] = word("DESC");
      c.what = "change master " + number + " to " + r[2];
      // Two Enters pass the number and the type to reach the description; the figures below need
      // four.
      edit = "\r\r" + typed(r[2]);
    } else {
      r[4] = figure(amount());
      r[5] = figure(amount());
      c.what = "change the figures of master " + number;
      edit = "\r\r\r\r" + typed(r[4]) + "\r" + typed(r[5]);
    }
    c.steps.push_back({edit, [](const Snapshot&) { return true; }, "nothing"});
    c.steps.push_back(writing(std::string(keys::CtrlEnter), MasterForm, MasterList, false));
    after[r[0]] = r;
    return c;
  }

  // A list with a locator, whose form has the number and then the name.
  Change numberAndName(char choice, Rows Files::*rows, const ListLayout& l, const FormLayout& f, const char* what,
                       const std::string& prefix, int digits, size_t most, bool locator) {
    Change c;
    c.after = files_;
    // The member pointer picks the same list out of the model and out of the state after the
    // change.
    const Rows& before = files_.*rows;
    Rows& after = c.after.*rows;
    const bool empty = before.empty();
    // 0 adds, 1 changes, 2 deletes. From most rows on, adding is left out.
    const uint64_t kind = empty ? 0 : before.size() >= most ? 1 + below(2) : below(3);
    c.steps.push_back(open(choice, l, f, empty));
    if (kind == 0) {
      const std::string number = freshNumber(before, prefix, digits);
      const Row r = {number, word(what)};
      c.what = std::string("add ") + what + " " + number;
      if (!empty) c.steps.push_back(formOpens(std::string(keys::Ins), f, Adding));
      c.steps.push_back({number + "\r" + r[1], [](const Snapshot&) { return true; }, "nothing"});
      c.steps.push_back(writing(std::string(keys::CtrlEnter), f, l, false));
      after[number] = r;
      return c;
    }
    const std::string number = anyKey(before);
    c.steps.push_back(locator ? locate(l, number) : goToRow(l, indexOf(before, number)));
    if (kind == 2) {
      c.what = std::string("delete ") + what + " " + number;
      c.steps.push_back(formOpens(std::string(keys::Del), f, Deleting));
      c.steps.push_back(writing("\r", f, l, true));
      after.erase(number);
      return c;
    }
    Row r = before.at(number);
    c.steps.push_back(formOpens("\r", f, "Record will be Changed"));
    // Without a locator the renumbering is skipped and no random number is drawn for it, so
    // companies get new names but keep their numbers.
    if (locator && below(2)) {
      const std::string renumbered = freshNumber(before, prefix, digits);
      c.what = std::string("renumber ") + what + " " + number + " as " + renumbered;
      c.steps.push_back({typed(renumbered), [](const Snapshot&) { return true; }, "nothing"});
      after.erase(number);
      r[0] = renumbered;
    } else {
      r[1] = word(what);
      c.what = std::string("change ") + what + " " + number + " to " + r[1];
      c.steps.push_back({"\r" + typed(r[1]), [](const Snapshot&) { return true; }, "nothing"});
    }
    c.steps.push_back(writing(std::string(keys::CtrlEnter), f, l, false));
    after[r[0]] = r;
    return c;
  }

  Change customerChange() {
    return numberAndName('7', &Files::customers, CustomerList, CustomerForm, "CUSTOMER", "C", 6, 8, true);
  }
  Change companyChange() {
    return numberAndName('6', &Files::companies, CompanyList, CompanyForm, "COMPANY", "", 2, 6, false);
  }

  std::optional<Change> nameChange() {
    const Rows& before = files_.names;
    const bool empty = before.empty();
    // Both 1 and 2 change the text, so a change comes up twice as often as a deletion. Three names
    // are the most, as reading the lines takes a trip through the screens for every name.
    const uint64_t kind = empty ? 0 : before.size() >= 3 ? 1 + below(3) : below(4);
    if (kind == 0 && files_.companies.empty()) return std::nullopt;  // a new name takes a company's burdens
    Change c;
    c.after = files_;
    Rows& after = c.after.names;
    // With no names yet, choice 2 leads straight to the companies, so Ins is not sent for the
    // first one.
    c.steps.push_back(empty ? Step{"2\r", [](const Snapshot& s) { return readList(s, CompanyList).shown; },
                                   "the companies to choose from"}
                            : open('2', NamesList, NamesForm, false));
    if (kind == 0) {
      const std::string number = freshNumber(before, "N", 4);
      const Row r = {number, word("ESTIMATE")};
      c.what = "add estimate name " + number;
      if (!empty)
        c.steps.push_back({std::string(keys::Ins), [](const Snapshot& s) { return readList(s, CompanyList).shown; },
                           "the companies to choose from"});
      // Enter takes the company the bar stands on; the names list does not show which, so the
      // model does not record it.
      c.steps.push_back(formOpens("\r", NamesForm, Adding));
      c.steps.push_back({number + "\r" + r[1], [](const Snapshot&) { return true; }, "nothing"});
      c.steps.push_back(writing(std::string(keys::CtrlEnter), NamesForm, NamesList, false));
      after[number] = r;
      return c;
    }
    const std::string number = anyKey(before);
    c.steps.push_back(locate(NamesList, number));
    if (kind == 3) {
      c.what = "delete estimate name " + number + " and its items";
      c.steps.push_back(formOpens(std::string(keys::Del), NamesForm, Deleting));
      c.steps.push_back(writing("\r", NamesForm, NamesList, true));
      after.erase(number);
      // The lines go with the name in the same change: after a kill, a name gone with lines left,
      // or the reverse, matches neither state.
      c.after.items.erase(number);
      return c;
    }
    Row r = before.at(number);
    r[1] = word("ESTIMATE");
    c.what = "change estimate name " + number + " to " + r[1];
    c.steps.push_back(formOpens("\r", NamesForm, "Record will be Changed"));
    c.steps.push_back({"\r" + typed(r[1]), [](const Snapshot&) { return true; }, "nothing"});
    c.steps.push_back(writing(std::string(keys::CtrlEnter), NamesForm, NamesList, false));
    after[number] = r;
    return c;
  }

  std::optional<Change> itemChange() {
    if (files_.names.empty()) return std::nullopt;
    const std::string estimate = anyKey(files_.names);
    const auto found = files_.items.find(estimate);
    const Rows before = found == files_.items.end() ? Rows{} : found->second;
    const bool empty = before.empty();
    const uint64_t kind = empty ? 0 : before.size() >= 8 ? 1 + below(3) : below(4);
    if (kind == 0 && files_.master.empty()) return std::nullopt;  // a new line copies a master item
    Change c;
    c.after = files_;
    // This makes an entry when the estimate has none. Adding fills it, and the other kinds start
    // from an estimate that has lines.
    Rows& after = c.after.items[estimate];
    c.steps.push_back({"1\r", [](const Snapshot& s) { return readList(s, NamesList).shown; },
                       "the estimate names to choose from"});
    c.steps.push_back(locate(NamesList, estimate));
    if (empty)
      c.steps.push_back(formOpens("\r", NewItemForm, Adding));
    else
      c.steps.push_back({"\r", [](const Snapshot& s) { return readList(s, ItemList).shown; }, "the items"});
    if (kind == 0) {
      std::string item;
      int order = 0;
      // 27 pairs are possible and at most seven are taken when a line is added, so a free one is
      // found quickly.
      do {
        item = std::to_string(1 + below(9));
        order = static_cast<int>(1 + below(3));
      } while (before.count(itemKey(item, order)));
      const std::string master = anyKey(files_.master);
      const Row& m = files_.master.at(master);
      const std::string quantity = figure(amount());
      // Type, description, unit and the last figure are copied from the master row; the quantity
      // is the one value typed.
      const Row r = {item, std::to_string(order), master, m[1], m[2], m[3], quantity, m[5]};
      c.what = "add line " + item + "/" + std::to_string(order) + " to estimate " + estimate;
      if (!empty) c.steps.push_back(formOpens(std::string(keys::Ins), NewItemForm, Adding));
      // The Enter after the order opens the master list, so this step waits for that list and not
      // for the form.
      c.steps.push_back({item + "\r" + std::to_string(order) + "\r",
                         [](const Snapshot& s) { return readList(s, MasterList).shown; }, "the master items to choose from"});
      c.steps.push_back(locate(MasterList, master));
      // The form may still be seen around the list, so the list has to be gone as well before the
      // quantity is typed.
      c.steps.push_back({"\r", [](const Snapshot& s) { return shows(s, NewItemForm) && !readList(s, MasterList).shown; },
                         "the new line's form again"});
      c.steps.push_back({typed(quantity), [](const Snapshot&) { return true; }, "nothing"});
      // Here a plain Enter after the quantity writes the record, where the other forms are closed
      // with Ctrl+Enter.
      c.steps.push_back(writing("\r", NewItemForm, ItemList, false));
      after[itemKey(item, order)] = r;
      return c;
    }
    const std::string key = anyKey(before);
    c.steps.push_back(goToRow(ItemList, indexOf(before, key)));
    if (kind == 3) {
      c.what = "delete line " + key + " of estimate " + estimate;
      c.steps.push_back(formOpens(std::string(keys::Del), ItemForm, Deleting));
      c.steps.push_back(writing("\r", ItemForm, ItemList, true));
      after.erase(key);
      // The last line of the estimate is gone, so its entry goes too; a reading would not produce
      // an empty one.
      if (after.empty()) c.after.items.erase(estimate);
      return c;
    }
    Row r = before.at(key);
    c.steps.push_back(formOpens("\r", ItemForm, "Record will be Changed"));
    if (kind == 1) {
      r[4] = word("LINE");
      c.what = "change line " + key + " of estimate " + estimate + " to " + r[4];
      // The Enters count the fields of the form and not the columns of the list: the text in r[4]
      // is reached after three, the quantity in r[6] after six.
      c.steps.push_back({"\r\r\r" + typed(r[4]), [](const Snapshot&) { return true; }, "nothing"});
    } else {
      r[6] = figure(amount());
      c.what = "change the quantity of line " + key + " of estimate " + estimate;
      c.steps.push_back({"\r\r\r\r\r\r" + typed(r[6]), [](const Snapshot&) { return true; }, "nothing"});
    }
    c.steps.push_back(writing(std::string(keys::CtrlEnter), ItemForm, ItemList, false));
    after[key] = r;
    return c;
  }

  CrashOptions options_;
  std::mt19937_64 rng_;
  std::chrono::steady_clock::time_point began_;
  std::unique_ptr<tmux::Session> session_;
  Files files_;                    // what the files hold: every change whose form was seen to close
  std::optional<Change> pending_;  // the change a kill cut short
  uint64_t words_ = 0;
  CrashReport report_;
};

}  // namespace

// One line of counts, then a line for every fault, so a run without faults gives a single line.
std::string CrashReport::figures() const {
  std::ostringstream s;
  s << "kills " << kills << ", of them right after the key that writes " << killsAfterWrite << ", while starting "
    << killsAtStart << "; starts " << starts << ", with the rebuilding message " << rebuilds << "; writes seen done "
    << writes << "; writes cut short found done " << cutDone << ", found not done " << cutUndone
    << "; clean ends checked " << checks << "; records lost " << recordsLost << "; faults " << faults.size() << "\n";
  for (const std::string& f : faults) s << "FAULT: " << f << "\n";
  return s.str();
}

// Sums the counts and appends the faults, so that the reports of several runs can be shown as one.
void CrashReport::add(const CrashReport& o) {
  kills += o.kills;
  killsAfterWrite += o.killsAfterWrite;
  killsAtStart += o.killsAtStart;
  starts += o.starts;
  rebuilds += o.rebuilds;
  writes += o.writes;
  cutDone += o.cutDone;
  cutUndone += o.cutUndone;
  checks += o.checks;
  recordsLost += o.recordsLost;
  faults.insert(faults.end(), o.faults.begin(), o.faults.end());
}

// A new object for every call, so no model or pending change carries over; the folder must match
// the empty model apart from ballast.
CrashReport runCrashes(const CrashOptions& options) { return CrashRun(options).run(); }

}  // namespace kostra::stress
