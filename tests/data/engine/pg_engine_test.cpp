// The PostgreSQL engine's operations and outcomes, its transactions and
// session locks, with one or more sessions on a server of the test's own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

#include "data/records.h"
#include "pg_fixture.h"

namespace kostra {
namespace {

using engine::Bound;
using engine::Row;
using engine::StorageEngine;
using engine::Table;
using engine::Transaction;
using engine::TransactionKind;
using engine::WriteStatus;
using OpenStatus = StorageEngine::OpenStatus;
using Rec = std::vector<uint8_t>;

// A copy, because the declaration has one buffer and the next record built in it overwrites the
// last.
Rec bytesOf(const DataFile& f) { return Rec(f.record(), f.record() + f.recordLength()); }

// The server ends a session's locks as its backend goes, a moment after the
// connection closes: asks again for up to a second.
bool lockedWithinASecond(StorageEngine& db, std::string_view name) {
  // The time is looked at after a try, so the lock is asked for at least once. On true the
  // caller's session holds it.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);;) {
    if (db.tryLock(name)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Builds records in the fixture's own declarations and hands them out as plain bytes. Sessions
// opened in one test share these two declarations, so a record that is still needed must be copied
// out of the buffer before the next one is built.
class PgEngineTest : public test::PgTest {
 protected:
  // A master record in the declaration's buffer.
  Rec master(const char* number, const char* description, double amount = 1) {
    // Cleared first, so that no field keeps a value from an earlier record. Tests compare whole
    // records, and two calls with the same arguments must give the same bytes.
    bdm.clear();
    bdm.MASTER = number;
    bdm.MTYPE = "M";
    bdm.MDESCR = description;
    bdm.MAMT = amount;
    return bytesOf(bdm);
  }
  // An estimate line, built like master(). The record also stays in est, where a test can set more
  // fields and take the bytes again.
  Rec line(const char* estimate, const char* item, int order, const char* masterNo, double qty = 1) {
    est.clear();
    est.ESTNO = estimate;
    est.ESTITM = item;
    est.ESTORD = order;
    est.ESTMAST = masterNo;
    est.ESTQTY = qty;
    return bytesOf(est);
  }

  MasterFile bdm;
  EstimateFile est;
};

// Opening never creates: a missing table gives a null pointer and a status. A table made under
// another declaration of the same file name is refused by open with a status and by create with an
// exception.
TEST_F(PgEngineTest, TablesAreCreatedOnceAndCheckedAgainstTheDeclaration) {
  auto db = connect();
  OpenStatus status;
  EXPECT_EQ(db->open(bdm, status), nullptr);
  EXPECT_EQ(status, OpenStatus::Missing);

  Table& t = db->create(bdm);
  // The addresses are compared, so within a session the second call must return the very same
  // Table object.
  EXPECT_EQ(&db->create(bdm), &t) << "a second create opens the table there";
  ASSERT_TRUE(t.add(master("M1", "first").data()).ok());

  // Another program, another declaration of the same file name.
  struct OtherMaster : DataFile {
    // The same file name, prefix and key as the master file, with a field list of its own. The
    // texts take 7 + 1 + 20 + 4 = 32 of the 48 bytes and the two reals the other 16.
    OtherMaster() : DataFile("BDMASTER.DAT", "BDMASTER", "BDM", 48) {}
    StringField MASTER{*this, "BDM:MASTER", 7};
    StringField MTYPE{*this, "BDM:MTYPE", 1};
    StringField MDESCR{*this, "BDM:MDESCR", 20};
    StringField MUNIT{*this, "BDM:MUNIT", 4};
    RealField MQTY{*this, "BDM:MQTY"};
    RealField MAMT{*this, "BDM:MAMT"};
    Key MASKY{*this, "BDM:MASKY", {&MASTER}, UpperCase};
  } other;
  auto second = connect();
  EXPECT_EQ(second->open(other, status), nullptr);
  EXPECT_EQ(status, OpenStatus::DeclarationDiffers);
  EXPECT_THROW(second->create(other), engine::EngineFailure);

  // The refused create must have left the table as it was: the right declaration still opens it,
  // with its one record.
  Table* again = second->open(bdm, status);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(status, OpenStatus::Ok);
  EXPECT_EQ(again->count(), 1u);
}

// A change or removal names the version the caller last read. The outcome tells three refusals
// apart: the key is taken, the record has moved on to another version, or it is gone.
TEST_F(PgEngineTest, WritesReportDuplicatesAndStaleVersions) {
  auto db = connect();
  Table& t = db->create(bdm);

  auto first = t.add(master("M1", "first").data());
  ASSERT_TRUE(first.ok());
  auto second = t.add(master("M2", "second").data());
  ASSERT_TRUE(second.ok());
  EXPECT_GT(second.recno, first.recno);

  // The master key ignores letter case: "m1" is "M1".
  EXPECT_EQ(t.add(master("m1", "clash").data()).status, WriteStatus::DuplicateKey);
  EXPECT_EQ(t.count(), 2u) << "nothing stored for a duplicate";
  // The version given is the current one here, so the key alone is the reason for the refusal.
  EXPECT_EQ(t.change(second.recno, second.version, master("m1", "clash").data()).status, WriteStatus::DuplicateKey);
  EXPECT_EQ(t.read(second.recno)->record, master("M2", "second")) << "nothing written for a duplicate";

  auto changed = t.change(second.recno, second.version, master("M2", "renamed").data());
  ASSERT_TRUE(changed.ok());
  EXPECT_NE(changed.version, second.version);
  // second.version went stale with the change above; the version to go on with is the one that
  // change returned.
  EXPECT_EQ(t.change(second.recno, second.version, master("M2", "stale").data()).status,
            WriteStatus::ChangedByAnother);
  EXPECT_EQ(t.remove(second.recno, second.version).status, WriteStatus::ChangedByAnother);
  EXPECT_EQ(t.read(second.recno)->record, master("M2", "renamed"));

  ASSERT_TRUE(t.remove(second.recno, changed.version).ok());
  // Even the version that was current at the removal now gives DeletedByAnother, not
  // ChangedByAnother.
  EXPECT_EQ(t.change(second.recno, changed.version, master("M2", "late").data()).status,
            WriteStatus::DeletedByAnother);
  EXPECT_EQ(t.remove(second.recno, changed.version).status, WriteStatus::DeletedByAnother);
  EXPECT_FALSE(t.read(second.recno));
  EXPECT_FALSE(t.read(0));

  // The sequence goes on: a deleted record's number is not given again.
  auto third = t.add(master("M2", "back").data());
  ASSERT_TRUE(third.ok());
  EXPECT_GT(third.recno, second.recno);
}

// A load's stream: the records stored byte for byte in the order given,
// numbered on, with their key values; a unique value given twice, or one
// already stored, stores nothing of the stream.
TEST_F(PgEngineTest, RecordsAddedInOneStreamAreStoredAsAddedOneByOne) {
  auto db = connect();
  Table& t = db->create(bdm);
  // This record takes number 1, so the stream must be numbered from 2 on.
  ASSERT_TRUE(t.add(master("A0", "before").data()).ok());
  std::vector<Rec> records;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = "N" + std::to_string(10000 + i);
    // Bytes that COPY's text form escapes: tabs, new lines, backslashes.
    records.push_back(master(n.c_str(), i % 2 ? "tab\there\\" : "line\nfeed", i));
    // Set in the copied bytes directly, so the record holds a raw tab or new line whatever the
    // text fields made of theirs.
    records.back()[30] = static_cast<uint8_t>(i % 2 ? '\t' : '\n');
  }
  // Makes a source that gives one record per call and a null pointer at the end. It holds a
  // reference and a position, so the vector must outlive the stream.
  auto stream = [](const std::vector<Rec>& rs) {
    return [&rs, at = size_t(0)]() mutable -> const uint8_t* { return at < rs.size() ? rs[at++].data() : nullptr; };
  };
  {
    Transaction tx(*db);
    ASSERT_EQ(t.addAll(stream(records)), WriteStatus::Ok);
    tx.commit();
  }
  // The limit is one more than the records expected, so a row too many would show in the size.
  std::vector<Row> rows = t.byNumber(1, records.size() + 1);
  ASSERT_EQ(rows.size(), records.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].record, records[i]) << i;
    // The first streamed record, at index 0, has number 2, right after the one added before.
    EXPECT_EQ(rows[i].recno, i + 2) << i;
  }
  // Reading by key finds the record only if the stream stored the key value as well as the bytes.
  EXPECT_EQ(t.readByKey(0, bdm.MASKY.valueOf(records[1234].data()))->record, records[1234]) << "its key value stored";

  // In both streams the first record alone would be accepted. The clash comes with the second:
  // "x1" meets "X1" of the same stream, and "a0" meets the "A0" stored at the start.
  for (const std::vector<Rec>& clash : {std::vector<Rec>{master("X1", "x"), master("x1", "same key")},
                                        std::vector<Rec>{master("Y1", "y"), master("a0", "stored already")}}) {
    Transaction tx(*db);
    EXPECT_EQ(t.addAll(stream(clash)), WriteStatus::DuplicateKey);
  }
  // 3000 streamed records and the one before them make 3001; X1 and Y1 must not be among them.
  EXPECT_EQ(t.count(), records.size() + 1) << "nothing of a refused stream stored";
}

TEST_F(PgEngineTest, RecordBytesAndKeyOrderAreExact) {
  auto db = connect();
  Table& t = db->create(est);
  // Key bytes across the whole range: control bytes, CP437 letters, 0xFF, and
  // orders of either sign (a SHORT sorts by its high byte first).
  const std::vector<std::pair<std::string, int>> keys = {
      {"\x01", 0}, {"a", -32768}, {"A", 300}, {"a", 1}, {"\x82", 0}, {"\x90", -1}, {"\xff\xff", 5}, {"z", 32767},
  };
  std::vector<Rec> stored;
  for (auto& [item, order] : keys) {
    Rec r = line("E1", item.c_str(), order, "MX");
    // Bytes no text would hold, in a field outside every key.
    est.ESTDESCR = std::string("\0\xff\x80 \x1b[2J", 9);
    // line() left its record in est, so taking the bytes again gives the same line with the
    // description added. The length 9 is spelled out there because the text begins with a zero
    // byte, where a plain C string would end.
    r = bytesOf(est);
    ASSERT_TRUE(t.add(r.data()).ok());
    stored.push_back(r);
  }
  // The order wanted is that of the key bytes. std::string compares them as unsigned, so 0xFF
  // comes after every letter instead of before it as a negative char would.
  std::vector<std::pair<std::string, Rec>> expected;
  for (const Rec& r : stored) expected.push_back({est.ESTKY.valueOf(r.data()), r});
  std::sort(expected.begin(), expected.end());

  std::vector<Row> rows = t.following(0, Bound::start(), 100);
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].record, expected[i].second) << "row " << i;
  // The same bytes seen straight from the table.
  auto raw = rawRows("estimate", "k1");
  ASSERT_EQ(raw.size(), rows.size());
  for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i].record, rows[i].record) << "row " << i;
}

// A record is not locked while it is being looked at. Each session saves against the version it
// read, and the loser has to read again before it can save.
TEST_F(PgEngineTest, TwoSessionsChangingOneRecordLoseNothing) {
  auto a = connect(), b = connect();
  Table& ta = a->create(bdm);
  OpenStatus status;
  Table& tb = *b->open(bdm, status);
  auto added = ta.add(master("M1", "as added").data());
  ASSERT_TRUE(added.ok());

  // Both read it; the first save wins, the second is refused and sees the first.
  Row seenA = *ta.read(added.recno), seenB = *tb.read(added.recno);
  ASSERT_TRUE(ta.change(seenA.recno, seenA.version, master("M1", "by A").data()).ok());
  EXPECT_EQ(tb.change(seenB.recno, seenB.version, master("M1", "by B").data()).status, WriteStatus::ChangedByAnother);
  // The fresh read brings both the other session's text and the version that the next change must
  // name.
  Row again = *tb.read(added.recno);
  EXPECT_EQ(again.record, master("M1", "by A"));
  ASSERT_TRUE(tb.change(again.recno, again.version, master("M1", "by B").data()).ok());

  Row last = *ta.read(added.recno);
  ASSERT_TRUE(ta.remove(last.recno, last.version).ok());
  EXPECT_EQ(tb.change(last.recno, last.version, master("M1", "too late").data()).status,
            WriteStatus::DeletedByAnother);
}

// Clients adding to counters at once, each retrying a refused save from the
// stored record: every addition counted once.
TEST_F(PgEngineTest, ConcurrentClientsLoseNoUpdate) {
  // 8 clients of 150 steps make 1200 additions, spread evenly over 4 counters: 300 for each.
  constexpr int Clients = 8, Steps = 150, Counters = 4;
  std::vector<uint32_t> recnos;
  {
    auto db = connect();
    Table& t = db->create(bdm);
    for (int i = 0; i < Counters; ++i) recnos.push_back(t.add(master(("C" + std::to_string(i)).c_str(), "", 0).data()).recno);
  }
  std::atomic<int> refusals{0};
  // Each client writes to its own row only, so the threads need no lock here; the rows are read
  // after the joins.
  std::vector<std::vector<int>> done(Clients, std::vector<int>(Counters, 0));
  std::vector<std::string> failures(Clients);
  std::vector<std::thread> clients;
  for (int c = 0; c < Clients; ++c)
    clients.emplace_back([&, c] {
      try {
        // Each thread has a declaration of its own, because the record is changed in its buffer; a
        // shared one would mix the clients' values.
        MasterFile mine;
        auto db = connect();
        OpenStatus status;
        Table& t = *db->open(mine, status);
        for (int s = 0; s < Steps; ++s) {
          // The clients walk over the counters in the same direction from different starts: client
          // 0 takes 0, 3, 2, 1 and client 1 takes 3, 2, 1, 0. Clients 0 and 4 start on the same
          // counter.
          const int which = (c * 7 + s * 3) % Counters;
          for (;;) {
            // The record is read again on every try. Repeating the change with the old bytes and a
            // new version would wipe out the other client's addition.
            Row r = *t.read(recnos[static_cast<size_t>(which)]);
            std::memcpy(mine.record(), r.record.data(), r.record.size());
            mine.MAMT = mine.MAMT.number() + 1;
            auto w = t.change(r.recno, r.version, mine.record());
            if (w.ok()) break;
            if (w.status != WriteStatus::ChangedByAnother) throw std::runtime_error("unexpected refusal");
            ++refusals;
          }
          // Counted only after a save that went through, so the sums below are what the server
          // accepted.
          ++done[static_cast<size_t>(c)][static_cast<size_t>(which)];
        }
      } catch (const std::exception& e) {
        // An exception that leaves a thread ends the whole program, so its text is kept and
        // checked after the joins.
        failures[static_cast<size_t>(c)] = e.what();
      }
    });
  for (auto& t : clients) t.join();
  for (const std::string& f : failures) ASSERT_EQ(f, "");

  auto db = connect();
  OpenStatus status;
  Table& t = *db->open(bdm, status);
  for (int i = 0; i < Counters; ++i) {
    int expected = 0;
    for (int c = 0; c < Clients; ++c) expected += done[static_cast<size_t>(c)][static_cast<size_t>(i)];
    Row r = *t.read(recnos[static_cast<size_t>(i)]);
    std::memcpy(bdm.record(), r.record.data(), r.record.size());
    EXPECT_EQ(bdm.MAMT.number(), expected) << "counter " << i;
  }
  // Without a single refusal the clients would have run one after the other and the sums would
  // prove nothing about concurrent saves.
  EXPECT_GT(refusals.load(), 0) << "the clients did meet";
}

// A Transaction that goes out of scope without commit() takes its writes back. Refused writes, by
// contrast, are outcomes: they do not spoil the step, and the writes before and after them are
// committed together.
TEST_F(PgEngineTest, AStepIsAllOrNothing) {
  auto db = connect();
  Table& t = db->create(est);
  {
    Transaction step(*db);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.add(line("E1", std::to_string(i).c_str(), 0, "M").data()).ok());
    // Left without commit: as if the step had failed half-way.
  }
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(t.count(), 0u);

  // A second session, because the first one sees its own uncommitted writes and could not tell
  // whether they show to others.
  auto other = connect();
  OpenStatus status;
  Table& seen = *other->open(est, status);
  Transaction step(*db);
  auto kept = t.add(line("E1", "1", 0, "M").data());
  ASSERT_TRUE(kept.ok());
  auto moved = t.add(line("E1", "2", 0, "M").data());
  ASSERT_TRUE(moved.ok());
  // Refusals inside the step leave the rest of it standing.
  EXPECT_EQ(t.add(line("e1", "1", 0, "M").data()).status, WriteStatus::DuplicateKey);
  EXPECT_EQ(t.change(moved.recno, moved.version, line("E1", "1", 0, "M").data()).status, WriteStatus::DuplicateKey);
  // The record has never had this version, so the refusal comes from the version and not from the
  // key.
  EXPECT_EQ(t.change(moved.recno, moved.version + 5, line("E1", "3", 0, "M").data()).status,
            WriteStatus::ChangedByAnother);
  // The change still goes through with the version from the add: the two refused changes above
  // left it as it was.
  ASSERT_TRUE(t.change(moved.recno, moved.version, line("E1", "3", 0, "M").data()).ok());
  EXPECT_EQ(seen.count(), 0u) << "nothing shows before the commit";
  step.commit();
  EXPECT_EQ(seen.count(), 2u);
  EXPECT_EQ(seen.read(moved.recno)->record, line("E1", "3", 0, "M"));
}

TEST_F(PgEngineTest, AStepThatFailedCannotCommit) {
  auto db = connect();
  Table& t = db->create(est);
  // The server refuses lines of estimate E2 (k3 is EST:ESTBYNO).
  PGconn* raw = PQconnectdb(conninfo_.c_str());
  // The trigger needs the estimate table, so it is made after create(). The bytes it looks for are
  // "E2" padded with three blanks, the estimate number as the key column holds it.
  PGresult* made = PQexec(raw,
                          "CREATE FUNCTION refuse_e2() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                          "IF NEW.k3 = '\\x4532202020'::bytea THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$; "
                          "CREATE TRIGGER refuse_e2 BEFORE INSERT ON estimate FOR EACH ROW EXECUTE FUNCTION refuse_e2()");
  ASSERT_EQ(PQresultStatus(made), PGRES_COMMAND_OK) << PQresultErrorMessage(made);
  PQclear(made);
  PQfinish(raw);

  // Begun by hand and not through Transaction, so that commit() itself can be called and seen to
  // fail.
  db->begin(TransactionKind::ReadWrite);
  ASSERT_TRUE(t.add(line("E1", "1", 0, "M").data()).ok());
  EXPECT_THROW(db->begin(TransactionKind::ReadWrite), engine::EngineFailure) << "no nesting";
  // A statement the server refuses spoils the transaction; its commit must not pass for one.
  EXPECT_THROW(t.add(line("E2", "1", 0, "M").data()), engine::EngineFailure);
  // PostgreSQL answers COMMIT in a failed transaction with a rollback and no error, so the engine
  // has to notice it and throw. The transaction is over afterwards, and the good line of E1 is
  // gone with it.
  EXPECT_THROW(db->commit(), engine::EngineFailure);
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(t.count(), 0u);
}

// The sum of the quantities tells which state a reader saw: 1000 before the change, 2000 after it,
// and anything between would be a mixture.
TEST_F(PgEngineTest, ASnapshotSeesAllOldOrAllNewAndNeverWaits) {
  auto writer = connect(), reader = connect();
  Table& w = writer->create(est);
  constexpr int Lines = 1000;
  std::vector<Row> rows;
  {
    Transaction load(*writer);
    for (int i = 0; i < Lines; ++i) ASSERT_TRUE(w.add(line("E1", "1", i, "M", 1).data()).ok());
    load.commit();
  }
  // The rows are kept for their numbers and versions, which the changes further down must name.
  rows = w.following(0, Bound::start(), Lines);
  ASSERT_EQ(rows.size(), size_t{Lines});

  OpenStatus status;
  Table& r = *reader->open(est, status);
  // Adds up the quantities page by page, as a report reads. 1000 lines make 15 pages of 64 and one
  // of 40; the empty page after them ends the loop. The rows pass through est, so its buffer is
  // overwritten.
  auto sum = [&] {
    double total = 0;
    for (Bound at = Bound::start();;) {
      std::vector<Row> page = r.following(0, at, 64);
      if (page.empty()) return total;
      for (const Row& row : page) {
        std::memcpy(est.record(), row.record.data(), row.record.size());
        total += est.ESTQTY.number();
      }
      // Key and record number together mark the place, so the next page starts right behind the
      // last row read.
      at = Bound::after(est.ESTKY.valueOf(page.back().record.data()), page.back().recno);
    }
  };

  writer->begin(TransactionKind::ReadWrite);
  for (const Row& row : rows) {
    std::memcpy(est.record(), row.record.data(), row.record.size());
    est.ESTQTY = 2;
    ASSERT_TRUE(w.change(row.recno, row.version, est.record()).ok());
  }
  // The writer holds every row; the report reads them all the same.
  reader->begin(TransactionKind::Snapshot);
  EXPECT_EQ(sum(), Lines * 1.0);
  writer->commit();
  // Each call of sum() sends new queries, so only the snapshot keeps them at the old values once
  // the writer has committed.
  EXPECT_EQ(sum(), Lines * 1.0) << "one snapshot to the end of the report";
  reader->commit();
  // Outside the snapshot the same session sees the new quantities.
  EXPECT_EQ(sum(), Lines * 2.0);
}

// A lock belongs to the session and is asked for by name. A refused tryLock returns false at once,
// and the holder can be looked up from another session.
TEST_F(PgEngineTest, SessionLockIsHeldByOneSessionUntilItEnds) {
  auto a = connect(), b = connect();
  ASSERT_TRUE(a->tryLock("ESTIMATE 00012"));
  EXPECT_FALSE(b->tryLock("ESTIMATE 00012"));
  EXPECT_TRUE(b->tryLock("ESTIMATE 00013")) << "another estimate is free";
  auto holder = b->holder("ESTIMATE 00012");
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->user, "kostra");
  EXPECT_EQ(holder->name, "ESTIMATE 00012");
  // The holder's time is in seconds since the epoch; 5 seconds are allowed between taking the lock
  // and this check.
  EXPECT_LE(std::abs(holder->since - static_cast<int64_t>(std::time(nullptr))), 5) << holder->since;
  EXPECT_FALSE(b->holder("ESTIMATE 00099"));

  a->unlock("ESTIMATE 00012");
  EXPECT_TRUE(b->tryLock("ESTIMATE 00012"));
  EXPECT_FALSE(a->tryLock("ESTIMATE 00012"));
  // Unlike unlock(), closing leaves the release to the server, which may take a moment; hence the
  // repeated tries below.
  b.reset();  // the session ends without unlocking
  EXPECT_TRUE(lockedWithinASecond(*a, "ESTIMATE 00012"));
}

// A program killed while it holds a lock: the server ends its session and
// the lock is free for the next user within a second.
TEST_F(PgEngineTest, SessionLockPassesOnWhenItsProgramIsKilled) {
  // The child reports through this pipe once it has tried for the lock, so the parent does not ask
  // before the lock is taken.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The fork comes before the parent connects, so the child does not inherit an open connection of
  // this test.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    char ok = 'n';
    try {
      auto db = connect();
      if (db->tryLock("ESTIMATE 00012")) ok = 'y';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      // Holds the lock until the kill. pause() returns after a handled signal, hence the loop.
      for (;;) pause();
    } catch (...) {
    }
    // Leaves without running destructors or the rest of the test program, which belong to the
    // parent.
    _exit(1);
  }
  // With the parent's copy of the write end closed, the read below returns 0 if the child dies
  // early, instead of waiting for ever.
  close(ready[1]);
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  close(ready[0]);
  ASSERT_EQ(got, 'y');

  auto db = connect();
  EXPECT_FALSE(db->tryLock("ESTIMATE 00012"));
  kill(child, SIGKILL);
  int status = 0;
  // Once waitpid returns, the program is gone, and what remains to wait for is the server noticing
  // it.
  waitpid(child, &status, 0);
  EXPECT_TRUE(lockedWithinASecond(*db, "ESTIMATE 00012"));
}

// What other sessions told of their writes by a second from now, and of
// those that were on their way then.
std::vector<const FileDeclaration*> toldWithinASecond(StorageEngine& db) {
  std::vector<const FileDeclaration*> told;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);;) {
    told = db.changedByOthers();
    // Stops at the first news, or after a second with none.
    if (!told.empty() || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Another table's notice may still be on its way, so it waits a little longer and adds what
  // arrives, each declaration once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const FileDeclaration* f : db.changedByOthers())
    if (std::find(told.begin(), told.end(), f) == told.end()) told.push_back(f);
  return told;
}

// Asking hands over the news gathered since the last time, so a second question with no writes
// between gives an empty list. Both sessions opened the same declaration objects, which is why the
// pointers can be compared.
TEST_F(PgEngineTest, OtherSessionsAreToldOfCommittedWrites) {
  auto a = connect(), b = connect();
  Table& ta = a->create(bdm);
  Table& tea = a->create(est);
  OpenStatus status;
  b->open(bdm, status);  // b has no list of estimate lines open
  using Told = std::vector<const FileDeclaration*>;
  EXPECT_EQ(a->changedByOthers(), Told{});
  EXPECT_EQ(b->changedByOthers(), Told{}) << "from now on";

  auto added = ta.add(master("M1", "one").data());
  ASSERT_TRUE(ta.add(master("M2", "two").data()).ok());
  ASSERT_TRUE(tea.add(line("E1", "1", 0, "M1").data()).ok());
  EXPECT_EQ(toldWithinASecond(*b), Told{&bdm}) << "once for both additions; nothing of a table b has not open";
  EXPECT_EQ(a->changedByOthers(), Told{}) << "a session is not told of its own writes";

  {
    Transaction step(*a);
    ASSERT_TRUE(ta.change(added.recno, added.version, master("M1", "changed").data()).ok());
    // Time enough for a notice sent too early to arrive; without the wait an empty list would
    // prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(b->changedByOthers(), Told{}) << "nothing before the commit";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(b->changedByOthers(), Told{}) << "nothing of a rolled-back step";

  // added.version is still good because the change above was rolled back.
  ASSERT_TRUE(ta.remove(added.recno, added.version).ok());
  EXPECT_EQ(toldWithinASecond(*b), Told{&bdm});
  EXPECT_EQ(ta.remove(added.recno, added.version).status, WriteStatus::DeletedByAnother);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(b->changedByOthers(), Told{}) << "a refused write changed nothing";
}

TEST_F(PgEngineTest, ALostServerIsAFailureNotAnOutcome) {
  auto db = connect();
  Table& t = db->create(bdm);
  PGconn* raw = PQconnectdb(conninfo_.c_str());
  // Ends every session on this database except the one that asks, so the engine's connection is
  // cut without its knowing.
  PQclear(PQexec(raw, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
                      "AND datname = current_database()"));
  PQfinish(raw);
  EXPECT_THROW(t.add(master("M1", "x").data()), engine::EngineFailure);
  // The second call fails as well: a lost connection is not taken up again quietly, nor does a
  // read give an empty result.
  EXPECT_THROW(t.read(1), engine::EngineFailure);
}

// No server needed: a connection that fails says why without the password.
TEST(PgConnection, APasswordNeverShowsInAMessage) {
  // The strings below fail at different points: some are well formed but lead to a socket that
  // does not exist, others have a bad escape, a bad port or an open quote and fail while being
  // read. The password must stay out of the message in each case.
  const std::string secret = "S3cret-pw";
  for (const std::string& conninfo : {
           "host=/nonexistent-kostra-socket user=estimator password=" + secret,
           "postgresql://estimator:" + secret + "@%2Fnonexistent-kostra-socket/kostra",
           "postgresql://estimator:" + secret + "@/%zz",
           "host=/tmp password=" + secret + " port=notanumber",
           "password='" + secret,
       }) {
    try {
      engine::connectPostgres(conninfo);
      ADD_FAILURE() << "connected with " << conninfo;
    } catch (const engine::EngineFailure& e) {
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
      // An empty message would pass the check above, so it has to say something.
      EXPECT_NE(std::string(e.what()), "");
    }
  }
}

}  // namespace
}  // namespace kostra
