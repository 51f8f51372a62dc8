// Long random sequences of engine operations through two sessions on one
// database, checked step by step against a plain in-memory model of the
// records, their versions and every key's order; at the end the tables are
// read again with plain SQL and compared with the model.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "data/records.h"
#include "pg_fixture.h"
#include "support/model_key.h"

namespace kostra {
namespace {

using engine::Bound;
using engine::Row;
using engine::StorageEngine;
using engine::Table;
using engine::WriteStatus;
using Rec = std::vector<uint8_t>;
using Entry = std::pair<std::string, uint32_t>;

// Plays random operations against the engine and its own records side by side. Each operation
// picks one of the two sessions, works out from live_, orders_ and stale_ what the engine must
// answer, and takes a write into the model only after the engine said Ok. store and unstore are
// the two places that change live_ and orders_, and they keep them in step. The record numbers and
// versions come from the engine; the order, the collisions and the refusals come from the model
// alone.
class EngineModel {
 public:
  EngineModel(const DataFile& decl, Table& a, Table& b, uint32_t seed)
      : decl_(decl), sessions_{&a, &b}, rng_(seed), orders_(decl.keys().size()) {
    for (const Key* k : decl.keys())
      for (const Field* c : k->components()) keyField_.insert(c);
  }

  // Stops at the first fatal failure, since from then on the model and the table may differ and
  // later messages would mislead.
  void run(int steps) {
    for (step_ = 0; step_ < steps && !::testing::Test::HasFatalFailure(); ++step_) {
      // The first half mostly adds and the second half deletes more than it adds, so both a
      // filling and a shrinking table are covered.
      const bool growing = step_ < steps / 2;
      int pick = roll(100);
      // Each subtraction takes one operation's share out of 100, and the first to go below zero
      // wins. While growing, a pick of 33 gives 33 - 30 = 3, then 3 - 5 = -2: a remove. What is
      // left goes to walk: 25 in the first half, 34 in the second.
      if ((pick -= growing ? 30 : 12) < 0) add();
      else if ((pick -= growing ? 5 : 14) < 0) remove();
      else if ((pick -= 14) < 0) change();
      else if ((pick -= 6) < 0) staleWrite();
      else if ((pick -= 8) < 0) readByKey();
      else if ((pick -= 6) < 0) read();
      else if ((pick -= 6) < 0) taken();
      else walk();
      if (step_ % 500 == 0) checkAll();
    }
    checkAll();
  }

  const std::map<uint32_t, Row>& live() const { return live_; }

 private:
  // A number from 0 to n - 1. n must be at least 1, so callers that choose from a collection first
  // make sure that it is not empty.
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Drawn anew at each call, so what one session wrote is often read or changed through the other.
  Table& session() { return *sessions_[static_cast<size_t>(roll(2))]; }
  std::string where() const { return decl_.fileName() + " step " + std::to_string(step_) + " " + op_; }
  // The key value, built independently of the layer: the engine is asked
  // with it, and its order is what the table's key columns must give.
  std::string keyOf(size_t k, const Rec& r) const { return testing::modelKeyValue(*decl_.keys()[k], r.data()); }

  // Key fields draw from small sets so that values collide; the bytes span
  // letters of either case, CP437 letters, control bytes and 0xFF.
  Rec randomRecord(const Rec* from = nullptr, bool keysOnly = false) {
    // Bytes that no field covers keep what the base record has: spaces in a new one, the old bytes
    // in a changed one. With keysOnly the other fields keep theirs too.
    Rec r = from ? *from : Rec(static_cast<size_t>(decl_.recordLength()), ' ');
    for (const Field* fd : decl_.fields()) {
      const bool isKey = keyField_.count(fd) > 0;
      if (keysOnly && !isKey) continue;
      uint8_t* p = r.data() + fd->offset();
      switch (fd->type()) {
        case FieldType::String: {
          std::string s;
          if (isKey) {
            static const char* pool[] = {"a", "A", "b1", "B1", "10", "9", "\x82", "\x90", "\x01", "\xff", ""};
            s = pool[roll(11)];
            if (fd->length() > 2 && roll(3) == 0) s += std::to_string(roll(50));
          } else {
            for (int i = roll(fd->length() + 1); i > 0; --i) s += static_cast<char>(roll(256));
          }
          // Pads with spaces and also cuts: "b1" in a field of one byte becomes "b", and the empty
          // pool entry a field of spaces.
          s.resize(static_cast<size_t>(fd->length()), ' ');
          std::memcpy(p, s.data(), s.size());
          break;
        }
        case FieldType::Real: {
          // Eighths from -100 to 149.875 are exact in binary, so no rounding enters the comparison
          // of bytes.
          double v = roll(2000) / 8.0 - 100;
          std::memcpy(p, &v, 8);
          break;
        }
        case FieldType::Short: {
          // Small values, -3 to 4, make collisions and cross zero; about one in eight is replaced
          // by an end of the 16-bit range, where a wrong treatment of the sign would show in the
          // order.
          int16_t v = static_cast<int16_t>(roll(8) - 3);
          if (roll(8) == 0) v = static_cast<int16_t>(roll(2) ? 32767 : -32768);
          std::memcpy(p, &v, 2);
          break;
        }
      }
    }
    return r;
  }

  // Mostly a stored record, so that lookups hit, and otherwise a random one, which may miss.
  Rec someRecord() { return live_.empty() || roll(3) == 0 ? randomRecord() : live_.at(anyLive()).record; }

  // live_ must not be empty.
  uint32_t anyLive() {
    auto it = live_.begin();
    std::advance(it, roll(static_cast<int>(live_.size())));
    return it->first;
  }

  // Tells whether a unique key of r is already held by a record other than except. Adding passes
  // 0, which excludes none, as the numbers given start above 0.
  bool collides(const Rec& r, uint32_t except) const {
    for (size_t k = 0; k < orders_.size(); ++k) {
      if (!decl_.keys()[k]->unique()) continue;
      const std::string v = keyOf(k, r);
      // Number 0 sorts before every stored entry of the same value, so this begins at the first of
      // them. With {A,3} and {A,7} and except 3, the second entry is the collision.
      for (auto it = orders_[k].lower_bound({v, 0}); it != orders_[k].end() && it->first == v; ++it)
        if (it->second != except) return true;
    }
    return false;
  }

  // A record already stored must go through unstore first, or its old key entries would stay in
  // orders_.
  void store(const Row& row) {
    live_[row.recno] = row;
    for (size_t k = 0; k < orders_.size(); ++k) orders_[k].insert({keyOf(k, row.record), row.recno});
  }
  // The old record gives the key entries to erase and the version to remember, so live_ loses it
  // last.
  void unstore(uint32_t n) {
    for (size_t k = 0; k < orders_.size(); ++k) orders_[k].erase({keyOf(k, live_.at(n).record), n});
    stale_.push_back({n, live_.at(n).version});
    live_.erase(n);
  }

  void expectRow(const std::optional<Row>& got, uint32_t n) {
    ASSERT_TRUE(got) << where() << ": record " << n;
    EXPECT_EQ(got->recno, n) << where();
    EXPECT_EQ(got->version, live_.at(n).version) << where();
    EXPECT_EQ(got->record, live_.at(n).record) << where();
  }

  // ---- operations

  void add() {
    op_ = "add";
    Rec r = randomRecord();
    auto w = session().add(r.data());
    // Asked after the engine's write but before store, so the new record cannot collide with
    // itself.
    if (collides(r, 0)) {
      EXPECT_EQ(w.status, WriteStatus::DuplicateKey) << where();
      return;
    }
    ASSERT_EQ(w.status, WriteStatus::Ok) << where();
    EXPECT_GT(w.recno, highest_) << where() << ": numbers are never given twice";
    highest_ = std::max(highest_, w.recno);
    store({w.recno, w.version, r});
  }

  void change() {
    op_ = "change";
    if (live_.empty()) return;
    const uint32_t n = anyLive();
    const Row before = live_.at(n);
    Rec r = randomRecord(&before.record, roll(3) == 0);
    auto w = session().change(n, before.version, r.data());
    // The record's own entries do not count: keeping its unique key value is no duplicate.
    if (collides(r, n)) {
      EXPECT_EQ(w.status, WriteStatus::DuplicateKey) << where();
      return;
    }
    ASSERT_EQ(w.status, WriteStatus::Ok) << where();
    // Holds even when the random record came out the same as before: a saved change gives a new
    // version.
    EXPECT_NE(w.version, before.version) << where();
    unstore(n);
    store({n, w.version, r});
  }

  void remove() {
    op_ = "remove";
    if (live_.empty()) return;
    const uint32_t n = anyLive();
    auto w = session().remove(n, live_.at(n).version);
    ASSERT_EQ(w.status, WriteStatus::Ok) << where();
    unstore(n);
  }

  // A write from a version read earlier, since changed or deleted: refused,
  // nothing written.
  void staleWrite() {
    op_ = "staleWrite";
    if (stale_.empty()) return;
    auto [n, version] = stale_[static_cast<size_t>(roll(static_cast<int>(stale_.size())))];
    const bool gone = live_.count(n) == 0;
    // With the version the record has now, the write would be a valid one.
    if (!gone && live_.at(n).version == version) return;
    const WriteStatus expected = gone ? WriteStatus::DeletedByAnother : WriteStatus::ChangedByAnother;
    if (roll(2)) {
      // The random record may also collide on a unique key; the refusal for the version must come
      // before that for the duplicate.
      EXPECT_EQ(session().change(n, version, randomRecord().data()).status, expected) << where();
    } else {
      EXPECT_EQ(session().remove(n, version).status, expected) << where();
    }
    if (gone) EXPECT_FALSE(session().read(n)) << where();
    else expectRow(session().read(n), n);
  }

  void read() {
    op_ = "read";
    // From 0 to two above the highest number given, so deleted numbers and numbers not yet given
    // are asked for too.
    const uint32_t n = static_cast<uint32_t>(roll(static_cast<int>(highest_) + 3));
    auto got = session().read(n);
    if (live_.count(n)) expectRow(got, n);
    else EXPECT_FALSE(got) << where() << ": record " << n;
  }

  void readByKey() {
    op_ = "readByKey";
    const size_t k = static_cast<size_t>(roll(static_cast<int>(orders_.size())));
    const std::string v = keyOf(k, someRecord());
    auto got = session().readByKey(k, v);
    // Where several records share the value, the one with the lowest number is expected.
    auto it = orders_[k].lower_bound({v, 0});
    if (it == orders_[k].end() || it->first != v) EXPECT_FALSE(got) << where();
    else expectRow(got, it->second);
  }

  void taken() {
    op_ = "taken";
    const size_t k = static_cast<size_t>(roll(static_cast<int>(orders_.size())));
    const std::string v = keyOf(k, someRecord());
    // 0 leaves no record out, as in an addition; a live number leaves out that record, as in a
    // change.
    const uint32_t except = live_.empty() || roll(2) ? 0 : anyLive();
    bool expected = false;
    for (auto it = orders_[k].lower_bound({v, 0}); it != orders_[k].end() && it->first == v; ++it)
      if (it->second != except) expected = true;
    EXPECT_EQ(session().taken(k, v, except), expected) << where();
  }

  // A page read from a random place, either way, checked against the model.
  void walk() {
    op_ = "walk";
    const size_t k = static_cast<size_t>(roll(static_cast<int>(orders_.size())));
    const auto& o = orders_[k];
    Bound b;
    switch (roll(4)) {
      case 0: b = Bound::start(); break;
      case 1: b = Bound::end(); break;
      default: {
        // The number need not belong to a record with this value; the place is defined by the pair
        // alone. With 0, before and after name the same place, ahead of every record of the value.
        const uint32_t recno = roll(2) ? 0 : static_cast<uint32_t>(roll(static_cast<int>(highest_) + 2));
        const std::string v = keyOf(k, someRecord());
        b = roll(2) ? Bound::before(v, recno) : Bound::after(v, recno);
      }
    }
    // The first model entry after the place.
    auto next = b.kind == Bound::Start  ? o.begin()
                : b.kind == Bound::End  ? o.end()
                : b.kind == Bound::Before ? o.lower_bound({b.value, b.recno})
                                          : o.upper_bound({b.value, b.recno});
    const size_t limit = static_cast<size_t>(1 + roll(12));
    std::vector<uint32_t> expected, got;
    if (roll(2)) {
      for (auto it = next; it != o.end() && expected.size() < limit; ++it) expected.push_back(it->second);
      for (const Row& r : session().following(k, b, limit)) got.push_back(r.recno);
    } else {
      // Steps back before it reads, so the page starts with the entry just before the place and
      // runs downwards. With {A,3} and {A,7}, before {A,7} gives 3, and after {A,7} gives 7, 3.
      for (auto it = next; it != o.begin() && expected.size() < limit;) expected.push_back((--it)->second);
      for (const Row& r : session().preceding(k, b, limit)) got.push_back(r.recno);
    }
    EXPECT_EQ(got, expected) << where() << " key " << k;
  }

  // Every key's whole order, page by page, and the count.
  void checkAll() {
    op_ = "checkAll";
    Table& t = session();
    ASSERT_EQ(t.count(), live_.size()) << where();
    for (size_t k = 0; k < orders_.size(); ++k) {
      std::vector<Entry> seen;
      for (Bound at = Bound::start();;) {
        std::vector<Row> page = t.following(k, at, 37);
        if (page.empty()) break;
        for (const Row& r : page) {
          seen.push_back({keyOf(k, r.record), r.recno});
          expectRow(r, r.recno);
        }
        // Value and number together, so a page may end amid records of equal value without
        // skipping or repeating one. 80 records come as 37, 37 and 6, then an empty page.
        at = Bound::after(seen.back().first, seen.back().second);
        // An engine that gave the same rows again would otherwise keep this loop going for ever.
        if (seen.size() > live_.size()) break;
      }
      ASSERT_EQ(seen, std::vector<Entry>(orders_[k].begin(), orders_[k].end())) << where() << " key " << k;
    }
  }

  const DataFile& decl_;
  // Not owned: the engines behind them must outlive the model.
  std::array<Table*, 2> sessions_;
  std::mt19937 rng_;
  std::set<const Field*> keyField_;
  std::map<uint32_t, Row> live_;
  // Never shortened, so versions from long ago are tried as well.
  std::vector<std::pair<uint32_t, uint64_t>> stale_;  // versions since changed or deleted
  uint32_t highest_ = 0;
  // One set for each key, in the order of decl_.keys(): value by unsigned bytes, then record
  // number.
  std::vector<std::set<Entry>> orders_;
  int step_ = 0;
  const char* op_ = "";
};

class PgModelTest : public test::PgTest {
 protected:
  // Runs the model on one data file through two sessions, then reads the
  // table with plain SQL in each key's order.
  void runOn(const DataFile& decl, const std::string& table, uint32_t seed, int steps) {
    auto a = connect(), b = connect();
    Table& ta = a->create(decl);
    StorageEngine::OpenStatus status;
    // The second session opens the table that the first has just created, so the order of these
    // two calls matters.
    Table* tb = b->open(decl, status);
    ASSERT_NE(tb, nullptr);
    EngineModel model(decl, ta, *tb, seed);
    model.run(steps);
    if (::testing::Test::HasFatalFailure()) return;
    for (size_t k = 0; k < decl.keys().size(); ++k) {
      std::vector<std::pair<std::string, RawRow>> expected;
      for (const auto& [n, row] : model.live())
        expected.push_back({testing::modelKeyValue(*decl.keys()[k], row.record.data()), RawRow{n, row.version, row.record}});
      // The same order that rawRows asks of the server: key column, then record number. A column
      // that sorted other than by bytes would show as a difference.
      std::sort(expected.begin(), expected.end(),
                [](const auto& x, const auto& y) { return std::tie(x.first, x.second.recno) < std::tie(y.first, y.second.recno); });
      std::vector<RawRow> want;
      for (auto& e : expected) want.push_back(e.second);
      // The key columns count from 1: key 0 is k1.
      EXPECT_EQ(rawRows(table, "k" + std::to_string(k + 1)), want) << decl.fileName() << " key " << k;
    }
  }
};

// The seed is fixed, so the random draws do not differ between runs and a failing step can be met
// again.
TEST_F(PgModelTest, RandomOperationsOnTheEstimateItemFile) {
  EstimateFile est;
  runOn(est, "estimate", 20261220, 6000);
}

TEST_F(PgModelTest, RandomOperationsOnTheMasterFile) {
  MasterFile bdm;
  runOn(bdm, "bdmaster", 7, 3000);
}

}  // namespace
}  // namespace kostra
