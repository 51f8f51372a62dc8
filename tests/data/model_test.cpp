// Long random sequences of operations on each data file, checked step by step
// against a plain in-memory model of records, record numbers, key orders and
// the sequential place; the files are closed, reopened and their keys rebuilt
// along the way. Every sequence runs on the folder's own files and on a
// shared database; what the two keep differently is told to the model.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/records.h"
#include "engine/pg_fixture.h"
#include "support/model_key.h"
#include "test_folder.h"

namespace kostra {
namespace {

using test::TestFileSystem;
using test::TestFolder;
using Rec = std::vector<uint8_t>;
using Entry = std::pair<std::string, uint32_t>;

// Where a data file keeps its records, and what the model expects of it there.
struct Keeping {
  const char* name;
  bool database;
  // The folder gives a deleted record's number to the next addition (the
  // last deleted first); the database never uses a number again.
  bool reusesNumbers;
  // Steps a file; the database answers over a socket and needs no deep trees.
  int steps;
  // The sequence's peak must pass this many live records.
  size_t peakAbove;
};

void PrintTo(const Keeping& k, std::ostream* os) { *os << k.name; }

const Keeping InTheFolder{"Folder", false, true, 20000, 1000};  // deep trees
const Keeping InADatabase{"Database", true, false, 3000, 100};

class Model {
 public:
  Model(DataFile& f, uint32_t seed, const Keeping& keeping)
      : f_(f), keeping_(keeping), rng_(seed), orders_(f.keys().size()) {
    for (const Key* k : f.keys())
      for (const Field* c : k->components()) keyField_.insert(c);
  }

  void run() {
    const int steps = keeping_.steps;
    for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
      step_ = step;
      const double phase = static_cast<double>(step) / steps;
      // Grow, shrink almost to nothing, then mix.
      int addWeight = phase < 0.4 ? 50 : phase < 0.7 ? 2 : 18;
      int removeWeight = phase < 0.4 ? 6 : phase < 0.7 ? 60 : 14;
      int pick = roll(100);
      if ((pick -= addWeight) < 0) add();
      else if ((pick -= removeWeight) < 0) remove();
      else if ((pick -= 12) < 0) change();
      else if ((pick -= 10) < 0) getByKey();
      else if ((pick -= 6) < 0) getByNumber();
      else if ((pick -= 6) < 0) duplicate();
      else walk();
      if (roll(400) == 0) reopen();
      if (roll(500) == 0) rebuild();
      if (roll(300) == 0) toggleBulk();
      if (step % 250 == 0) checkAll();
    }
    if (bulk_) toggleBulk();
    checkAll();
    reopen();
    checkAll();
    EXPECT_GT(peak_, keeping_.peakAbove) << f_.fileName() << ": large enough";
  }

  // Record number and bytes of every live record, lowest number first.
  std::vector<std::pair<uint32_t, Rec>> live() const { return {live_.begin(), live_.end()}; }
  // The record numbers in the order of key k.
  std::vector<uint32_t> order(size_t k) const {
    std::vector<uint32_t> out;
    for (const Entry& e : orders_[k]) out.push_back(e.second);
    return out;
  }

 private:
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Key fields draw from small sets, so that values collide; letters come in both cases.
  void randomize(Rec& r, bool keysOnly) {
    for (const Field* fd : f_.fields()) {
      bool isKey = keyField_.count(fd) > 0;
      if (keysOnly && !isKey) continue;
      uint8_t* p = r.data() + fd->offset();
      switch (fd->type()) {
        case FieldType::String: {
          std::string s;
          if (isKey) {
            static const char* pool[] = {"a", "A", "b1", "B1", "10", "9", "09", "c", "xyz", "XyZ", ""};
            int n = roll(fd->length() >= 3 ? 11 : 8);
            s = pool[n];
            if (fd->length() > 3 && roll(4) != 0) s += std::to_string(roll(1000));
          } else {
            s = "t" + std::to_string(roll(100000));
          }
          s.resize(static_cast<size_t>(fd->length()), ' ');
          std::memcpy(p, s.data(), s.size());
          break;
        }
        case FieldType::Real: {
          double v = roll(1000) / 8.0 - 10;
          std::memcpy(p, &v, 8);
          break;
        }
        case FieldType::Short: {
          int16_t v = static_cast<int16_t>(roll(12) - 4);
          if (roll(10) == 0) v = static_cast<int16_t>(roll(2) ? 32767 : -32768);
          std::memcpy(p, &v, 2);
          break;
        }
      }
    }
  }

  Rec randomRecord() {
    Rec r(static_cast<size_t>(f_.recordLength()));
    randomize(r, false);
    return r;
  }

  // The key value, built here independently of the layer.
  std::string keyOf(size_t k, const Rec& r) const { return testing::modelKeyValue(*f_.keys()[k], r.data()); }

  void load(const Rec& r) { std::memcpy(f_.record(), r.data(), r.size()); }
  Rec buffer() const { return Rec(f_.record(), f_.record() + f_.recordLength()); }
  ErrorState& errors() { return f_.errors(); }

  std::string where() const { return f_.fileName() + " step " + std::to_string(step_) + " " + op_; }

  void expectCode(int code) { EXPECT_EQ(errors().code, code) << where() << ": " << errors().text; }

  bool collides(const Rec& r, uint32_t except) const {
    for (size_t k = 0; k < orders_.size(); ++k) {
      if (!f_.keys()[k]->unique()) continue;
      const auto& o = orders_[k];
      std::string v = keyOf(k, r);
      for (auto it = o.lower_bound({v, 0}); it != o.end() && it->first == v; ++it)
        if (it->second != except) return true;
    }
    return false;
  }

  void store(uint32_t n, const Rec& r) {
    live_[n] = r;
    for (size_t k = 0; k < orders_.size(); ++k) orders_[k].insert({keyOf(k, r), n});
  }
  void unstore(uint32_t n) {
    for (size_t k = 0; k < orders_.size(); ++k) orders_[k].erase({keyOf(k, live_[n]), n});
    live_.erase(n);
  }

  void placeAfter(uint32_t n) {
    kind_ = After;
    at_ = {keyOf(seq_, live_[n]), n};
  }

  // ---- operations

  void add() {
    op_ = "add";
    Rec r = randomRecord();
    load(r);
    f_.add();
    if (collides(r, 0)) {
      expectCode(err::DuplicateKey);
      return;
    }
    expectCode(0);
    uint32_t n;
    if (!keeping_.reusesNumbers) {
      // A number above every one given out before, deleted or refused.
      n = f_.pointer();
      EXPECT_GT(n, highest_) << where();
      highest_ = std::max(highest_, n);
    } else if (!free_.empty()) {
      n = free_.back();
      free_.pop_back();
    } else {
      n = ++highest_;
    }
    EXPECT_EQ(f_.pointer(), n) << where();
    store(n, r);
    current_ = n;
    placeAfter(n);
    peak_ = std::max(peak_, live_.size());
  }

  uint32_t anyLive() {
    auto it = live_.begin();
    std::advance(it, roll(static_cast<int>(live_.size())));
    return it->first;
  }

  void readNumber(uint32_t n) {
    f_.get(n);
    expectCode(0);
    EXPECT_EQ(buffer(), live_[n]) << where();
    current_ = n;
    placeAfter(n);
  }

  void change() {
    op_ = "change";
    if (live_.empty()) return;
    uint32_t n = anyLive();
    readNumber(n);
    Rec r = live_[n];
    randomize(r, roll(2) == 0);
    load(r);
    f_.put();
    if (collides(r, n)) {
      expectCode(err::DuplicateKey);
      return;
    }
    expectCode(0);
    unstore(n);
    store(n, r);
    placeAfter(n);
  }

  void remove() {
    op_ = "remove";
    if (live_.empty()) return;
    uint32_t n = anyLive();
    readNumber(n);
    f_.remove();
    expectCode(0);
    unstore(n);
    if (keeping_.reusesNumbers) free_.push_back(n);
    current_ = 0;
    EXPECT_EQ(f_.pointer(), 0u) << where();
  }

  void getByKey() {
    op_ = "getByKey";
    size_t k = static_cast<size_t>(roll(static_cast<int>(orders_.size())));
    Rec probe = live_.empty() || roll(3) == 0 ? randomRecord() : live_[anyLive()];
    randomize(probe, roll(2) == 0);
    load(probe);
    f_.get(*f_.keys()[k]);
    std::string v = keyOf(k, probe);
    auto it = orders_[k].lower_bound({v, 0});
    if (it == orders_[k].end() || it->first != v) {
      expectCode(err::RecordNotFound);
      EXPECT_EQ(buffer(), probe) << where();
      current_ = 0;
    } else {
      expectCode(0);
      EXPECT_EQ(f_.pointer(), it->second) << where();
      EXPECT_EQ(buffer(), live_[it->second]) << where();
      current_ = it->second;
      placeAfter(current_);
    }
    EXPECT_EQ(f_.pointer(), current_) << where();
  }

  void getByNumber() {
    op_ = "getByNumber";
    uint32_t n = static_cast<uint32_t>(roll(static_cast<int>(highest_) + 3));
    if (live_.count(n)) {
      readNumber(n);
    } else {
      Rec before = buffer();
      f_.get(n);
      expectCode(err::RecordNotFound);
      EXPECT_EQ(buffer(), before) << where();
      current_ = 0;
    }
    EXPECT_EQ(f_.pointer(), current_) << where();
  }

  void duplicate() {
    op_ = "duplicate";
    size_t k = static_cast<size_t>(roll(static_cast<int>(orders_.size())));
    if (roll(2) == 0 && !live_.empty()) readNumber(anyLive());
    else {
      f_.clearCurrent();
      current_ = 0;
    }
    Rec probe = buffer();
    randomize(probe, true);
    load(probe);
    bool expected = false;
    if (f_.keys()[k]->unique()) {
      std::string v = keyOf(k, probe);
      for (auto it = orders_[k].lower_bound({v, 0}); it != orders_[k].end() && it->first == v; ++it)
        if (it->second != current_) expected = true;
    }
    EXPECT_EQ(f_.duplicate(*f_.keys()[k]), expected) << where();
  }

  // The first entry after the model's place.
  std::set<Entry>::iterator after() {
    auto& o = orders_[seq_];
    switch (kind_) {
      case Start: return o.begin();
      case End: return o.end();
      case Before: return o.lower_bound(at_);
      case After: return o.upper_bound(at_);
    }
    return o.end();
  }

  void walk() {
    op_ = "walk";
    seq_ = static_cast<size_t>(roll(static_cast<int>(orders_.size())));
    Key& key = *f_.keys()[seq_];
    switch (roll(3)) {
      case 0:
        f_.set(key);
        kind_ = Start;
        break;
      case 1:
        f_.setEnd(key);
        kind_ = End;
        break;
      default: {
        Rec probe = live_.empty() || roll(3) == 0 ? randomRecord() : live_[anyLive()];
        uint32_t recno = roll(2) == 0 ? 0 : static_cast<uint32_t>(roll(static_cast<int>(highest_) + 2));
        load(probe);
        f_.setAt(key, recno);
        kind_ = Before;
        at_ = {keyOf(seq_, probe), recno};
      }
    }
    expectCode(0);
    auto& o = orders_[seq_];
    for (int i = roll(25); i > 0; --i) {
      auto it = after();
      switch (roll(5)) {
        case 0:
        case 1: {
          Rec before = buffer();
          f_.next();
          if (it == o.end()) {
            expectCode(err::RecordNotAvailable);
            EXPECT_EQ(buffer(), before) << where();
          } else {
            expectCode(0);
            ASSERT_EQ(f_.pointer(), it->second) << where() << " next";
            EXPECT_EQ(buffer(), live_[it->second]) << where();
            current_ = it->second;
            kind_ = After;
            at_ = *it;
          }
          break;
        }
        case 2: {
          f_.previous();
          if (it == o.begin()) {
            expectCode(err::RecordNotAvailable);
          } else {
            --it;
            expectCode(0);
            ASSERT_EQ(f_.pointer(), it->second) << where() << " previous";
            EXPECT_EQ(buffer(), live_[it->second]) << where();
            current_ = it->second;
            kind_ = Before;
            at_ = *it;
          }
          break;
        }
        case 3: {
          int n = roll(7) - 3;
          f_.skip(n);
          for (; n > 0 && it != o.end(); --n, ++it) {
            kind_ = After;
            at_ = *it;
          }
          for (; n < 0 && it != o.begin(); ++n) {
            --it;
            kind_ = Before;
            at_ = *it;
          }
          break;
        }
        default:
          EXPECT_EQ(f_.eof(), it == o.end()) << where() << " eof";
          EXPECT_EQ(f_.bof(), it == o.begin()) << where() << " bof";
      }
    }
  }

  void reopen() {
    op_ = "reopen";
    f_.close();
    expectCode(0);
    bulk_ = false;
    f_.open();
    expectCode(0);
    current_ = 0;
    kind_ = Start;
  }

  void rebuild() {
    op_ = "rebuild";
    f_.rebuildKeys();
    expectCode(0);
  }

  void toggleBulk() {
    op_ = "toggleBulk";
    bulk_ = !bulk_;
    f_.setBulk(bulk_);
    expectCode(0);
  }

  void checkAll() {
    op_ = "checkAll";
    EXPECT_EQ(f_.records(), live_.size()) << where();
    for (size_t k = 0; k < orders_.size(); ++k) {
      f_.set(*f_.keys()[k]);
      std::vector<Entry> seen;
      while (!f_.eof() && seen.size() <= live_.size()) {
        f_.next();
        seen.push_back({keyOf(k, buffer()), f_.pointer()});
        EXPECT_EQ(buffer(), live_[f_.pointer()]) << where();
      }
      ASSERT_EQ(seen, std::vector<Entry>(orders_[k].begin(), orders_[k].end())) << where() << " key " << k;
    }
    kind_ = End;  // the last scan ended there
  }

  DataFile& f_;
  const Keeping& keeping_;
  std::mt19937 rng_;
  std::set<const Field*> keyField_;
  std::map<uint32_t, Rec> live_;
  std::vector<uint32_t> free_;  // deleted records, the next to reuse last
  uint32_t highest_ = 0;        // the highest record number given out
  std::vector<std::set<Entry>> orders_;
  uint32_t current_ = 0;
  size_t seq_ = 0;
  enum { Start, End, Before, After } kind_ = Start;
  Entry at_;
  bool bulk_ = false;
  int step_ = 0;
  const char* op_ = "";
  size_t peak_ = 0;
};

// Keys so long that a node holds only four entries: trees many levels deep
// from a few hundred records, nodes split and emptied all the time.
struct WideFile : DataFile {
  WideFile() : DataFile("WIDE.DAT", "WIDE", "WID", 108) {}
  StringField CODE{*this, "WID:CODE", 98};
  ShortField N{*this, "WID:N"};
  RealField AMOUNT{*this, "WID:AMOUNT"};
  Key BYCODE{*this, "WID:BYCODE", {&CODE, &N}, UpperCase};
  Key CODES{*this, "WID:CODES", {&CODE}, UpperCase | Duplicates};
};

// Each test on either keeping: the folder's files go through a file system
// that skips the disk waits; the database is a fresh one on the test server.
class ModelBased : public test::PgTest, public ::testing::WithParamInterface<Keeping> {
 protected:
  void SetUp() override {
    if (GetParam().database) PgTest::SetUp();
    fs_.skipSyncs(true);  // the calls are all made; only the disk waits are left out
  }

  // Keeps the file where the test's keeping says; before it is created.
  void keep(DataFile& f) {
    if (!GetParam().database) return f.useFileSystem(fs_);
    if (!db_) db_ = std::make_unique<Database>(connect(), "the test database");
    f.useDatabase(db_.get());
  }

  // Runs the model on a new file; in a database, the table read with plain
  // SQL holds exactly the model's records under their numbers, and its key
  // columns order them as the model does.
  void runOn(DataFile& f, uint32_t seed) {
    SCOPED_TRACE(f.fileName());
    f.create();
    ASSERT_TRUE(f.errors().ok()) << f.errors().text;
    Model model(f, seed, GetParam());
    model.run();
    if (!GetParam().database || HasFatalFailure()) return;
    std::string table = f.fileName().substr(0, f.fileName().find('.'));
    for (char& c : table) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::pair<uint32_t, Rec>> stored;
    for (RawRow& row : rawRows(table, "recno")) stored.push_back({row.recno, std::move(row.record)});
    EXPECT_EQ(stored, model.live()) << "as stored";
    for (size_t k = 0; k < f.keys().size(); ++k) {
      std::vector<uint32_t> order;
      for (const RawRow& row : rawRows(table, "k" + std::to_string(k + 1))) order.push_back(row.recno);
      EXPECT_EQ(order, model.order(k)) << "stored order of key " << k;
    }
  }

  TestFolder dir_;
  TestFileSystem fs_;
  // Before the files that use it, so that it outlives them.
  std::unique_ptr<Database> db_;
};

TEST_P(ModelBased, RandomOperationsOnEveryFile) {
  DataFiles files(dir_.path());
  if (GetParam().database) files.useDatabase(std::make_unique<Database>(connect(), "the test database"));
  else
    for (DataFile* f : files.inOpeningOrder()) keep(*f);
  uint32_t seed = 20261220;
  for (DataFile* f : files.inOpeningOrder()) runOn(*f, seed++);
}

TEST_P(ModelBased, RandomOperationsOnDeepTrees) {
  ErrorState errors;
  WideFile wide;
  wide.attach(errors, dir_.path());
  keep(wide);
  runOn(wide, 7);
}

INSTANTIATE_TEST_SUITE_P(Keepings, ModelBased, ::testing::Values(InTheFolder, InADatabase),
                         [](const ::testing::TestParamInfo<Keeping>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kostra
