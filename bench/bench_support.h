#pragma once
// What the benchmarks share: timing and medians, a scratch folder, numbered
// keys, estimate lines put into the item file, a run of the program on the
// platform doubles with its five files open, a keyboard that notes when each
// key is asked for, and an SQLite database in memory for the yardsticks.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/kostra.h"
#include "data/records.h"
#include "platform/doubles.h"

#ifdef KOSTRA_BENCH_SQLITE
#include <sqlite3.h>
#endif

namespace kostra::bench {

using Steady = std::chrono::steady_clock;

inline double seconds(Steady::time_point from) { return std::chrono::duration<double>(Steady::now() - from).count(); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median of each operation's times.
inline std::vector<double> medians(const std::vector<std::vector<double>>& times) {
  std::vector<double> out;
  for (const auto& t : times) out.push_back(median(t));
  return out;
}

// A new folder under the temporary one, "kostra-<name>-XXXXXX".
inline std::filesystem::path makeFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("kostra-" + name + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

// `n` after `prefix`, zero-padded to `width` digits.
inline std::string numbered(const char* prefix, long n, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%0*ld", prefix, width, n);
  return b;
}

// Stops the benchmark when the last file operation failed.
inline void mustBeOk(const DataFiles& files, const std::string& what) {
  if (files.errors.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what.c_str(), files.errors.text.c_str());
  std::exit(1);
}

// An estimate item record in the file's buffer, ready to add.
inline void fillLine(EstimateFile& e, std::string_view estno, std::string_view item, int ord, std::string_view master,
                     std::string_view type, std::string_view descr, std::string_view unit, double qty, double amt) {
  e.clear();
  e.ESTNO = estno;
  e.ESTITM = item;
  e.ESTORD = ord;
  e.ESTMAST = master;
  e.ESTYPE = type;
  e.ESTDESCR = descr;
  e.ESTUNIT = unit;
  e.ESTQTY = qty;
  e.ESTAMT = amt;
}

// Plays one session and notes when each key is asked for: the time between
// two reads is what the program spent on the key before.
class TimingKeyboard : public Keyboard {
 public:
  void start(std::vector<KeyCode> keys) {
    keys_ = std::move(keys);
    next_ = 0;
    stamps_.clear();
    stamps_.push_back(Steady::now());
  }
  KeyCode read() override {
    stamps_.push_back(Steady::now());
    if (next_ >= keys_.size()) throw KeyScriptExhausted();
    return keys_[next_++];
  }
  std::optional<KeyCode> peek() override {
    if (next_ >= keys_.size()) return std::nullopt;
    return keys_[next_];
  }
  // Seconds between read n and read n + 1 (0: from the start to the first read).
  double interval(size_t n) const { return std::chrono::duration<double>(stamps_[n + 1] - stamps_[n]).count(); }
  // Keys not read yet.
  size_t left() const { return keys_.size() - next_; }

 private:
  std::vector<KeyCode> keys_;
  size_t next_ = 0;
  std::vector<Steady::time_point> stamps_;
};

// The program on the platform doubles in a scratch folder, its five files
// open (created where missing); the folder goes when the run does.
template <class Keys, class Paper>
struct RunOnDoubles {
  std::filesystem::path folder;
  ScreenBuffer screen;
  Keys keyboard;
  CountingSpeaker speaker;
  FixedClock clock;
  Paper printer;
  Platform platform{screen, keyboard, speaker, clock, printer};
  std::unique_ptr<Kostra> k;

  explicit RunOnDoubles(const std::string& name) : folder(makeFolder(name)) {
    k = std::make_unique<Kostra>(platform, folder);
    for (DataFile* f : k->inOpeningOrder()) {
      f->open();
      if (k->errors.code == err::FileNotFound) f->create();
      mustBeOk(*k, f->fileName());
    }
  }
  ~RunOnDoubles() {
    k.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  RunOnDoubles(const RunOnDoubles&) = delete;
};

// The median times of each operation on the large file and the small one, a
// row each, with their ratio; returns the largest ratio.
inline double printRatios(const std::vector<std::string>& operations, const std::vector<double>& large,
                          const std::vector<double>& small, int width) {
  std::printf("%-*s %12s %12s %8s\n", width, "operation", "large", "small", "ratio");
  double worst = 0;
  for (size_t i = 0; i < operations.size(); ++i) {
    const double ratio = large[i] / small[i];
    worst = std::max(worst, ratio);
    std::printf("%-*s %12.1f %12.1f %8.2f\n", width, operations[i].c_str(), large[i] * 1e6, small[i] * 1e6, ratio);
  }
  return worst;
}

#ifdef KOSTRA_BENCH_SQLITE
// An SQLite database in memory.
struct SqliteDb {
  sqlite3* db = nullptr;
  SqliteDb() { sqlite3_open(":memory:", &db); }
  ~SqliteDb() { sqlite3_close(db); }
  SqliteDb(const SqliteDb&) = delete;
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }
};
#endif

}  // namespace kostra::bench
