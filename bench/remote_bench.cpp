// The shared database over a network: what an estimator waits for when the
// server is a round trip away. Through a proxy of the bench's own that holds
// every byte toward the server back by the delay (10 ms: a VPN), and beside
// it over the server's local socket:
//  - PgDn on the master list (goal under 30 ms at 10 ms), and on an
//    estimate's items list,
//  - the main estimate of a 1,000-line estimate (goal under 1 s),
//  - kostra export of the master file of 1,000,000 items, as a process
//    (goal under 5 s),
//  - kostra db load of a folder of 2,000,000 records, as a process (goal
//    under 15 s), and of a folder of 100,000 master items added one by one,
//    with the history of their additions.
// Each figure is the median of the rounds with its range; the statements
// each sent are counted by the engine (the list and the report) beside them.
// The server is a private one, as the tests start theirs.
//
//   remote_bench [--delay MS] [--rounds N] [--only pgdn,print,export,load]   (print: with the items list)
//                [--master ITEMS] [--load RECORDS] [--history ITEMS] [--where local|delayed|both]
//   (10, 5, all, 1000000, 2000000, 100000, both)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "delay_proxy.h"
#include "estimates/estimate_items.h"
#include "master/master.h"
#include "pg_load.h"
#include "reports/procedures/main_estimate.h"
#include "run/one_moment.h"

namespace {

using namespace kostra;
using namespace kostra::bench;
using std::chrono::milliseconds;

struct Options {
  int delay = 10, rounds = 5;
  long master = 1000000, load = 2000000, history = 100000;
  std::set<std::string> only;
  std::string where = "both";
  bool wants(const std::string& goal) const { return only.empty() || only.count(goal); }
  bool local() const { return where != "delayed"; }
  bool delayed() const { return where != "local"; }
};

Options optionsOf(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--delay") o.delay = std::atoi(v.c_str());
    else if (a == "--rounds") o.rounds = std::max(1, std::atoi(v.c_str()));
    else if (a == "--master") o.master = std::atol(v.c_str());
    else if (a == "--load") o.load = std::atol(v.c_str());
    else if (a == "--history") o.history = std::atol(v.c_str());
    else if (a == "--where") o.where = v;
    else if (a == "--only") {
      std::stringstream s(v);
      for (std::string g; std::getline(s, g, ',');) o.only.insert(g);
    } else {
      std::fprintf(stderr, "remote_bench: unknown option %s\n", a.c_str());
      std::exit(2);
    }
  }
  return o;
}

// "12.3 ms [11.8-14.0]" of seconds.
std::string figure(const std::vector<double>& times, double scale, const char* unit) {
  const Spread s = spreadOf(times);
  char b[96];
  std::snprintf(b, sizeof b, "%.2f %s [%.2f-%.2f]", s.median * scale, unit, s.low * scale, s.high * scale);
  return b;
}

void report(const char* what, const char* where, const std::vector<double>& times, double scale, const char* unit,
            double goal, const std::string& more = {}) {
  const double m = spreadOf(times).median * scale;
  std::printf("%-36s %-14s %28s  %s%s\n", what, where, figure(times, scale, unit).c_str(),
              goal > 0 ? (m < goal ? "goal met" : "GOAL MISSED") : "", more.c_str());
}

// The program as a process in `folder`, on the database; its seconds.
double runProgram(const std::filesystem::path& folder, const std::string& conninfo, std::vector<std::string> words) {
  const auto t0 = Steady::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) _exit(126);
    ::setenv("KOSTRA_DATABASE", conninfo.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> a{const_cast<char*>(KOSTRA_PROGRAM)};
    for (std::string& w : words) a.push_back(w.data());
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) pgFail("kostra " + words.front() + " failed");
  return seconds(t0);
}

// The tables and the holds, as kostra db init makes them.
void prepare(const std::string& conninfo) { engine::connectPostgres(conninfo)->prepareHolds(); }

std::unique_ptr<Database> databaseAt(const std::string& conninfo) {
  return std::make_unique<Database>(engine::connectPostgres(conninfo), engine::placeOf(conninfo));
}

// ---- PgDn on the master list, and the export of the master file

struct MasterRun : RunOnDoubles<TimingKeyboard, MemoryPrinter> {
  explicit MasterRun(const std::string& conninfo) : RunOnDoubles("remote-bench", databaseAt(conninfo)) {}
  // PgDn `count` times from the top: each one's seconds, and the statements all sent.
  std::vector<double> pages(int count, uint64_t& statements) {
    std::vector<KeyCode> keys(static_cast<size_t>(count), key::PgDn);
    keys.push_back(key::CtrlEsc);
    keyboard.start(keys);
    k->REQUEST = 0;
    const uint64_t before = k->database->engine().statementsSent();
    SHOWMAST(*k);
    std::vector<double> out;
    for (int i = 1; i <= count; ++i) out.push_back(keyboard.interval(static_cast<size_t>(i)));
    statements = k->database->engine().statementsSent() - before;
    return out;
  }
};

void loadMaster(const std::string& conninfo, long count) {
  const auto t0 = Steady::now();
  MasterRun run(conninfo);
  MasterFile& m = run.k->BDM;
  PgCopy copy(conninfo, m);
  for (long i = 0; i < count; ++i) {
    m.clear();
    m.MASTER = numbered("", i, 6);
    m.MTYPE = "M";
    m.MDESCR = "Item " + std::to_string(i);
    m.MUNIT = "EA";
    m.MQTY = 1.0;
    m.MAMT = static_cast<double>(i % 1000);
    copy.add(m.record());
  }
  copy.finish();
  prepare(conninfo);
  std::printf("loaded %ld master items in %.1f s\n", count, seconds(t0));
}

void pageDown(const std::string& conninfo, const char* where, int rounds) {
  MasterRun run(conninfo);
  std::vector<double> times;
  uint64_t statements = 0;
  run.pages(2, statements);  // the statements prepared
  for (int r = 0; r < rounds; ++r)
    for (double t : run.pages(20, statements)) times.push_back(t);
  report("PgDn, master list", where, times, 1e3, "ms", 30,
         "  (" + std::to_string(statements) + " statements for 20 PgDn)");
}

void exportMaster(const std::string& conninfo, const char* where, int rounds, long items) {
  const std::filesystem::path folder = makeFolder("remote-bench-export");
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r)
    times.push_back(runProgram(folder, conninfo, {"export", "master", "--csv", "--out", (folder / "m.csv").string()}));
  const std::string size = std::to_string(std::filesystem::file_size(folder / "m.csv") >> 20) + " MB";
  std::filesystem::remove_all(folder);
  report(("export of " + std::to_string(items) + " master items").c_str(), where, times, 1, "s", 5,
         "  (" + size + ")");
}

// ---- the main estimate

const char* const Chosen = "B0001";

struct EstimateRun : RunOnDoubles<TimingKeyboard, MemoryPrinter> {
  explicit EstimateRun(const std::string& conninfo) : RunOnDoubles("remote-bench", databaseAt(conninfo)) {}
  // The first estimate's items list, PgDn `count` times: each one's seconds.
  std::vector<double> pages(int count) {
    std::vector<KeyCode> keys{key::Enter};
    keys.insert(keys.end(), static_cast<size_t>(count), key::PgDn);
    keys.push_back(key::CtrlEsc);
    keys.push_back(key::CtrlEsc);
    keyboard.start(keys);
    k->REQUEST = 0;
    SHOWEST(*k);
    std::vector<double> out;
    for (int i = 2; i <= count + 1; ++i) out.push_back(keyboard.interval(static_cast<size_t>(i)));
    return out;
  }
  // One print of the chosen estimate, as the reports menu prints it.
  double print(uint64_t& statements) {
    k->SELESTNO = Chosen;
    k->BNM.NAMNO = Chosen;
    for (RealVar* total : {&k->ETOTAL, &k->LTOTAL, &k->MTOTAL, &k->OTOTAL, &k->STOTAL}) *total = 0;
    printer.jobs.clear();
    const uint64_t before = k->database->engine().statementsSent();
    const auto t0 = Steady::now();
    {
      ReadingOneMoment moment(*k);
      ALESTR(*k);
    }
    statements = k->database->engine().statementsSent() - before;
    return seconds(t0);
  }
};

// 1,000 lines of the chosen estimate between two others of as many.
void loadEstimates(const std::string& conninfo) {
  EstimateRun run(conninfo);
  EstimateFile& e = run.k->EST;
  PgCopy copy(conninfo, e);
  const char* const types = "ELMOS";
  for (const char* number : {"A0001", Chosen, "C0001"})
    for (long i = 0; i < 1000; ++i) {
      const long item = i / 10, order = i % 10 + 1;
      fillLine(e, number, numbered("", item, 4), static_cast<int>(order), numbered("M", (item * 7 + order) % 100000, 5),
               order == 1 ? std::string("B") : std::string(1, types[order % 5]), "LINE " + std::to_string(i), "EA",
               1.0 + static_cast<double>(order) / 4, 10.0 + static_cast<double>(i % 97));
      copy.add(e.record());
    }
  copy.finish();
  NamesFile& n = run.k->BNM;
  PgCopy names(conninfo, n);
  for (const char* number : {"A0001", Chosen, "C0001"}) {
    n.clear();
    n.NAMNO = number;
    n.NAMDSC = "BENCHMARK ESTIMATE";
    names.add(n.record());
  }
  names.finish();
  prepare(conninfo);
}

void pageDownItems(const std::string& conninfo, const char* where, int rounds) {
  EstimateRun run(conninfo);
  run.pages(2);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r)
    for (double t : run.pages(20)) times.push_back(t);
  report("PgDn, an estimate's items list", where, times, 1e3, "ms", 30, "  (the page and the bar's note)");
}

void printEstimate(const std::string& conninfo, const char* where, int rounds) {
  EstimateRun run(conninfo);
  uint64_t statements = 0;
  run.print(statements);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) times.push_back(run.print(statements));
  report("main estimate, 1,000 lines", where, times, 1e3, "ms", 1000,
         "  (" + std::to_string(statements) + " statements, " +
             std::to_string(run.printer.jobs.empty() ? 0 : run.printer.jobs.back().bytes.size()) + " bytes)");
}

// ---- kostra db load

// A folder of the five files, `records` estimate lines in its item file.
std::filesystem::path folderOf(long records) {
  const auto t0 = Steady::now();
  RunOnDoubles<ScriptedKeyboard, MemoryPrinter> run("remote-bench-load");
  EstimateFile& e = run.k->EST;
  e.setBulk(true);
  for (long i = 0; i < records; ++i) {
    fillLine(e, numbered("E", i / 1000, 4), numbered("", i % 1000 / 10, 4), static_cast<int>(i % 10 + 1),
             numbered("M", i % 5000, 5), "M", "A line of an estimate", "EA", 2, 10);
    e.add();
    mustBeOk(*run.k, "add");
  }
  e.setBulk(false);
  const std::filesystem::path kept = makeFolder("remote-bench-folder");
  std::filesystem::remove_all(kept);
  run.k.reset();
  std::filesystem::rename(run.folder, kept);
  std::filesystem::create_directories(run.folder);  // for the run's own removal
  std::printf("built a folder of %ld estimate lines in %.1f s\n", records, seconds(t0));
  return kept;
}

// A folder of `items` master items added one by one: its history holds
// an addition for each.
std::filesystem::path folderWithHistoryOf(long items) {
  const auto t0 = Steady::now();
  RunOnDoubles<ScriptedKeyboard, MemoryPrinter> run("remote-bench-history");
  MasterFile& m = run.k->BDM;
  for (long i = 0; i < items; ++i) {
    m.clear();
    m.MASTER = numbered("", i, 6);
    m.MTYPE = "M";
    m.MDESCR = "Item " + std::to_string(i);
    m.MUNIT = "EA";
    m.MQTY = 1.0;
    m.MAMT = static_cast<double>(i % 1000);
    m.add();
    mustBeOk(*run.k, "add");
  }
  const std::filesystem::path kept = makeFolder("remote-bench-history-folder");
  std::filesystem::remove_all(kept);
  run.k.reset();
  std::filesystem::rename(run.folder, kept);
  std::filesystem::create_directories(run.folder);
  std::printf("built a folder of %ld master items with their history in %.1f s\n", items, seconds(t0));
  return kept;
}

void loadFolder(test::PgServer& server, const test::DelayProxy* proxy, const std::filesystem::path& folder,
                const char* where, int rounds, const std::string& what) {
  const std::filesystem::path desk = makeFolder("remote-bench-desk");
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const std::string direct = server.freshDatabase();
    const std::string conninfo = proxy ? proxy->through(direct) : direct;
    runProgram(desk, conninfo, {"db", "init"});
    times.push_back(runProgram(desk, conninfo, {"db", "load", folder.string()}));
  }
  std::filesystem::remove_all(desk);
  report(("db load of " + what).c_str(), where, times, 1, "s", 15);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = optionsOf(argc, argv);
  try {
    test::PgServer server({"shared_buffers=1GB"});
    test::DelayProxy proxy(server.socket(), milliseconds(o.delay));
    const std::string delayed = std::to_string(o.delay) + " ms away";
    std::printf("%d rounds; the delay is added to every round trip toward the server\n\n", o.rounds);

    if (o.wants("pgdn") || o.wants("export")) {
      const std::string db = server.freshDatabase();
      loadMaster(db, o.master);
      if (o.wants("pgdn")) {
        if (o.local()) pageDown(db, "local socket", o.rounds);
        if (o.delayed()) pageDown(proxy.through(db), delayed.c_str(), o.rounds);
      }
      if (o.wants("export")) {
        if (o.local()) exportMaster(db, "local socket", o.rounds, o.master);
        if (o.delayed()) exportMaster(proxy.through(db), delayed.c_str(), o.rounds, o.master);
      }
    }
    if (o.wants("print")) {
      const std::string db = server.freshDatabase();
      loadEstimates(db);
      if (o.local()) pageDownItems(db, "local socket", o.rounds);
      if (o.delayed()) pageDownItems(proxy.through(db), delayed.c_str(), o.rounds);
      if (o.local()) printEstimate(db, "local socket", o.rounds);
      if (o.delayed()) printEstimate(proxy.through(db), delayed.c_str(), o.rounds);
    }
    if (o.wants("load")) {
      const std::filesystem::path folder = folderOf(o.load);
      const std::string records = std::to_string(o.load) + " records";
      if (o.local()) loadFolder(server, nullptr, folder, "local socket", o.rounds, records);
      if (o.delayed()) loadFolder(server, &proxy, folder, delayed.c_str(), o.rounds, records);
      std::filesystem::remove_all(folder);
      const std::filesystem::path kept = folderWithHistoryOf(o.history);
      const std::string items = std::to_string(o.history) + " items, history";
      if (o.local()) loadFolder(server, nullptr, kept, "local socket", o.rounds, items);
      if (o.delayed()) loadFolder(server, &proxy, kept, delayed.c_str(), o.rounds, items);
      std::filesystem::remove_all(kept);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "remote_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
