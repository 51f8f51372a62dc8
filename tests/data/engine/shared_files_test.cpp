// The data files kept in one shared database by several sessions at once,
// each with its own connection, through the keyed-file layer: what each
// session's writes leave when they meet, who may write an estimate, and a
// step of many writes. Outcomes are read back with plain SQL.
#include <cctype>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <latch>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "../test_folder.h"
#include "data/records.h"
#include "data/step.h"
#include "data/database.h"
#include "pg_fixture.h"

namespace kostra {
namespace {

using Rec = std::vector<uint8_t>;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

Rec bytesOf(const DataFile& f) { return Rec(f.record(), f.record() + f.recordLength()); }

// A stored record's bytes in a declaration's buffer, to read its fields.
template <typename File>
File& decoded(File& f, const Rec& bytes) {
  std::memcpy(f.record(), bytes.data(), bytes.size());
  return f;
}

// "IN USE BY anna SINCE 09:15": a login name, and a time of day.
bool isInUseText(const std::string& text) {
  const std::string by = "IN USE BY ", since = " SINCE ";
  const size_t at = text.find(since);
  if (text.rfind(by, 0) != 0 || at == std::string::npos || at <= by.size()) return false;
  for (size_t i = by.size(); i < at; ++i)
    if (!std::isalnum(static_cast<unsigned char>(text[i])) && !std::strchr("._-", text[i])) return false;
  const std::string time = text.substr(at + since.size());
  auto digit = [&](size_t i, char highest) { return time[i] >= '0' && time[i] <= highest; };
  return time.size() == 5 && digit(0, '2') && digit(1, '9') && time[2] == ':' && digit(3, '5') && digit(4, '9');
}

// One user's run: the five files on a connection of its own.
struct Session {
  Session(const std::string& conninfo, const std::filesystem::path& folder) : files(folder) {
    files.useDatabase(std::make_unique<Database>(engine::connectPostgres(conninfo), "the test database"));
  }
  Database& db() { return *files.database; }
  ErrorState& errors() { return files.errors; }
  DataFiles files;
};

// Records of each file in its buffer.
void setMaster(MasterFile& f, const std::string& number, double qty = 0) {
  f.clear();
  f.MASTER = number;
  f.MTYPE = "M";
  f.MDESCR = "item " + number;
  f.MQTY = qty;
}
void setCustomer(CustomerFile& f, const std::string& number, const std::string& name) {
  f.clear();
  f.CUSTNO = number;
  f.CUSTNAM = name;
  f.CUSTADR1 = "0";
}
void setItem(EstimateFile& f, const std::string& estimate, const std::string& item, double qty = 1) {
  f.clear();
  f.ESTNO = estimate;
  f.ESTITM = item;
  f.ESTMAST = "M1";
  f.ESTYPE = "M";
  f.ESTQTY = qty;
}
void setNames(NamesFile& f, const std::string& estimate) {
  f.clear();
  f.NAMNO = estimate;
  f.NAMDSC = "estimate " + estimate;
}

class SharedFilesTest : public test::PgTest {
 protected:
  std::unique_ptr<Session> session() { return std::make_unique<Session>(conninfo_, dir_.path()); }

  // The tables, made by a session that then ends.
  void createTables() {
    auto s = session();
    for (DataFile* f : s->files.inOpeningOrder()) {
      f->create();
      ASSERT_TRUE(s->errors().ok()) << f->fileName() << ": " << s->errors().text;
    }
  }

  test::TestFolder dir_;
};

// ---- ten clients at once

constexpr int Clients = 10, Operations = 1000;
constexpr int SharedMasters = 4, SharedCustomers = 3, ContestedMasters = 12;

std::string sharedMaster(int i) { return "S" + std::to_string(i); }
std::string sharedCustomer(int i) { return "C" + std::to_string(i); }
std::string contested(int i) { return "X" + std::to_string(10 + i); }
std::string ownPrefix(int client) { return "P" + std::to_string(client) + "-"; }
std::string estimateOf(int client) { return "E" + std::to_string(client); }

// What one client did that went through, for the check at the end.
struct ClientLog {
  std::map<std::string, long> counters;  // shared record ("BDM S0", "CUS C1") -> the amounts it added
  std::map<uint32_t, std::string> added; // contested master items it added: record number -> number
  std::map<uint32_t, long> bumped;       // contested items' record number -> the amounts it added
  std::set<uint32_t> deleted;            // contested items it deleted
  std::map<std::string, Rec> customers;  // its own customers, as they must be stored
  std::map<std::string, Rec> items;      // the items of its own estimate
  int changedByAnother = 0, deletedByAnother = 0, inUse = 0;
};

// One client's run of random operations. Its own customers ("P3-017") and
// its own estimate are written by it alone, so every read of them is checked
// exactly; the shared and contested records are written by all.
class Client {
 public:
  Client(Session& s, int number, ClientLog& log)
      : s_(s), f_(s.files), me_(number), log_(log), rng_(static_cast<uint32_t>(4711 + number)) {}

  void run() {
    for (op_ = 0; op_ < Operations && !::testing::Test::HasFatalFailure(); ++op_) {
      int pick = roll(100);
      if ((pick -= 24) < 0) bumpShared();
      else if ((pick -= 10) < 0) addContested();
      else if ((pick -= 16) < 0) bumpContested();
      else if ((pick -= 8) < 0) deleteContested();
      else if ((pick -= 16) < 0) ownCustomer();
      else if ((pick -= 14) < 0) readAndWalk();
      else writeItem();
    }
  }

 private:
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  ErrorState& errors() { return s_.errors(); }
  std::string where() const { return "client " + std::to_string(me_) + " operation " + std::to_string(op_); }
  int code() const { return s_.files.errors.code; }

  // Read-modify-write of a counter that nobody deletes: a save refused
  // because another client saved first is made again from the record as it
  // is now.
  void bumpShared() {
    const int amount = 1 + roll(9);
    const bool master = roll(2) == 0;
    const int which = roll(master ? SharedMasters : SharedCustomers);
    for (;;) {
      if (master) {
        setMaster(f_.BDM, sharedMaster(which));
        f_.BDM.get(f_.BDM.MASKY);
        ASSERT_EQ(code(), 0) << where();
        f_.BDM.MQTY = f_.BDM.MQTY.number() + amount;
        f_.BDM.put();
      } else {
        f_.CUS.clear();
        f_.CUS.CUSTNO = sharedCustomer(which);
        f_.CUS.get(f_.CUS.CUSNDX);
        ASSERT_EQ(code(), 0) << where();
        f_.CUS.CUSTADR1 = std::to_string(std::stol(f_.CUS.CUSTADR1.text()) + amount);
        f_.CUS.put();
      }
      if (code() == 0) break;
      ASSERT_EQ(code(), err::ChangedByAnother) << where() << ": " << errors().text;
      ++log_.changedByAnother;
    }
    log_.counters[(master ? "BDM " + sharedMaster(which) : "CUS " + sharedCustomer(which))] += amount;
  }

  void addContested() {
    setMaster(f_.BDM, contested(roll(ContestedMasters)));
    f_.BDM.add();
    if (code() == err::DuplicateKey) return;
    ASSERT_EQ(code(), 0) << where() << ": " << errors().text;
    log_.added[f_.BDM.pointer()] = trimmed(f_.BDM.MASTER.text());
  }

  // Reads the contested item by its number; false when there is none now.
  bool readContested(const std::string& number) {
    setMaster(f_.BDM, number);
    f_.BDM.get(f_.BDM.MASKY);
    if (code() == err::RecordNotFound) return false;
    EXPECT_EQ(code(), 0) << where();
    return code() == 0;
  }

  // A change or delete of a record others may change or delete: made again
  // from the record as stored when another saved first, given up when
  // another deleted it.
  template <typename Write>
  void contend(Write write) {
    const std::string number = contested(roll(ContestedMasters));
    while (readContested(number)) {
      const uint32_t recno = f_.BDM.pointer();
      write(recno);
      if (code() == 0) return;
      if (code() == err::DeletedByAnother) {
        ++log_.deletedByAnother;
        return;
      }
      ASSERT_EQ(code(), err::ChangedByAnother) << where() << ": " << errors().text;
      ++log_.changedByAnother;
    }
  }

  void bumpContested() {
    const int amount = 1 + roll(9);
    contend([&](uint32_t recno) {
      f_.BDM.MQTY = f_.BDM.MQTY.number() + amount;
      f_.BDM.put();
      if (code() == 0) log_.bumped[recno] += amount;
    });
  }

  void deleteContested() {
    contend([&](uint32_t recno) {
      f_.BDM.remove();
      if (code() == 0) log_.deleted.insert(recno);
    });
  }

  void ownCustomer() {
    auto& own = log_.customers;
    const int what = own.empty() ? 0 : roll(3);
    if (what == 0) {
      char number[16];
      std::snprintf(number, sizeof number, "%s%03d", ownPrefix(me_).c_str(), roll(1000));
      setCustomer(f_.CUS, number, "name " + std::to_string(roll(100000)));
      f_.CUS.add();
      if (own.count(trimmed(f_.CUS.CUSTNO.text()))) {
        EXPECT_EQ(code(), err::DuplicateKey) << where();
        return;
      }
      ASSERT_EQ(code(), 0) << where() << ": " << errors().text;
      own[trimmed(f_.CUS.CUSTNO.text())] = bytesOf(f_.CUS);
      return;
    }
    auto it = own.begin();
    std::advance(it, roll(static_cast<int>(own.size())));
    f_.CUS.clear();
    f_.CUS.CUSTNO = it->first;
    f_.CUS.get(f_.CUS.CUSNDX);
    ASSERT_EQ(code(), 0) << where();
    EXPECT_EQ(bytesOf(f_.CUS), it->second) << where() << ": " << it->first << " as this client left it";
    if (what == 1) {
      f_.CUS.CUSTADR2 = "changed " + std::to_string(roll(100000));
      f_.CUS.put();
      ASSERT_EQ(code(), 0) << where() << ": " << errors().text;
      it->second = bytesOf(f_.CUS);
    } else {
      f_.CUS.remove();
      ASSERT_EQ(code(), 0) << where() << ": " << errors().text;
      own.erase(it);
    }
  }

  void readAndWalk() {
    switch (roll(3)) {
      case 0: {
        // The client's own customers, from just before the first of them:
        // exactly its own, in order, whatever the others write around them.
        f_.CUS.clear();
        f_.CUS.CUSTNO = ownPrefix(me_);
        f_.CUS.setAt(f_.CUS.CUSNDX);
        std::vector<std::string> seen;
        for (f_.CUS.next(); code() == 0; f_.CUS.next()) {
          const std::string number = trimmed(f_.CUS.CUSTNO.text());
          if (number.rfind(ownPrefix(me_), 0) != 0) break;
          EXPECT_EQ(bytesOf(f_.CUS), log_.customers[number]) << where() << ": " << number;
          seen.push_back(number);
        }
        std::vector<std::string> expected;
        for (const auto& [number, bytes] : log_.customers) expected.push_back(number);
        EXPECT_EQ(seen, expected) << where();
        break;
      }
      case 1: {
        // Master items from either end: each entry strictly beyond the one
        // read before it in the order of (key value, record number), while
        // the others add and delete among them. (An item deleted and added
        // again under a higher number comes again.)
        const bool forward = roll(2) == 0;
        if (forward) f_.BDM.set(f_.BDM.MASKY);
        else f_.BDM.setEnd(f_.BDM.MASKY);
        std::optional<std::pair<std::string, uint32_t>> last;
        for (int i = 0; i < 20; ++i) {
          if (forward) f_.BDM.next();
          else f_.BDM.previous();
          if (code() == err::RecordNotAvailable) break;
          ASSERT_EQ(code(), 0) << where();
          const std::pair<std::string, uint32_t> entry{f_.BDM.MASKY.valueOf(f_.BDM.record()), f_.BDM.pointer()};
          if (last) {
            EXPECT_TRUE(forward ? entry > *last : entry < *last) << where() << ": " << entry.first;
          }
          last = entry;
        }
        break;
      }
      default: {
        // The shared counters never go away: found by number, and again by
        // the record number that gave.
        setMaster(f_.BDM, sharedMaster(roll(SharedMasters)));
        const std::string number = f_.BDM.MASTER.text();
        f_.BDM.get(f_.BDM.MASKY);
        ASSERT_EQ(code(), 0) << where();
        const uint32_t recno = f_.BDM.pointer();
        f_.BDM.clear();
        f_.BDM.get(recno);
        ASSERT_EQ(code(), 0) << where();
        EXPECT_EQ(f_.BDM.MASTER.text(), number) << where();
      }
    }
  }

  // Items of the client's own estimate, which it holds, go in; items of its
  // neighbour's, which the neighbour holds, are refused and not stored.
  void writeItem() {
    const bool mine = roll(3) != 0;
    const std::string estimate = estimateOf(mine ? me_ : (me_ + 1) % Clients);
    setItem(f_.EST, estimate, std::to_string(roll(10000)), roll(100));
    f_.EST.add();
    if (!mine) {
      EXPECT_EQ(code(), err::InUse) << where();
      EXPECT_TRUE(isInUseText(errors().text)) << where() << ": " << errors().text;
      ++log_.inUse;
      return;
    }
    const std::string item = trimmed(f_.EST.ESTITM.text());
    if (log_.items.count(item)) {
      EXPECT_EQ(code(), err::DuplicateKey) << where();
      return;
    }
    ASSERT_EQ(code(), 0) << where() << ": " << errors().text;
    log_.items[item] = bytesOf(f_.EST);
  }

  Session& s_;
  DataFiles& f_;
  int me_;
  ClientLog& log_;
  std::mt19937 rng_;
  int op_ = 0;
};

TEST_F(SharedFilesTest, TenClientsAtOnceLoseNoUpdate) {
  createTables();
  ASSERT_FALSE(HasFatalFailure());
  {
    auto s = session();
    for (int i = 0; i < SharedMasters; ++i) {
      setMaster(s->files.BDM, sharedMaster(i));
      s->files.BDM.add();
      ASSERT_TRUE(s->errors().ok());
    }
    for (int i = 0; i < SharedCustomers; ++i) {
      setCustomer(s->files.CUS, sharedCustomer(i), "shared");
      s->files.CUS.add();
      ASSERT_TRUE(s->errors().ok());
    }
  }

  std::vector<ClientLog> logs(Clients);
  // Every client holds its estimate before any begins, and keeps it until
  // all are done.
  std::latch holding(Clients), done(Clients);
  std::vector<std::thread> threads;
  for (int c = 0; c < Clients; ++c)
    threads.emplace_back([&, c] {
      std::unique_ptr<Session> s;
      bool holds = false;
      try {
        s = session();
        EXPECT_TRUE(s->db().holdEstimate(estimateOf(c)));
        holds = true;
        holding.arrive_and_wait();
        Client(*s, c, logs[static_cast<size_t>(c)]).run();
      } catch (const Halt& h) {
        ADD_FAILURE() << "client " << c << ": " << h.report() << " " << h.detail;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "client " << c << ": " << e.what();
      }
      if (!holds) holding.count_down();
      done.arrive_and_wait();
    });
  for (std::thread& t : threads) t.join();
  ASSERT_FALSE(HasFailure());

  // The shared counters: the sum of every addition that was saved.
  std::map<std::string, long> counters;
  int changedByAnother = 0, deletedByAnother = 0, inUse = 0;
  for (const ClientLog& log : logs) {
    for (const auto& [record, amount] : log.counters) counters[record] += amount;
    changedByAnother += log.changedByAnother;
    deletedByAnother += log.deletedByAnother;
    inUse += log.inUse;
  }
  MasterFile bdm;
  CustomerFile cus;
  EstimateFile est;
  std::map<std::string, long> stored;
  std::map<uint32_t, std::pair<std::string, long>> contestedStored;
  std::set<std::string> masterNumbers;
  for (const RawRow& row : rawRows("bdmaster", "recno")) {
    decoded(bdm, row.record);
    const std::string number = trimmed(bdm.MASTER.text());
    EXPECT_TRUE(masterNumbers.insert(number).second) << number << " stored twice";
    if (number[0] == 'S') stored["BDM " + number] = static_cast<long>(bdm.MQTY.number());
    else contestedStored[row.recno] = {number, static_cast<long>(bdm.MQTY.number())};
  }
  std::map<std::string, Rec> customers;
  for (const RawRow& row : rawRows("custmrs", "recno")) {
    decoded(cus, row.record);
    const std::string number = trimmed(cus.CUSTNO.text());
    if (number[0] == 'C') stored["CUS " + number] = std::stol(cus.CUSTADR1.text());
    else EXPECT_TRUE(customers.emplace(number, row.record).second) << number << " stored twice";
  }
  for (const auto& [record, amount] : counters) EXPECT_EQ(stored[record], amount) << record;
  EXPECT_EQ(stored.size(), size_t{SharedMasters + SharedCustomers});

  // The contested items: each saved addition is there unless a saved delete
  // took it, with the sum of the additions saved to that very record.
  std::map<uint32_t, std::pair<std::string, long>> expected;
  std::map<uint32_t, int> deletes;
  for (const ClientLog& log : logs) {
    for (const auto& [recno, number] : log.added) EXPECT_TRUE(expected.insert({recno, {number, 0}}).second) << recno;
    for (uint32_t recno : log.deleted) ++deletes[recno];
  }
  for (const ClientLog& log : logs)
    for (const auto& [recno, amount] : log.bumped) {
      ASSERT_TRUE(expected.count(recno)) << "a change saved to record " << recno << " that no one added";
      expected[recno].second += amount;
    }
  for (const auto& [recno, times] : deletes) {
    EXPECT_EQ(times, 1) << "record " << recno << " deleted " << times << " times";
    EXPECT_EQ(expected.erase(recno), 1u) << "record " << recno << " deleted but never added";
  }
  EXPECT_EQ(contestedStored, expected);

  // Each client's own customers and estimate items, exactly as it left them.
  std::map<std::string, Rec> ownCustomers, ownItems;
  for (const ClientLog& log : logs) ownCustomers.insert(log.customers.begin(), log.customers.end());
  EXPECT_EQ(customers, ownCustomers);
  std::map<std::string, Rec> items;
  for (const RawRow& row : rawRows("estimate", "recno")) {
    decoded(est, row.record);
    items[trimmed(est.ESTNO.text()) + "/" + trimmed(est.ESTITM.text())] = row.record;
  }
  for (int c = 0; c < Clients; ++c)
    for (const auto& [item, bytes] : logs[static_cast<size_t>(c)].items) ownItems[estimateOf(c) + "/" + item] = bytes;
  EXPECT_EQ(items, ownItems) << "no item of an estimate another client held";

  // The clients did meet.
  EXPECT_GT(changedByAnother, 0);
  EXPECT_GT(inUse, 0);
  RecordProperty("changed_by_another", changedByAnother);
  RecordProperty("deleted_by_another", deletedByAnother);
}

// ---- who may write an estimate

TEST_F(SharedFilesTest, OnlyTheHolderWritesAnEstimate) {
  createTables();
  ASSERT_FALSE(HasFatalFailure());
  auto a = session(), b = session();
  DataFiles& fa = a->files;
  DataFiles& fb = b->files;
  ASSERT_TRUE(a->db().holdEstimate("E1"));
  setNames(fa.BNM, "E1");
  fa.BNM.add();
  ASSERT_TRUE(a->errors().ok());
  for (const char* item : {"1", "2", "3"}) {
    setItem(fa.EST, "E1", item);
    fa.EST.add();
    ASSERT_TRUE(a->errors().ok());
  }
  const auto items = rawRows("estimate", "recno");
  const auto names = rawRows("bidnames", "recno");

  EXPECT_FALSE(b->db().holdEstimate("E1"));
  auto expectRefused = [&](const char* what) {
    EXPECT_EQ(b->errors().code, err::InUse) << what;
    EXPECT_TRUE(isInUseText(b->errors().text)) << what << ": " << b->errors().text;
  };
  // An addition, in any case of the number: the estimate is the same.
  setItem(fb.EST, "E1", "9");
  fb.EST.add();
  expectRefused("add");
  setItem(fb.EST, "e1", "8");
  fb.EST.add();
  expectRefused("add in lower case");
  // A change and a delete of what b can read well enough.
  setItem(fb.EST, "E1", "2");
  fb.EST.get(fb.EST.ESTKY);
  ASSERT_TRUE(b->errors().ok());
  fb.EST.ESTQTY = 99;
  fb.EST.put();
  expectRefused("put");
  fb.EST.remove();
  expectRefused("remove");
  // Moving an item of another estimate into the held one.
  setItem(fb.EST, "E2", "1");
  fb.EST.add();
  ASSERT_TRUE(b->errors().ok());
  fb.EST.ESTNO = "E1";
  fb.EST.put();
  expectRefused("put into the held estimate");
  setNames(fb.BNM, "E1");
  fb.BNM.get(fb.BNM.ESTNAMKY);
  ASSERT_TRUE(b->errors().ok());
  fb.BNM.NAMCOMNT = "by b";
  fb.BNM.put();
  expectRefused("names put");
  EXPECT_EQ(rawRows("bidnames", "recno"), names) << "nothing of b's writes stored";
  auto now = rawRows("estimate", "recno");
  ASSERT_EQ(now.size(), items.size() + 1);
  EXPECT_EQ(std::vector<RawRow>(now.begin(), now.begin() + static_cast<long>(items.size())), items);

  // Released: b's writes go in, and b does not keep the estimate after them.
  a->db().releaseEstimate("E1");
  fb.BNM.put();
  EXPECT_TRUE(b->errors().ok()) << b->errors().text;
  setItem(fb.EST, "E1", "9");
  fb.EST.add();
  EXPECT_TRUE(b->errors().ok()) << b->errors().text;

  // Held again, then the holder's connection ends: b can write once the
  // server has ended that session, a moment after.
  ASSERT_TRUE(a->db().holdEstimate("E1"));
  setItem(fb.EST, "E1", "7");
  fb.EST.add();
  expectRefused("add after holding again");
  a.reset();
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);;) {
    fb.EST.add();
    if (b->errors().code != err::InUse || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(b->errors().ok()) << b->errors().text;
}

// ---- a step over the database's files

class SharedStepTest : public SharedFilesTest {
 protected:
  void SetUp() override {
    SharedFilesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    createTables();
    if (HasFatalFailure()) return;
    a_ = session();
    b_ = session();
    for (const char* estimate : {"E7", "E8"}) {
      setNames(a_->files.BNM, estimate);
      a_->files.BNM.add();
      ASSERT_TRUE(a_->errors().ok());
      for (const char* item : {"1", "2", "3"}) {
        setItem(a_->files.EST, estimate, item);
        a_->files.EST.add();
        ASSERT_TRUE(a_->errors().ok());
      }
    }
    items_ = rawRows("estimate", "recno");
    names_ = rawRows("bidnames", "recno");
  }

  // Deletes an estimate's names record and its items, as the names list does.
  void deleteEstimate(const char* estimate) {
    DataFiles& f = a_->files;
    setNames(f.BNM, estimate);
    f.BNM.get(f.BNM.ESTNAMKY);
    ASSERT_TRUE(f.errors.ok());
    f.BNM.remove();
    ASSERT_TRUE(f.errors.ok()) << f.errors.text;
    setItem(f.EST, estimate, "");
    f.EST.setAt(f.EST.ESTBYNO);
    for (f.EST.next(); f.errors.ok() && trimmed(f.EST.ESTNO.text()) == estimate; f.EST.next()) {
      f.EST.remove();
      ASSERT_TRUE(f.errors.ok()) << f.errors.text;
    }
  }

  // What the other session sees through its own files: the estimate's items.
  uint32_t itemsSeenByB() { return b_->files.EST.records(); }

  std::unique_ptr<Session> a_, b_;
  std::vector<RawRow> items_, names_;
};

TEST_F(SharedStepTest, OthersSeeNoneOfAStepBeforeItsCommitAndAllAfter) {
  Step step({&a_->files.EST, &a_->files.BNM});
  ASSERT_TRUE(a_->errors().ok());
  deleteEstimate("E7");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(a_->files.EST.records(), 3u) << "the step sees its own writes";
  EXPECT_EQ(rawRows("estimate", "recno"), items_);
  EXPECT_EQ(rawRows("bidnames", "recno"), names_);
  EXPECT_EQ(itemsSeenByB(), 6u);
  // The step holds the estimate for its writes until it ends.
  setItem(b_->files.EST, "E7", "4");
  b_->files.EST.add();
  EXPECT_EQ(b_->errors().code, err::InUse);

  step.commit();
  ASSERT_TRUE(a_->errors().ok()) << a_->errors().text;
  std::vector<RawRow> left;
  EstimateFile est;
  for (const RawRow& row : items_)
    if (trimmed(decoded(est, row.record).ESTNO.text()) == "E8") left.push_back(row);
  EXPECT_EQ(rawRows("estimate", "recno"), left);
  auto names = rawRows("bidnames", "recno");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], names_[1]);
  EXPECT_EQ(itemsSeenByB(), 3u);
  b_->files.EST.add();
  EXPECT_TRUE(b_->errors().ok()) << "the hold ended with the step: " << b_->errors().text;
}

TEST_F(SharedStepTest, AStepNotCommittedLeavesNothing) {
  {
    Step step({&a_->files.EST, &a_->files.BNM});
    ASSERT_TRUE(a_->errors().ok());
    deleteEstimate("E7");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(itemsSeenByB(), 6u);
  }
  EXPECT_EQ(rawRows("estimate", "recno"), items_);
  EXPECT_EQ(rawRows("bidnames", "recno"), names_);
  EXPECT_EQ(a_->files.EST.pointer(), 0u) << "no current record after a rollback";
  EXPECT_EQ(a_->files.EST.records(), 6u);
  EXPECT_FALSE(a_->db().inTransaction());

  // A step given up half-way, when a write of it is refused: what it wrote
  // before goes too.
  ASSERT_TRUE(b_->db().holdEstimate("E7"));
  {
    Step step({&a_->files.EST, &a_->files.BNM});
    deleteEstimate("E8");
    ASSERT_FALSE(HasFatalFailure());
    setNames(a_->files.BNM, "E7");
    a_->files.BNM.get(a_->files.BNM.ESTNAMKY);
    a_->files.BNM.remove();
    EXPECT_EQ(a_->errors().code, err::InUse);
  }
  EXPECT_EQ(rawRows("estimate", "recno"), items_);
  EXPECT_EQ(rawRows("bidnames", "recno"), names_);
}

// A read that waits longer than a write may (an administrator's lock of a
// whole table) waits on and then reads: it never halts the program.
TEST_F(SharedFilesTest, AReadWaitsOutALockOfTheWholeTable) {
  createTables();
  Session s(conninfo_, dir_.path());
  setMaster(s.files.BDM, "M1");
  s.files.BDM.add();
  ASSERT_TRUE(s.errors().ok());
  PGconn* admin = PQconnectdb(conninfo_.c_str());
  std::unique_ptr<PGconn, void (*)(PGconn*)> hold(admin, PQfinish);
  PQclear(PQexec(admin, "BEGIN"));
  PQclear(PQexec(admin, "LOCK TABLE bdmaster IN ACCESS EXCLUSIVE MODE"));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    PQclear(PQexec(admin, "COMMIT"));
  });
  s.files.BDM.MASTER = "M1";
  s.files.BDM.get(s.files.BDM.MASKY);
  later.join();
  EXPECT_TRUE(s.errors().ok()) << s.errors().text;
  EXPECT_EQ(trimmed(s.files.BDM.MDESCR.text()), "item M1");
}

// ---- offices, roles and holds

// Plain SQL on the test's server, as its administrator.
void administer(const std::string& conninfo, const std::string& sql) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo.c_str()), PQfinish);
  ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
  ASSERT_NE(PQresultStatus(r.get()), PGRES_FATAL_ERROR) << sql << ": " << PQerrorMessage(c.get());
}

// Two offices in two schemas of one database: the same estimate number held
// in both at once, and one office's writes not told to the other's lists.
TEST_F(SharedFilesTest, TwoOfficesInTwoSchemasNeverMeet) {
  administer(conninfo_, "CREATE SCHEMA north; CREATE SCHEMA south");
  const std::string north = conninfo_ + " options='-c search_path=north'";
  const std::string south = conninfo_ + " options='-c search_path=south'";
  for (const std::string& office : {north, south}) {
    Session s(office, dir_.path());
    s.db().engine().prepareHolds();
    for (DataFile* f : s.files.inOpeningOrder()) f->create();
    ASSERT_TRUE(s.errors().ok()) << s.errors().text;
  }
  Session a(north, dir_.path()), b(south, dir_.path()), c(north, dir_.path());
  ASSERT_TRUE(a.db().holdEstimate("00100"));
  EXPECT_TRUE(b.db().holdEstimate("00100")) << "another office's estimate of the same number";
  EXPECT_FALSE(c.db().holdEstimate("00100"));
  EXPECT_EQ(b.db().inUseMessage("00100"), "");

  for (Session* s : {&b, &c}) {
    s->files.BDM.open();
    s->db().changedByOthers(s->files.BDM);  // listening, as an open list is
  }
  setMaster(a.files.BDM, "M1");
  a.files.BDM.add();
  ASSERT_TRUE(a.errors().ok()) << a.errors().text;
  for (int i = 0; i < 100 && !c.db().changedByOthers(c.files.BDM); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(b.db().changedByOthers(b.files.BDM)) << "told of the other office's write";
  EXPECT_EQ(b.files.BDM.records(), 0u);
}

// Who holds an estimate is the login of the holder's session: a client that
// names itself "kostra:anyname", takes the server locks an estimate's hold
// once was, or writes into the table of holds, neither fakes nor blocks one.
TEST_F(SharedFilesTest, NoClientPassesForAnotherOrFakesAHold) {
  createTables();
  administer(conninfo_, "CREATE ROLE anna LOGIN; CREATE ROLE bert LOGIN");
  {
    Session owner(conninfo_, dir_.path());
    owner.db().engine().grantRoles("office_read", "office_write");
  }
  administer(conninfo_, "GRANT office_write TO anna, bert");
  const std::string asAnna = conninfo_ + " user=anna application_name=kostra:bert";
  const std::string asBert = conninfo_ + " user=bert";

  // A stray session of bert's: the server locks of old, and a row of its own.
  std::unique_ptr<PGconn, void (*)(PGconn*)> stray(PQconnectdb(asBert.c_str()), PQfinish);
  ASSERT_EQ(PQstatus(stray.get()), CONNECTION_OK) << PQerrorMessage(stray.get());
  auto strayRuns = [&](const char* sql) {
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(stray.get(), sql), PQclear);
    return PQresultStatus(r.get()) != PGRES_FATAL_ERROR;
  };
  EXPECT_TRUE(strayRuns("SELECT pg_advisory_lock(hashtextextended('kostra estimate 00100', 0))"));
  EXPECT_FALSE(strayRuns("INSERT INTO kostra_holds VALUES ('kostra estimate 00200', pg_backend_pid(), 'carl', now())"));
  EXPECT_FALSE(strayRuns("SELECT seed FROM kostra_secret"));
  EXPECT_FALSE(strayRuns("SELECT kostra_session_key(1)"));

  Session anna(asAnna, dir_.path()), bert(asBert, dir_.path());
  ASSERT_TRUE(anna.db().holdEstimate("00100")) << "a stray lock blocks nothing";
  ASSERT_TRUE(anna.db().holdEstimate("00200"));
  const std::string said = bert.db().inUseMessage("00100");
  EXPECT_EQ(said.rfind("IN USE BY anna SINCE ", 0), 0u) << said;
  EXPECT_FALSE(bert.db().holdEstimate("00100"));
}

// A login of the read role: every file opens and reads, no estimate is held,
// every write is refused with error 85 and nothing written.
TEST_F(SharedFilesTest, AReadOnlyLoginReadsEverythingAndWritesNothing) {
  createTables();
  {
    auto s = session();
    setMaster(s->files.BDM, "M1");
    s->files.BDM.add();
    ASSERT_TRUE(s->db().holdEstimate("E1"));
    setNames(s->files.BNM, "E1");
    s->files.BNM.add();
    ASSERT_TRUE(s->errors().ok()) << s->errors().text;
    s->db().engine().grantRoles("office_read", "office_write");
  }
  administer(conninfo_, "CREATE ROLE vera LOGIN IN ROLE office_read");
  Session vera(conninfo_ + " user=vera", dir_.path());
  EXPECT_TRUE(vera.db().readOnly());
  for (DataFile* f : vera.files.inOpeningOrder()) {
    f->open();
    EXPECT_TRUE(vera.errors().ok()) << f->fileName() << ": " << vera.errors().text;
  }
  EXPECT_EQ(vera.files.BDM.records(), 1u);
  EXPECT_FALSE(vera.db().holdEstimate("E2"));
  EXPECT_EQ(vera.db().inUseMessage("E1"), "");
  const auto before = rawRows("bdmaster", "recno");
  MasterFile& m = vera.files.BDM;
  m.MASTER = "M1";
  m.get(m.MASKY);
  ASSERT_TRUE(vera.errors().ok());
  m.MQTY = 9;
  m.put();
  EXPECT_EQ(vera.errors().code, err::ReadOnly);
  EXPECT_EQ(vera.errors().text, "READ ONLY: NOT SAVED");
  m.remove();
  EXPECT_EQ(vera.errors().code, err::ReadOnly);
  setMaster(m, "M2");
  m.add();
  EXPECT_EQ(vera.errors().code, err::ReadOnly);
  EXPECT_EQ(rawRows("bdmaster", "recno"), before);
}

// IN USE BY ... SINCE and kostra db holds say the time in the user's own
// time zone, whatever the server's is.
TEST_F(SharedFilesTest, TheTimeOfAHoldIsTheUsersLocalTime) {
  const char* was = std::getenv("TZ");
  const std::string kept = was ? was : "";
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  EXPECT_EQ(Database::localTime(0, "%H:%M"), "05:30");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(Database::localTime(0, "%Y-%m-%d %H:%M"), "1970-01-01 00:00");
  if (was) ::setenv("TZ", kept.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// A hold broken by another session (kostra db release) is told to its
// holder, whose session no longer holds it, so another can take it.
TEST_F(SharedFilesTest, ABrokenHoldIsToldToItsHolderAndPassesOn) {
  createTables();
  auto a = session(), b = session();
  ASSERT_TRUE(a->db().holdEstimate("00100"));
  EXPECT_FALSE(a->db().holdBroken("00100"));
  EXPECT_EQ(b->db().engine().holders().size(), 1u);
  EXPECT_EQ(b->db().engine().breakHold(Database::holdNameOf("00100")), std::optional<std::string>("kostra"));
  EXPECT_FALSE(b->db().engine().breakHold(Database::holdNameOf("00100"))) << "broken already";
  bool told = false;
  for (int i = 0; i < 100 && !(told = a->db().holdBroken("00100")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(told);
  EXPECT_FALSE(a->db().holdsEstimate("00100"));
  EXPECT_TRUE(b->db().holdEstimate("00100"));
}

// ---- waiting for another user's transaction

// Another session's transaction holds the record: the write says, within a
// second, whom it waits for, gives up after a few seconds with BUSY and
// nothing written (also with a statement timeout in the connection string,
// which never halts), and writes once the other transaction has ended.
TEST_F(SharedFilesTest, AWriteWaitsABoundedTimeSaysForWhomAndIsRefusedAsBusy) {
  createTables();
  {
    auto s = session();
    setMaster(s->files.BDM, "M1");
    s->files.BDM.add();
    ASSERT_TRUE(s->errors().ok());
  }
  PGconn* other = PQconnectdb(conninfo_.c_str());
  std::unique_ptr<PGconn, void (*)(PGconn*)> hold(other, PQfinish);
  auto sql = [&](const char* statement) {
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(other, statement), PQclear);
    ASSERT_NE(PQresultStatus(r.get()), PGRES_FATAL_ERROR) << PQerrorMessage(other);
  };
  sql("BEGIN");
  sql("UPDATE bdmaster SET version = version WHERE recno = 1");
  const std::string login = PQuser(other);

  for (const std::string& info : {conninfo_, conninfo_ + " options='-c statement_timeout=300'"}) {
    SCOPED_TRACE(info);
    Session s(info, dir_.path());
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::vector<std::pair<std::string, double>> said;  // text, seconds after the start
    s.db().watchWaits([&](const std::string& text) {
      said.emplace_back(text, std::chrono::duration<double>(Clock::now() - start).count());
    });
    MasterFile& m = s.files.BDM;
    m.MASTER = "M1";
    m.get(m.MASKY);
    ASSERT_TRUE(s.errors().ok());
    m.MQTY = 5;
    m.put();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(s.errors().code, err::Busy) << s.errors().text;
    EXPECT_EQ(s.errors().text, "BUSY: try again");
    EXPECT_GT(took, 2.0);
    EXPECT_LT(took, 8.0);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].first, "WAITING FOR " + login + " ...");
    EXPECT_LT(said[0].second, 1.0);
    EXPECT_EQ(said[1].first, "");
  }
  EXPECT_EQ(decoded(*std::make_unique<MasterFile>(), rawRows("bdmaster", "recno")[0].record).MQTY, 0.0);

  // Once the other transaction has ended, the same write goes through.
  std::thread commitSoon([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    sql("COMMIT");
  });
  Session s(conninfo_, dir_.path());
  MasterFile& m = s.files.BDM;
  m.MASTER = "M1";
  m.get(m.MASKY);
  m.MQTY = 7;
  m.put();
  commitSoon.join();
  EXPECT_TRUE(s.errors().ok()) << s.errors().text;
  EXPECT_EQ(decoded(*std::make_unique<MasterFile>(), rawRows("bdmaster", "recno")[0].record).MQTY, 7.0);
}

// ---- the server gone

// The server ends the session (a restart, an administrator, an idle
// timeout): the next operation connects again and goes on. A read is asked
// again, a write cut short is done once, the holds are taken again; inside a
// step, which is lost, the operation fails with error 80 and nothing of the
// step is stored.
class LostConnectionTest : public SharedFilesTest {
 protected:
  // Ends every session of the program on the server, and waits until their
  // server processes are gone (the server runs on this machine).
  void endSessions() {
    PGconn* admin = PQconnectdb(conninfo_.c_str());
    std::unique_ptr<PGconn, void (*)(PGconn*)> hold(admin, PQfinish);
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
    std::unique_ptr<PGresult, void (*)(PGresult*)> ended(
        PQexec(admin, "SELECT pid, pg_terminate_backend(pid) FROM pg_stat_activity "
                      "WHERE datname = current_database() AND application_name LIKE 'kostra:%'"),
        PQclear);
    ASSERT_EQ(PQresultStatus(ended.get()), PGRES_TUPLES_OK) << PQerrorMessage(admin);
    for (int row = 0; row < PQntuples(ended.get()); ++row) {
      const std::filesystem::path process = std::filesystem::path("/proc") / PQgetvalue(ended.get(), row, 0);
      for (int i = 0; i < 500 && std::filesystem::exists(process); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST_F(LostConnectionTest, EveryOperationGoesOnOnANewConnection) {
  createTables();
  auto s = session();
  MasterFile& m = s->files.BDM;
  setMaster(m, "M1", 1);
  m.add();
  ASSERT_TRUE(s->db().holdEstimate("E1"));
  s->db().changedByOthers(m);  // listening, as an open list is

  ASSERT_NO_FATAL_FAILURE(endSessions());
  m.set(m.MASKY);
  m.next();
  ASSERT_TRUE(s->errors().ok()) << s->errors().text;
  EXPECT_EQ(trimmed(m.MASTER.text()), "M1");

  ASSERT_NO_FATAL_FAILURE(endSessions());
  m.MQTY = 2;
  m.put();
  EXPECT_TRUE(s->errors().ok()) << s->errors().text;
  ASSERT_NO_FATAL_FAILURE(endSessions());
  setMaster(m, "M2", 3);
  m.add();
  EXPECT_TRUE(s->errors().ok()) << s->errors().text;
  const auto rows = rawRows("bdmaster", "recno");
  ASSERT_EQ(rows.size(), 2u) << "each write once";
  EXPECT_EQ(rows[0].version, 2u);
  EXPECT_EQ(decoded(*std::make_unique<MasterFile>(), rows[0].record).MQTY, 2.0);

  // The hold is the session's again: another session cannot take it.
  ASSERT_NO_FATAL_FAILURE(endSessions());
  EXPECT_FALSE(s->db().changedByOthers(m));
  auto other = session();
  EXPECT_FALSE(other->db().holdEstimate("E1"));
  EXPECT_FALSE(s->db().holdBroken("E1"));

  // Another session takes the estimate while the connection is away: the
  // hold is told as ended.
  ASSERT_NO_FATAL_FAILURE(endSessions());
  {
    auto quick = session();
    ASSERT_TRUE(quick->db().holdEstimate("E1"));
    m.MASTER = "M1";
    m.get(m.MASKY);
    ASSERT_TRUE(s->errors().ok()) << s->errors().text;
    EXPECT_TRUE(s->db().holdBroken("E1"));
    EXPECT_FALSE(s->db().holdsEstimate("E1"));
  }

  // A step: its transaction goes with the connection.
  {
    Step step({&m});
    setMaster(m, "M3");
    m.add();
    ASSERT_TRUE(s->errors().ok());
    ASSERT_NO_FATAL_FAILURE(endSessions());
    setMaster(m, "M4");
    m.add();
    EXPECT_EQ(s->errors().code, err::DatabaseError);
    EXPECT_EQ(s->errors().text, "CONNECTION LOST: NOT SAVED");
  }
  EXPECT_EQ(rawRows("bdmaster", "recno").size(), 2u);
  EXPECT_EQ(m.records(), 2u) << "and the run goes on";
}

// A write of a record whose connection is lost after the server did it:
// connected again, the stored version shows it was done; it is not done
// again, and a change by another user in between is not written over.
TEST_F(LostConnectionTest, AWriteCutShortIsCheckedByItsVersion) {
  createTables();
  auto s = session(), other = session();
  MasterFile& m = s->files.BDM;
  setMaster(m, "M1", 1);
  m.add();
  m.get(m.MASKY);
  ASSERT_TRUE(s->errors().ok());
  // Another user's save meanwhile, then the connection lost.
  MasterFile& o = other->files.BDM;
  o.MASTER = "M1";
  o.get(o.MASKY);
  o.MQTY = 5;
  o.put();
  ASSERT_TRUE(other->errors().ok());
  ASSERT_NO_FATAL_FAILURE(endSessions());
  m.MQTY = 9;
  m.put();
  EXPECT_EQ(s->errors().code, err::ChangedByAnother);
  EXPECT_EQ(decoded(*std::make_unique<MasterFile>(), rawRows("bdmaster", "recno")[0].record).MQTY, 5.0);
}

}  // namespace
}  // namespace kostra
