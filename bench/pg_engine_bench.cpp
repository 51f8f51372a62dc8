// The PostgreSQL engine on the estimate item file: what one keystroke in a
// list costs (a page of 16 rows down, a page up, a read by key value, from a
// random place) in a file of 1,000 records and in one of 1,000,000. The
// reads go by key position, so the large file should cost at most about
// twice the small one.
//
// The server is a private one (as the tests start it), on a unix socket,
// with a cache that holds the large file: the figures are the reads' own,
// not the disk's; or the one KOSTRA_DATABASE names. The records are loaded
// with COPY into the engine's own tables, their key values made by the
// declaration (pg_load.h).
//
//   pg_engine_bench [large records] [keystrokes]
// (defaults 1000000 and 3000)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/engine/pg_engine.h"
#include "pg_load.h"

namespace {

using kostra::EstimateFile;
using kostra::bench::fillLine;
using kostra::bench::median;
using kostra::bench::pgFail;
using kostra::bench::seconds;
using kostra::bench::Steady;
using namespace kostra::engine;

// Line n of the file: 40 lines to an estimate.
void fillNth(EstimateFile& e, long n) {
  fillLine(e, kostra::bench::numbered("", n / 40, 5), kostra::bench::numbered("", n % 40 / 4 + 1, 4),
           static_cast<int>(n % 4 + 1), kostra::bench::numbered("M", n % 5000, 5), "M", "A line of an estimate",
           "EA", 2, 10);
}

void load(const std::string& conninfo, long records) {
  EstimateFile e;
  kostra::bench::PgCopy copy(conninfo, e);
  for (long n = 0; n < records; ++n) {
    fillNth(e, n);
    copy.add(e.record());
  }
  copy.finish();
}

struct Figures {
  double down = 0, up = 0, get = 0;  // microseconds, medians
};

// Keystrokes at random places among the first `places` records.
Figures measure(Table& t, long places, int keystrokes) {
  EstimateFile e;
  const kostra::Key& key = e.ESTKY;
  std::mt19937_64 rng(7);
  std::vector<double> down, up, get;
  long seen = 0;
  for (int i = 0; i < keystrokes; ++i) {
    fillNth(e, static_cast<long>(rng() % static_cast<uint64_t>(places)));
    const std::string v = key.valueOf(e.record());
    auto at = Steady::now();
    seen += static_cast<long>(t.following(0, Bound::after(v, 0), 16).size());
    down.push_back(seconds(at) * 1e6);
    at = Steady::now();
    seen += static_cast<long>(t.preceding(0, Bound::before(v, 0), 16).size());
    up.push_back(seconds(at) * 1e6);
    at = Steady::now();
    seen += t.readByKey(0, v) ? 1 : 0;
    get.push_back(seconds(at) * 1e6);
  }
  if (seen == 0) pgFail("no rows read");
  return {median(down), median(up), median(get)};
}

void report(const std::vector<std::pair<long, Figures>>& rows) {
  std::printf("\n%12s %14s %14s %14s   (median microseconds per keystroke)\n", "records", "page down", "page up",
              "read by key");
  for (auto& [n, f] : rows) std::printf("%12ld %14.1f %14.1f %14.1f\n", n, f.down, f.up, f.get);
  const Figures& s = rows[0].second;
  const Figures& l = rows[1].second;
  std::printf("%12s %14.2f %14.2f %14.2f   (large / small; goal at most 2)\n", "ratio", l.down / s.down, l.up / s.up,
              l.get / s.get);
}

int run(int argc, char** argv) {
  const long large = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int keystrokes = argc > 2 ? std::atoi(argv[2]) : 3000;
  kostra::bench::BenchDatabases server({"shared_buffers=1GB"});

  std::vector<std::pair<long, Figures>> rows;
  EstimateFile declaration;
  std::vector<std::unique_ptr<StorageEngine>> engines;
  std::vector<Table*> tables;
  for (long records : {1000L, large}) {
    const std::string conninfo = server.fresh();
    engines.push_back(connectPostgres(conninfo));
    Table& t = engines.back()->create(declaration);
    tables.push_back(&t);
    auto at = Steady::now();
    load(conninfo, records);
    std::printf("loaded %ld records in %.1f s\n", records, seconds(at));
    // A first pass over the same places prepares the statements and warms
    // the session; the second is measured.
    measure(t, records, keystrokes);
    rows.push_back({records, measure(t, records, keystrokes)});
  }
  report(rows);
  // The large file again, at places among 1,000 neighbouring records: the
  // part of the cost that comes with the places spread over a large file.
  Figures near = measure(*tables.back(), 1000, keystrokes);
  std::printf("%12s %14.1f %14.1f %14.1f   (the large file, places among 1,000 records)\n", "", near.down, near.up,
              near.get);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pg_engine_bench: %s\n", e.what());
    return 1;
  }
}
