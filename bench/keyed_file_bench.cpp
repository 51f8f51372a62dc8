// The keyed-file layer against SQLite on the estimate item file:
//   (a) adding the records in random key order with their three keys,
//   (b) reading all of them in the order of each key,
//   (c) reads by key value,
//   (d) building the three keys from the records, as the layer does it (a
//       thread a key) and on one processor, beside SQLite's CREATE INDEX on
//       its one thread.
// SQLite gets its best settings for this work: one table, one index per key
// (NOCASE for the strings), no journal, no syncs, a cache that holds the whole
// database, temporary storage in memory, one transaction for the additions,
// no mutex on its calls. Our side runs in bulk mode with a cache as large.
// Neither side waits for the disk. Each side runs in a process of its own, so
// that its peak memory is its own.
//
// Beside each ratio, the physical floor of the work: what copying the bytes
// that must move (at this machine's memory copy speed) and visiting the key
// blocks that must be visited (at this machine's cost of one visit to a
// 512-byte block in memory, a random one among many, searched for a key)
// take at the least. Both speeds are measured here first.
//
//   keyed_file_bench [records] [reads] [folder] [rounds]
// (defaults 1000000, 100000, the temporary folder and 3); ours runs with the
// history kept and with it off, so that the two costs are seen apart.
#include <sched.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/records.h"

namespace {

using kostra::EstimateFile;
using kostra::bench::fillLine;
using kostra::bench::seconds;

struct Item {
  char no[6], item[5], master[7], type[2], descr[21], unit[5];
  int16_t order;
  double qty, amt;
};

// Distinct (estimate, item, order) triples in random order, masters at random.
std::vector<Item> makeItems(size_t n) {
  std::mt19937_64 rng(42);
  std::vector<Item> items;
  items.reserve(n);
  const size_t perEstimate = 500;  // 50 items of 10 lines
  for (size_t i = 0; i < n; ++i) {
    Item it{};
    size_t est = i / perEstimate, rest = i % perEstimate;
    std::snprintf(it.no, sizeof it.no, "%c%04zu", est % 2 ? 'e' : 'E', est % 10000);
    std::snprintf(it.item, sizeof it.item, "%-4zu", rest / 10 + 1);
    it.order = static_cast<int16_t>(rest % 10 + 1);
    std::snprintf(it.master, sizeof it.master, "M%05u", static_cast<unsigned>(rng() % 5000));
    it.type[0] = "BELMOS"[rng() % 6];
    std::snprintf(it.descr, sizeof it.descr, "Line %07u of est", static_cast<unsigned>(i % 10000000));
    std::snprintf(it.unit, sizeof it.unit, "EA");
    it.qty = static_cast<double>(rng() % 1000) / 4;
    it.amt = static_cast<double>(rng() % 100000) / 100;
    items.push_back(it);
  }
  std::shuffle(items.begin(), items.end(), rng);
  return items;
}

double peakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Figures {
  double add = 0, scan = 0, get = 0, rebuild = 0, rebuildOneCpu = 0, peakMB = 0;
  long checks = 0;  // records seen, so that neither side skips work
  int recordLength = 0, keyLength[3] = {};  // ours: what the floors count
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

// ---- ours

Figures runOurs(const std::vector<Item>& items, const std::vector<size_t>& probes,
                const std::filesystem::path& folder, bool history) {
  Figures f;
  kostra::DataFiles files(folder);
  files.history.setEnabled(history);
  EstimateFile& e = files.EST;
  e.create();
  if (!files.errors.ok()) fail("create: " + files.errors.text);
  e.setBulk(true);
  for (kostra::Key* k : e.keys()) e.cache(*k, 0.5);
  f.recordLength = e.recordLength();
  for (size_t k = 0; k < 3 && k < e.keys().size(); ++k) f.keyLength[k] = e.keys()[k]->length();

  auto t = std::chrono::steady_clock::now();
  for (const Item& it : items) {
    fillLine(e, it.no, it.item, it.order, it.master, it.type, it.descr, it.unit, it.qty, it.amt);
    e.add();
    if (!files.errors.ok()) fail("add: " + files.errors.text);
  }
  e.flush(false);
  f.add = seconds(t);

  t = std::chrono::steady_clock::now();
  for (kostra::Key* k : e.keys()) {
    e.set(*k);
    while (!e.eof()) {
      e.next();
      f.checks += e.ESTORD.get();
    }
  }
  f.scan = seconds(t);

  t = std::chrono::steady_clock::now();
  for (size_t i : probes) {
    e.ESTNO = items[i].no;
    e.ESTITM = items[i].item;
    e.ESTORD = items[i].order;
    e.get(e.ESTKY);
    if (!files.errors.ok()) fail("get: " + files.errors.text);
    f.checks += e.ESTORD.get();
  }
  f.get = seconds(t);

  t = std::chrono::steady_clock::now();
  e.rebuildKeys();
  if (!files.errors.ok()) fail("rebuild: " + files.errors.text);
  f.rebuild = seconds(t);

  // The same on one processor: the sorting threads take turns on it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) fail("sched_setaffinity");
  t = std::chrono::steady_clock::now();
  e.rebuildKeys();
  if (!files.errors.ok()) fail("rebuild on one processor: " + files.errors.text);
  f.rebuildOneCpu = seconds(t);
  f.peakMB = peakMegabytes();
  return f;
}

// ---- SQLite

void exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) fail(std::string(sql) + ": " + (msg ? msg : ""));
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) fail(std::string(sql) + ": " + sqlite3_errmsg(db));
  return s;
}

void text(sqlite3_stmt* s, int col, const char* t) {
  std::string_view v = kostra::trimRight(t);
  sqlite3_bind_text(s, col, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}

// Every column of a row, as our side fills its whole record buffer; the
// order number goes into the check sum.
volatile size_t sink = 0;
long readRow(sqlite3_stmt* s) {
  size_t bytes = 0;
  for (int c : {0, 1, 3, 4, 5, 6}) bytes += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
  double v = sqlite3_column_double(s, 7) + sqlite3_column_double(s, 8);
  sink = sink + bytes + static_cast<size_t>(v > 0);
  return sqlite3_column_int(s, 2);
}

const char* const kIndexes[] = {
    "CREATE UNIQUE INDEX estky ON est(estno COLLATE NOCASE, estitm COLLATE NOCASE, estord)",
    "CREATE INDEX estmasky ON est(estmast COLLATE NOCASE)",
    "CREATE INDEX estbyno ON est(estno COLLATE NOCASE)",
};
const char* const kScans[] = {
    "SELECT * FROM est ORDER BY estno COLLATE NOCASE, estitm COLLATE NOCASE, estord",
    "SELECT * FROM est ORDER BY estmast COLLATE NOCASE, rowid",
    "SELECT * FROM est ORDER BY estno COLLATE NOCASE, rowid",
};

void expectIndexUsed(sqlite3* db, const char* sql) {
  std::string plan;
  sqlite3_stmt* s = prepare(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
  while (sqlite3_step(s) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3)) + std::string(";");
  sqlite3_finalize(s);
  if (plan.find("TEMP B-TREE") != std::string::npos || plan.find("USING INDEX") == std::string::npos)
    std::fprintf(stderr, "warning: SQLite does not scan an index for %s: %s\n", sql, plan.c_str());
}

Figures runSqlite(const std::vector<Item>& items, const std::vector<size_t>& probes,
                  const std::filesystem::path& folder) {
  Figures f;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((folder / "estimate.db").c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    fail("sqlite3_open_v2");
  exec(db, "PRAGMA journal_mode=OFF");
  exec(db, "PRAGMA synchronous=OFF");
  exec(db, "PRAGMA cache_size=-8000000");  // KiB: more than the database
  exec(db, "PRAGMA temp_store=MEMORY");
  exec(db, "PRAGMA locking_mode=EXCLUSIVE");
  exec(db, "PRAGMA threads=0");  // CREATE INDEX sorts on the calling thread
  exec(db,
       "CREATE TABLE est(estno TEXT, estitm TEXT, estord INTEGER, estmast TEXT, estype TEXT, estdescr TEXT, "
       "estunit TEXT, estqty REAL, estamt REAL)");
  for (const char* sql : kIndexes) exec(db, sql);

  auto t = std::chrono::steady_clock::now();
  exec(db, "BEGIN");
  sqlite3_stmt* ins = prepare(db, "INSERT INTO est VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (const Item& it : items) {
    text(ins, 1, it.no);
    text(ins, 2, it.item);
    sqlite3_bind_int(ins, 3, it.order);
    text(ins, 4, it.master);
    text(ins, 5, it.type);
    text(ins, 6, it.descr);
    text(ins, 7, it.unit);
    sqlite3_bind_double(ins, 8, it.qty);
    sqlite3_bind_double(ins, 9, it.amt);
    if (sqlite3_step(ins) != SQLITE_DONE) fail(std::string("insert: ") + sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  exec(db, "COMMIT");
  f.add = seconds(t);

  for (const char* sql : kScans) expectIndexUsed(db, sql);
  t = std::chrono::steady_clock::now();
  for (const char* sql : kScans) {
    sqlite3_stmt* s = prepare(db, sql);
    while (sqlite3_step(s) == SQLITE_ROW) f.checks += readRow(s);
    sqlite3_finalize(s);
  }
  f.scan = seconds(t);

  const char* byKey = "SELECT * FROM est WHERE estno = ?1 COLLATE NOCASE AND estitm = ?2 COLLATE NOCASE AND estord = ?3";
  expectIndexUsed(db, byKey);
  t = std::chrono::steady_clock::now();
  sqlite3_stmt* get = prepare(db, byKey);
  for (size_t i : probes) {
    text(get, 1, items[i].no);
    text(get, 2, items[i].item);
    sqlite3_bind_int(get, 3, items[i].order);
    if (sqlite3_step(get) != SQLITE_ROW) fail("get: not found");
    f.checks += readRow(get);
    sqlite3_reset(get);
  }
  sqlite3_finalize(get);
  f.get = seconds(t);

  exec(db, "DROP INDEX estky");
  exec(db, "DROP INDEX estmasky");
  exec(db, "DROP INDEX estbyno");
  t = std::chrono::steady_clock::now();
  for (const char* sql : kIndexes) exec(db, sql);
  f.rebuild = seconds(t);
  sqlite3_close(db);
  f.peakMB = peakMegabytes();
  return f;
}

// ---- the machine's floor

// Bytes a second that memcpy moves between two buffers far larger than the
// processor's caches (the best of three).
double copyBytesPerSecond() {
  const size_t size = size_t{256} << 20;
  std::vector<char> from(size, 1), to(size, 0);
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), size);
    best = std::min(best, seconds(t));
  }
  sink = sink + static_cast<size_t>(to[size / 2]);
  return static_cast<double>(size) / best;
}

constexpr size_t BlockSize = 512, KeyBytes = 11, EntryBytes = KeyBytes + 4, PerBlock = 499 / EntryBytes;

// Seconds of one visit to a key block: a random one of `blocks` 512-byte
// blocks (as many as the three key files hold) with sorted entries as the
// estimate key's (a record number and an 11-byte value, 33 a block), searched
// for one of its values.
double blockVisitSeconds(size_t blocks) {
  std::vector<uint8_t> area(blocks * BlockSize);
  for (size_t b = 0; b < blocks; ++b)
    for (size_t i = 0; i < PerBlock; ++i)
      std::snprintf(reinterpret_cast<char*>(&area[b * BlockSize + i * EntryBytes + 4]), KeyBytes + 1, "%05zu%06zu",
                    b % 100000, i);
  std::mt19937_64 rng(3);
  const size_t visits = 2000000;
  struct Probe {
    uint32_t block, entry;
    char value[KeyBytes + 1];
  };
  std::vector<Probe> probes(visits);
  for (Probe& p : probes) {
    p.block = static_cast<uint32_t>(rng() % blocks);
    p.entry = static_cast<uint32_t>(rng() % PerBlock);
    std::snprintf(p.value, sizeof p.value, "%05u%06u", p.block % 100000, p.entry);
  }
  auto t = std::chrono::steady_clock::now();
  size_t found = 0;
  for (const Probe& p : probes) {
    const uint8_t* block = &area[p.block * BlockSize];
    size_t lo = 0, hi = PerBlock;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (std::memcmp(block + mid * EntryBytes + 4, p.value, KeyBytes) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    found += lo == p.entry;
  }
  const double each = seconds(t) / static_cast<double>(visits);
  if (found != visits) fail("the block visit measure lost its way");
  return each;
}

// Seconds to copy a record of `length` bytes from a random place among
// `count` records (a record read in key order lands anywhere in the file).
double recordFetchSeconds(size_t length, size_t count) {
  std::vector<uint8_t> area(length * count, 7);
  std::mt19937_64 rng(5);
  const size_t fetches = 2000000;
  std::vector<uint32_t> at(fetches);
  for (uint32_t& a : at) a = static_cast<uint32_t>(rng() % count);
  uint8_t record[256];
  size_t sum = 0;
  auto t = std::chrono::steady_clock::now();
  for (uint32_t a : at) {
    std::memcpy(record, &area[a * length], length);
    sum += record[length / 2];
  }
  const double each = seconds(t) / static_cast<double>(fetches);
  sink = sink + sum;
  return each;
}

// The least each operation can take: the blocks it must visit and the bytes
// it must move, at the speeds measured.
struct Floors {
  double add = 0, scan = 0, get = 0, rebuild = 0;
};

Floors floorsFor(const Figures& ours, size_t n, size_t reads, double bytesPerSecond, double visit, double fetch) {
  Floors f;
  const double records = static_cast<double>(n);
  double entryBytes = 0, leafVisitsInOrder = 0;
  for (int L : ours.keyLength) {
    entryBytes += L + 4;
    leafVisitsInOrder += records / std::floor(499.0 / (L + 4));
  }
  // An addition finds the leaf of each key (a random one) and writes the
  // record and the entries.
  f.add = records * 3 * visit + records * (ours.recordLength + entryBytes) / bytesPerSecond;
  // Reading in key order walks each key's leaves and fetches every record.
  f.scan = leafVisitsInOrder * visit + 3 * records * fetch;
  // A read by key visits the leaf that holds the value and fetches the record.
  f.get = static_cast<double>(reads) * (visit + fetch);
  // A rebuild reads every record and moves each key's entries at least once
  // into order and once into its file.
  f.rebuild = (records * ours.recordLength + 2 * records * entryBytes) / bytesPerSecond;
  return f;
}

// Runs one side in a child process and brings its figures back.
template <typename Run>
Figures inChild(Run run) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures f = run();
    if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  ssize_t got = read(fds[0], &f, sizeof f);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof f) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a side failed");
  return f;
}

// Each figure's median over the rounds.
Figures medianFigures(const std::vector<Figures>& rounds) {
  if (rounds.empty()) return {};
  Figures m = rounds.front();
  for (double Figures::*field : {&Figures::add, &Figures::scan, &Figures::get, &Figures::rebuild,
                                 &Figures::rebuildOneCpu, &Figures::peakMB}) {
    std::vector<double> v;
    for (const Figures& f : rounds) v.push_back(f.*field);
    m.*field = kostra::bench::median(v);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  size_t reads = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  std::filesystem::path base = argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path();
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  std::filesystem::path folder = base / ("kostra-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "ours");
  std::filesystem::create_directories(folder / "sqlite");

  std::vector<Item> items = makeItems(n);
  std::mt19937_64 rng(7);
  std::vector<size_t> probes(reads);
  for (size_t& p : probes) p = rng() % n;

  // KOSTRA_BENCH_SIDE=ours or =sqlite runs one side only (for a profiler);
  // =ours-history and =ours-plain only ours with the history kept or off.
  // The sides take turns, round after round: ours with the history kept,
  // ours without it, SQLite.
  const char* side = std::getenv("KOSTRA_BENCH_SIDE");
  std::string only = side ? side : "";
  std::vector<Figures> oursRounds, plainRounds, liteRounds;
  for (int r = 0; r < rounds; ++r) {
    std::filesystem::remove_all(folder / "ours");
    std::filesystem::create_directories(folder / "ours");
    if (only == "" || only == "ours" || only == "ours-history")
      oursRounds.push_back(inChild([&] { return runOurs(items, probes, folder / "ours", true); }));
    std::filesystem::remove_all(folder / "ours");
    std::filesystem::create_directories(folder / "ours");
    if (only == "" || only == "ours" || only == "ours-plain")
      plainRounds.push_back(inChild([&] { return runOurs(items, probes, folder / "ours", false); }));
    std::filesystem::remove_all(folder / "sqlite");
    std::filesystem::create_directories(folder / "sqlite");
    if (only == "" || only == "sqlite")
      liteRounds.push_back(inChild([&] { return runSqlite(items, probes, folder / "sqlite"); }));
  }
  std::filesystem::remove_all(folder);
  const Figures ours = medianFigures(oursRounds), plain = medianFigures(plainRounds), lite = medianFigures(liteRounds);

  size_t keyBlocks = 0;
  for (int L : ours.keyLength) keyBlocks += n / (499 / static_cast<size_t>(L + 4)) + 1;
  const double bandwidth = copyBytesPerSecond(), visit = blockVisitSeconds(std::max<size_t>(keyBlocks, 1024));
  const double fetch = ours.recordLength > 0 ? recordFetchSeconds(static_cast<size_t>(ours.recordLength), n) : 0;
  const Floors floor = floorsFor(ours, n, reads, bandwidth, visit, fetch);

  std::printf("%zu estimate items, %zu reads by key, SQLite %s\n", n, reads, sqlite3_libversion());
  std::printf("this machine: memory copies at %.1f GB/s, a visit to one of %zu key blocks %.0f ns, a record fetch %.0f ns\n",
              bandwidth / 1e9, keyBlocks, visit * 1e9, fetch * 1e9);
  std::printf("%-40s %9s %9s %6s %7s %9s %8s %6s\n", "", "ours s", "SQLite s", "ratio", "goal", "floor s", "/floor",
              "goal");
  auto row = [](const char* name, double a, double b, double goal, double floorSeconds) {
    std::printf("%-40s %9.3f %9.3f %6.3f %7s %9.3f %8.1f %6s\n", name, a, b, a / b,
                ("<=" + std::to_string(goal).substr(0, 4)).c_str(), floorSeconds, a / floorSeconds, "<=2");
  };
  row("(a) add in random key order, three keys", ours.add, lite.add, 0.25, floor.add);
  row("    the same with the history off", plain.add, lite.add, 0.25, floor.add);
  auto range = [](const char* name, const std::vector<Figures>& v) {
    std::vector<double> adds;
    for (const Figures& f : v) adds.push_back(f.add);
    const kostra::bench::Spread s = kostra::bench::spreadOf(adds);
    std::printf("    add, %-22s median %.3f s [%.3f-%.3f] over %zu rounds\n", name, s.median, s.low, s.high, v.size());
  };
  range("ours:", oursRounds);
  range("ours, history off:", plainRounds);
  range("SQLite:", liteRounds);
  row("(b) read all in the order of each key", ours.scan, lite.scan, 0.1, floor.scan);
  row("(c) reads by key value", ours.get, lite.get, 0.1, floor.get);
  row("(d) rebuild the three keys, one processor", ours.rebuildOneCpu, lite.rebuild, 0.05, floor.rebuild);
  std::printf("%-40s %9.3f %9s %6.3f   (a thread a key)\n", "    the same as the layer runs it", ours.rebuild, "",
              ours.rebuild / lite.rebuild);
  // The reads and the rebuild: each side's spread over the rounds, and the goals.
  auto spread = [](const char* name, double Figures::*field, const std::vector<Figures>& a,
                   const std::vector<Figures>& b) {
    auto of = [field](const std::vector<Figures>& v) {
      std::vector<double> x;
      for (const Figures& f : v) x.push_back(f.*field);
      return kostra::bench::spreadOf(x);
    };
    const kostra::bench::Spread s = of(a), t = of(b);
    std::printf("    %-24s ours median %.3f s [%.3f-%.3f], SQLite %.3f s [%.3f-%.3f]\n", name, s.median, s.low, s.high,
                t.median, t.low, t.high);
  };
  spread("(b) in key order:", &Figures::scan, oursRounds, liteRounds);
  spread("(c) by key:", &Figures::get, oursRounds, liteRounds);
  std::vector<Figures> liteRebuild = liteRounds;
  for (Figures& f : liteRebuild) f.rebuildOneCpu = f.rebuild;  // SQLite's rebuild is on one thread
  spread("(d) rebuild, one processor:", &Figures::rebuildOneCpu, oursRounds, liteRebuild);
  auto goal = [](const char* name, double a, double b, double most) {
    std::printf("goal %s at most %.2f of SQLite: %s\n", name, most, a <= most * b ? "met" : "NOT met");
  };
  goal("(b)", ours.scan, lite.scan, 0.10);
  goal("(c)", ours.get, lite.get, 0.10);
  goal("(d)", ours.rebuildOneCpu, lite.rebuild, 0.05);
  std::printf("peak memory: ours %.0f MB (history off %.0f MB), SQLite %.0f MB\n", ours.peakMB, plain.peakMB, lite.peakMB);
  std::printf("goal (a) at most 0.25 of SQLite: %s\n", ours.add <= 0.25 * lite.add ? "met" : "NOT met");
  if (ours.checks != lite.checks) std::printf("warning: the sides read different data (%ld, %ld)\n", ours.checks, lite.checks);
  return 0;
}
