#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/file_declaration.h"

// A storage engine holds the records of the data files somewhere other than
// the folder's own files. It stores what the keyed-file layer needs and no
// more: per data file, the exact record bytes under a record number and a
// version, and for every key the key value Key::valueOf gives, in the order
// of (key value compared byte by byte, record number). The layer keeps the
// record buffer, the current record and the sequential place itself and asks
// the engine only for the entries next to a place.

namespace kostra::engine {

// A place between two entries of one key's order, as the layer keeps it.
struct Bound {
  enum Kind { Start, End, Before, After } kind = Start;
  std::string value;   // the key value of the entry next to the place (Before, After)
  uint32_t recno = 0;  // its record number; Before with 0: before every entry of that value

  static Bound start() { return {}; }
  static Bound end() { return {End, {}, 0}; }
  static Bound before(std::string v, uint32_t r) { return {Before, std::move(v), r}; }
  static Bound after(std::string v, uint32_t r) { return {After, std::move(v), r}; }
};

// One stored record.
struct Row {
  uint32_t recno = 0;
  uint64_t version = 0;  // changes with every write of the record
  std::vector<uint8_t> record;
};

// How a write ended. Anything else (the server gone, a statement refused)
// throws EngineFailure.
enum class WriteStatus {
  Ok,
  DuplicateKey,      // a unique key holds the value already: nothing written
  ChangedByAnother,  // the record's stored version is not the one given: nothing written
  DeletedByAnother,  // the record is no longer there
  Busy,              // another user's transaction kept the record longer than a write waits: nothing written
};

struct WriteResult {
  WriteStatus status = WriteStatus::Ok;
  uint32_t recno = 0;    // add: the new record's number
  uint64_t version = 0;  // add, change: the version now stored
  bool ok() const { return status == WriteStatus::Ok; }
};

// A failure the engine cannot turn into an outcome of the operation: the
// connection lost, the server refusing a statement, stored data that does not
// fit the declaration. The message never holds a password.
struct EngineFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A statement that waited for another session longer than the engine lets
// it wait (or that the server cancelled on a timeout of its own): nothing
// of it was done. Inside a transaction, the transaction cannot go on.
struct EngineBusy : EngineFailure {
  using EngineFailure::EngineFailure;
};

// The connection to the server is gone (a restart of the server, a session
// ended by its administrator, the network): the statement's outcome is
// unknown, and a transaction under way is lost. StorageEngine::reconnect()
// makes a new connection.
struct EngineLost : EngineFailure {
  using EngineFailure::EngineFailure;
};

// A stored record that does not fit itself: the key values the server
// keeps of it are not those its bytes give (written outside the program).
// The record is named; nothing is made of it.
struct EngineDamage : EngineFailure {
  using EngineFailure::EngineFailure;
};

// Told when a statement has waited a moment for another session (`who`:
// the logins of the sessions it waits for), and when that wait is over.
struct WaitWatch {
  std::function<void(const std::string& who)> began;
  std::function<void()> ended;
};

// The stored records of one data file. Keys are numbered as in the
// declaration, from 0.
class Table {
 public:
  virtual ~Table() = default;
  virtual const FileDeclaration& declaration() const = 0;

  // Up to `limit` rows after the place in the key's order, nearest first.
  virtual std::vector<Row> following(size_t key, const Bound& from, size_t limit) = 0;
  // Up to `limit` rows before the place, nearest first (so in falling order).
  virtual std::vector<Row> preceding(size_t key, const Bound& from, size_t limit) = 0;

  // The first record (lowest record number) whose key value equals `value`.
  virtual std::optional<Row> readByKey(size_t key, std::string_view value) = 0;
  virtual std::optional<Row> read(uint32_t recno) = 0;
  // Up to `limit` rows with record numbers above `after`, lowest first: the
  // whole table page by page, in the order its records were added.
  virtual std::vector<Row> byNumber(uint32_t after, size_t limit) = 0;
  // Every record's number, lowest first, without the records.
  virtual std::vector<uint32_t> numbers() = 0;

  // A record of recordLength() bytes.
  virtual WriteResult add(const uint8_t* record) = 0;
  // Records of recordLength() bytes added in one stream, in the order
  // `next` gives them (nullptr: no more), numbered on from the last: a load
  // of many records. Inside a transaction. A value of a unique key held
  // twice, or held already, is DuplicateKey: nothing added, the transaction
  // spoilt.
  virtual WriteStatus addAll(const std::function<const uint8_t*()>& next) = 0;
  // Writes only when the stored version is `version`.
  virtual WriteResult change(uint32_t recno, uint64_t version, const uint8_t* record) = 0;
  virtual WriteResult remove(uint32_t recno, uint64_t version) = 0;

  // A record other than `except` holds the value in that key (unique or not).
  virtual bool taken(size_t key, std::string_view value, uint32_t except) = 0;
  virtual uint32_t count() = 0;
};

// How a transaction sees the data.
enum class TransactionKind {
  ReadWrite,  // a multi-record step: all of it or nothing
  Snapshot,   // a report or export: one consistent view, never waiting for a writer
};

// Who holds a hold: the login of the session that took it, and when.
struct LockHolder {
  std::string name;   // what is held ("kostra estimate 00100")
  std::string user;   // the server login of the holder's session, as the server knows it
  int64_t since = 0;  // when it was taken, seconds since 1970
};

// One change kept in the server's history: who made it (the session's login),
// when (the server's clock, microseconds since 1970) and the record's bytes
// before and after (empty for an addition, a deletion). `batch` is the same
// for every change of one transaction.
struct HistoryRow {
  int64_t batch = 0;
  int64_t micros = 0;
  std::string login;
  std::string file;  // "ESTIMATE.DAT"
  uint32_t recno = 0;
  uint8_t kind = 0;  // 1 added, 2 changed, 3 deleted
  std::vector<uint8_t> before, after;
};

// One connection's view of the stored data files.
class StorageEngine {
 public:
  virtual ~StorageEngine() = default;

  enum class OpenStatus { Ok, Missing, DeclarationDiffers };
  // The stored table of a data file, checked against its declaration;
  // nullptr with Missing or DeclarationDiffers. The table lives as long as
  // the engine; the declaration must too.
  virtual Table* open(const FileDeclaration& declaration, OpenStatus& status) = 0;
  // Creates the empty table of a data file when there is none; then open().
  virtual Table& create(const FileDeclaration& declaration) = 0;

  // The open tables that other sessions wrote to since the last call, each
  // once, so that lists can read their page again; the first call starts the
  // listening and returns none. Never waits. A write in a transaction is told
  // when the transaction commits.
  virtual std::vector<const FileDeclaration*> changedByOthers() = 0;

  // Transactions. Nested begin() is refused with EngineFailure.
  virtual void begin(TransactionKind kind) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool inTransaction() const = 0;

  // Holds: held until unlock() or the end of the session, however it ends,
  // or until another session breaks them. They are the program's own, kept
  // in the database's table of holds, and taken only through it: a session
  // of another client cannot fake one. tryLock() does not wait for another
  // holder; taken again by its holder, a hold is still one.
  virtual bool tryLock(std::string_view name) = 0;
  virtual void unlock(std::string_view name) = 0;
  // The holder of a name other than this session; none when nobody else holds it.
  virtual std::optional<LockHolder> holder(std::string_view name) = 0;
  // Every hold, by name.
  virtual std::vector<LockHolder> holders() = 0;
  // Ends the hold of a name, whoever holds it; its holder is told
  // (brokenHolds). The holder's login; none when nobody held it.
  virtual std::optional<std::string> breakHold(std::string_view name) = 0;
  // The holds of this session that another session broke since the last
  // call (the names). Never waits.
  virtual std::vector<std::string> brokenHolds() = 0;

  // What the database lacks for the program (its tables, its holds), as a
  // reason; empty when it has all of it.
  virtual std::string missingForProgram() = 0;
  // Whether this session's login may write records (not a read-only role).
  virtual bool mayWriteRecords() = 0;
  // The program's tables of holds and their functions, made or brought up to
  // date (kostra db init); then the two group roles with their grants: one
  // that reads everything, one that also writes. Roles that do not exist are
  // made (this needs the right to make roles).
  virtual void prepareHolds() = 0;
  // The database's name, and its schema's where that is not public
  // ("kostra", "kostra_north"): what the office's roles are named after.
  virtual std::string officeName() = 0;
  virtual void grantRoles(const std::string& readRole, const std::string& writeRole) = 0;

  // The history: every write of a record, kept by the server itself in the
  // transaction of the write, in a table only the program's functions write.
  // Whether this database keeps it (kostra db init makes it).
  virtual bool keepsHistory() = 0;
  // Every change kept, a transaction's changes together, the transactions
  // in the order they were written; in a transaction, as it sees them.
  virtual std::vector<HistoryRow> history() = 0;
  // Inside a transaction: no other session writes a record of any table
  // until it ends (a write waits, and is BUSY past the engine's wait);
  // EngineBusy when another session's transaction has written already and
  // keeps on past that wait. What a load counts stays so until it commits.
  virtual void keepOtherWritersOut() = 0;
  // Inside a transaction, by the tables' owner only (kostra db load): the
  // server keeps no history of this transaction's writes from now on (false,
  // and nothing done, for any other login) ...
  virtual bool leaveOutOfHistory() = 0;
  // ... and keeps these rows instead, each batch (numbered from 1 in the
  // order given) as one transaction's, after every change kept so far.
  virtual void loadHistory(const std::vector<HistoryRow>& rows) = 0;

  // A new connection in place of one that was lost, with the settings of
  // the first; the session's holds are gone with the old one. Throws
  // EngineFailure when the server cannot be reached.
  virtual void reconnect() = 0;

  // The statements sent to the server so far: what a key or a report costs
  // over a network, one round trip each.
  virtual uint64_t statementsSent() const = 0;

  // Who is told of a statement that waits (a write of a record another
  // user's transaction holds).
  virtual void watchWaits(WaitWatch watch) = 0;
};

// Begins a transaction and rolls it back unless commit() was called.
class Transaction {
 public:
  explicit Transaction(StorageEngine& engine, TransactionKind kind = TransactionKind::ReadWrite) : engine_(engine) {
    engine_.begin(kind);
  }
  ~Transaction() {
    if (done_) return;
    try {
      engine_.rollback();
    } catch (...) {
      // The connection is gone, and the transaction with it.
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    done_ = true;
    engine_.commit();
  }
  void rollback() {
    done_ = true;
    engine_.rollback();
  }

 private:
  StorageEngine& engine_;
  bool done_ = false;
};

}  // namespace kostra::engine
