// The cost of importing 10,000 estimate lines from CSV with kostra import
// estimate (half the lines taken from their master item, half typed), beside
// kostra import master of as many rows: every row checked, then written in
// one all-or-nothing step. Goal: the estimate import well under two seconds.
// With SQLite at hand, the same lines inserted into an indexed SQLite table
// on disk in one transaction, as a reference.
//
// Then kostra import master of 100,000 items into an empty folder, and again
// with --replace-existing into a folder that holds every one of them already
// (each row changes its item), rounds of the two in turn. Goal: under a
// second each.
//
// Last the memory, the imports run as processes from a cold start (the CSV
// and the folder dropped from the page cache): kostra import master of
// 100,000 and 300,000 items into an empty folder and kostra import estimate
// of 998,001 lines (every item and order an estimate can hold), each beside
// the same import of its heading alone. What a row costs is the peak resident
// set above that one's, less the growth of the folder's files, over the
// rows. Goal: at most 300 bytes a row.
//
//   import_bench [rows [rounds [master items [memory rounds]]]]   (10000, 5, 100000, 3)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/tools/tools.h"
#include "bench_support.h"
#include "tool_process.h"

namespace {

using namespace kostra;
using namespace kostra::bench;
namespace fs = std::filesystem;

constexpr int OrdersAnItem = 20;

// The data files of a folder with an estimate name and two master items,
// kept as the start of every round.
struct Start : RunOnDoubles<ScriptedKeyboard, MemoryPrinter> {
  Start() : RunOnDoubles("import-bench") {
    NamesFile& n = k->BNM;
    n.clear();
    n.NAMNO = "00001";
    n.NAMDSC = "BENCH";
    n.add();
    mustBeOk(*k, "name");
    for (const char* number : {"B1", "E1"}) {
      MasterFile& m = k->BDM;
      m.clear();
      m.MASTER = number;
      m.MTYPE = number[0] == 'B' ? "B" : "E";
      m.MDESCR = "MASTER ITEM";
      m.MUNIT = "HR";
      m.MQTY = 2;
      m.MAMT = 80;
      m.add();
      mustBeOk(*k, "master");
    }
    k.reset();
  }
};

std::string estimateCsv(long rows, long ordersAnItem = OrdersAnItem) {
  std::string csv = "item,order,master,type,description,unit,quantity,amount\r\n";
  for (long r = 0; r < rows; ++r) {
    const long item = r / ordersAnItem + 1, order = r % ordersAnItem + 1;
    csv += std::to_string(item) + "," + std::to_string(order);
    csv += r % 2 ? ",E1,,,,," : ",,B,TYPED LINE " + std::to_string(r) + ",SF,12.5,1234.75";
    csv += "\r\n";
  }
  return csv;
}

std::string masterCsv(long rows) {
  std::string csv = "number,type,description,unit,quantity,amount\r\n";
  // Six digits hold 300,000 numbers; M and five hold the smaller files as before.
  for (long r = 0; r < rows; ++r)
    csv += (rows > 100000 ? numbered("", r, 6) : numbered("M", r, 5)) + ",M,MASTER ITEM " + std::to_string(r) +
           ",EA,1,9.5\r\n";
  return csv;
}

void writeText(const fs::path& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// One import into a fresh copy of the start folder (an empty folder when
// there is none): its seconds.
double timedImport(const fs::path& start, const std::vector<std::string_view>& words) {
  const fs::path folder = makeFolder("import-bench-round");
  if (!start.empty()) fs::copy(start, folder);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const auto t0 = Steady::now();
  const int status = tools::runTool(words);
  const double s = seconds(t0);
  fs::current_path(before);
  fs::remove_all(folder);
  if (status != 0) {
    std::fprintf(stderr, "the import failed with status %d\n", status);
    std::exit(1);
  }
  return s;
}

// The large master imports: into an empty folder, and with
// --replace-existing over a folder that holds the same items.
struct MasterFigures {
  Spread empty, replace;
};

MasterFigures largeMasterImports(long items, int rounds) {
  const fs::path csvFolder = makeFolder("import-bench-masters");
  const fs::path csv = csvFolder / "masters.csv";
  writeText(csv, masterCsv(items));
  const std::vector<std::string_view> add = {"import", "master", "--csv", csv.c_str()};
  const std::vector<std::string_view> replace = {"import", "master", "--csv", csv.c_str(), "--replace-existing"};

  const fs::path full = makeFolder("import-bench-full");
  const fs::path before = fs::current_path();
  fs::current_path(full);
  const int status = tools::runTool(add);
  fs::current_path(before);
  if (status != 0) {
    std::fprintf(stderr, "the import of the masters failed with status %d\n", status);
    std::exit(1);
  }

  std::vector<double> intoEmpty, replacing;
  for (int r = 0; r < rounds; ++r) {
    intoEmpty.push_back(timedImport({}, add));
    replacing.push_back(timedImport(full, replace));
  }
  fs::remove_all(full);
  fs::remove_all(csvFolder);
  return {spreadOf(intoEmpty), spreadOf(replacing)};
}

// The bytes of the folder's files.
uintmax_t folderBytes(const fs::path& folder) {
  uintmax_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) n += entry.file_size();
  return n;
}

// One import as a process into a fresh copy of the start folder (an empty
// folder when there is none), cold: its peak memory and the folder's growth.
struct MemoryRun {
  long peakKb = 0;
  uintmax_t growth = 0;
  double seconds = 0;
};

MemoryRun importAsProcess(const char* self, const fs::path& start, const fs::path& csv, std::vector<std::string> words) {
  const fs::path folder = makeFolder("import-bench-process");
  if (!start.empty()) fs::copy(start, folder);
  words.push_back("--csv");
  words.push_back(csv.string());
  const uintmax_t before = folderBytes(folder);
  makeCold(folder);
  makeCold(csv);
  const ProcessRun p = runProcess(self, folder, words);
  MemoryRun r{p.peakKb, folderBytes(folder) - before, p.seconds};
  fs::remove_all(folder);
  return r;
}

struct MemoryFigure {
  const char* what;
  long rows;
  Spread perRow, peakMb, seconds;
};

// The import of `csv` and of its heading alone, in turn: the bytes a row
// beyond the folder's growth.
MemoryFigure memoryOf(const char* self, const char* what, const fs::path& start, const std::string& csv, long rows,
                      const std::vector<std::string>& words, int rounds) {
  const fs::path csvFolder = makeFolder("import-bench-memory");
  const fs::path full = csvFolder / "rows.csv", heading = csvFolder / "heading.csv";
  writeText(full, csv);
  writeText(heading, csv.substr(0, csv.find("\r\n") + 2));
  std::vector<double> perRow, peakMb, secs;
  for (int r = 0; r < rounds; ++r) {
    const MemoryRun none = importAsProcess(self, start, heading, words);
    const MemoryRun all = importAsProcess(self, start, full, words);
    const double above = static_cast<double>(all.peakKb - none.peakKb) * 1024.0;
    perRow.push_back((above - static_cast<double>(all.growth)) / static_cast<double>(rows));
    peakMb.push_back(static_cast<double>(all.peakKb) / 1024.0);
    secs.push_back(all.seconds);
  }
  fs::remove_all(csvFolder);
  return {what, rows, spreadOf(perRow), spreadOf(peakMb), spreadOf(secs)};
}

constexpr double BytesARowGoal = 300;

bool printMemory(const std::vector<MemoryFigure>& figures, int rounds) {
  std::printf("\nmemory as a process, cold, median [range] of %d rounds: bytes a row above the import of the\n"
              "heading alone, less the growth of the folder's files (goal: at most %.0f)\n",
              rounds, BytesARowGoal);
  bool met = true;
  for (const MemoryFigure& f : figures) {
    const bool ok = f.perRow.median <= BytesARowGoal;
    met = met && ok;
    std::printf("%-26s %9ld rows %6.0f B/row [%.0f-%.0f]  peak %6.1f MB [%.1f-%.1f]  %6.2f s: %s\n", f.what, f.rows,
                f.perRow.median, f.perRow.low, f.perRow.high, f.peakMb.median, f.peakMb.low, f.peakMb.high,
                f.seconds.median, ok ? "met" : "NOT MET");
  }
  return met;
}

#ifdef KOSTRA_BENCH_SQLITE
double sqliteInsert(long rows) {
  const fs::path folder = makeFolder("import-bench-sqlite");
  sqlite3* db = nullptr;
  sqlite3_open((folder / "lines.db").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA synchronous=FULL; CREATE TABLE lines(estno TEXT, item TEXT, ord INTEGER, master TEXT, "
               "type TEXT, descr TEXT, unit TEXT, qty REAL, amt REAL); CREATE UNIQUE INDEX k ON lines(estno, item, "
               "ord); CREATE INDEX m ON lines(master); CREATE INDEX n ON lines(estno);",
               nullptr, nullptr, nullptr);
  const auto t0 = Steady::now();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO lines VALUES('00001', ?, ?, 'E1', 'E', 'TYPED LINE', 'SF', 12.5, 1234.75)", -1,
                     &s, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (long r = 0; r < rows; ++r) {
    const std::string item = std::to_string(r / OrdersAnItem + 1);
    sqlite3_bind_text(s, 1, item.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, static_cast<int>(r % OrdersAnItem + 1));
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double t = seconds(t0);
  sqlite3_finalize(s);
  sqlite3_close(db);
  fs::remove_all(folder);
  return t;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--launch") return launch(KOSTRA_PROGRAM, argc, argv);
  const long rows = argc > 1 ? std::atol(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const long masterItems = argc > 3 ? std::atol(argv[3]) : 100000;
  const int memoryRounds = argc > 4 ? std::atoi(argv[4]) : 3;
  if (rows < 1 || rows > 999L * OrdersAnItem || rounds < 1 || masterItems < 1 || masterItems > 100000 ||
      memoryRounds < 1) {
    std::fprintf(stderr,
                 "usage: import_bench [rows (1 to %ld) [rounds [master items (1 to 100000) [memory rounds]]]]\n",
                 999L * OrdersAnItem);
    return 2;
  }
  Start start;
  const fs::path csvFolder = makeFolder("import-bench-csv");
  const fs::path lines = csvFolder / "lines.csv", masters = csvFolder / "masters.csv";
  writeText(lines, estimateCsv(rows));
  writeText(masters, masterCsv(rows));

  std::vector<double> estimate, master, sqlite;
  for (int r = 0; r < rounds; ++r) {
    estimate.push_back(timedImport(start.folder, {"import", "estimate", "--estimate", "00001", "--csv", lines.c_str()}));
    master.push_back(timedImport(start.folder, {"import", "master", "--csv", masters.c_str()}));
#ifdef KOSTRA_BENCH_SQLITE
    sqlite.push_back(sqliteInsert(rows));
#endif
  }
  fs::remove_all(csvFolder);

  const double e = median(estimate), m = median(master);
  std::printf("\n%ld rows, median of %d rounds\n", rows, rounds);
  std::printf("%-34s %10.1f ms\n", "kostra import estimate", e * 1e3);
  std::printf("%-34s %10.1f ms\n", "kostra import master", m * 1e3);
  if (!sqlite.empty()) std::printf("%-34s %10.1f ms\n", "SQLite insert, one transaction", median(sqlite) * 1e3);
  std::printf("ratio estimate / master: %.2f\n", e / m);
  std::printf("goal: estimate import well under 2 s: %s\n", e < 2.0 ? "met" : "NOT MET");

  const MasterFigures large = largeMasterImports(masterItems, rounds);
  auto row = [](const char* what, const Spread& s) {
    std::printf("%-46s %8.1f ms [%.1f-%.1f]: %s\n", what, s.median * 1e3, s.low * 1e3, s.high * 1e3,
                s.median < 1.0 ? "met" : "NOT MET");
  };
  std::printf("\n%ld master items, median of %d rounds in turn (goal: under 1 s each)\n", masterItems, rounds);
  row("kostra import master, empty folder", large.empty);
  row("kostra import master --replace-existing, all", large.replace);

  const std::vector<std::string> importMaster = {"import", "master"};
  const std::vector<std::string> importLines = {"import", "estimate", "--estimate", "00001"};
  const std::vector<MemoryFigure> memory = {
      memoryOf(argv[0], "kostra import master", {}, masterCsv(100000), 100000, importMaster, memoryRounds),
      memoryOf(argv[0], "kostra import master", {}, masterCsv(300000), 300000, importMaster, memoryRounds),
      memoryOf(argv[0], "kostra import estimate", start.folder, estimateCsv(999L * 999, 999), 999L * 999, importLines,
               memoryRounds),
  };
  const bool memoryMet = printMemory(memory, memoryRounds);
  return e < 2.0 && large.empty.median < 1.0 && large.replace.median < 1.0 && memoryMet ? 0 : 1;
}
