#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "data/engine/storage_engine.h"
#include "data/history.h"

// A shared database that the five data files of a run are kept in, in place
// of the folder's files (KOSTRA_DATABASE): one connection to the server, for
// the files of one run. Beside the records it holds what several users of
// one database need of each other:
//  - which files other users wrote to, so that open lists read their page
//    again at the next key;
//  - who edits which estimate: an estimate's names record and items are
//    written only by the session that holds the estimate, a lock of the
//    server that ends with the session, however it ends;
//  - transactions: a step of many writes is one, a report reads one
//    snapshot.
// A failure of the server (the connection gone) throws Halt with error 80,
// but in begin(), commit() and rollback(), which pass engine::EngineFailure
// on to the step or the report that decides what it means.

namespace kostra {

class Database {
 public:
  // `place` names the database for messages ("database D on host H"), never
  // its user or password.
  Database(std::unique_ptr<engine::StorageEngine> engine, std::string place);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  engine::StorageEngine& engine() { return *engine_; }
  const std::string& place() const { return place_; }

  // Another user wrote to the file since the last time this was asked of
  // it; never waits.
  bool changedByOthers(const FileDeclaration& file);

  // ---- estimates

  // Holds the estimate for this session until releaseEstimate() or the end
  // of the session: true when this session holds it now (also when it did
  // already), false when another session does.
  bool holdEstimate(std::string_view number);
  void releaseEstimate(std::string_view number);
  bool holdsEstimate(std::string_view number) const;
  // "IN USE BY name SINCE hh:mm" when another session holds the estimate,
  // else empty: the login of the holder's session, the time in the local
  // time zone.
  std::string inUseMessage(std::string_view number);
  // Whether another session broke this session's hold of the estimate
  // (kostra db release) since it was last asked; the hold is gone then.
  bool holdBroken(std::string_view number);

  // The session's login may only read: every write is refused (error 85),
  // no estimate is held.
  bool readOnly();

  // A time of the server's clock (seconds since 1970) as `format` writes it
  // (strftime) in the local time zone.
  static std::string localTime(int64_t seconds, const char* format);
  // The name an estimate is held under (its number as its key compares it).
  static std::string holdNameOf(std::string_view number) { return lockName(number); }

  // Before a write of an estimate's record: true when the session holds the
  // estimate, or could take it for the write (inside a transaction until it
  // ends, else until endWrite()).
  bool mayWrite(std::string_view number);
  void endWrite();

  // ---- transactions (storage_engine.h); holds taken for the writes of a
  // transaction end with it.
  void begin(engine::TransactionKind kind);
  void commit();
  void rollback();
  bool inTransaction() const { return engine_->inTransaction(); }
  // Inside a snapshot transaction: every read sees the data as it was at
  // its beginning, however long ago that was.
  bool inSnapshot() const { return snapshot_ && engine_->inTransaction(); }
  // A reading of one moment whose connection was lost cannot go on: a new
  // connection would read the data as it is now beside what was read as it
  // was. The reading ends (a Halt, CONNECTION LOST) and every read after it
  // until the snapshot ends is refused the same way.
  [[noreturn]] void snapshotLost(const char* op, const std::string& where);
  bool snapshotWasLost() const { return snapshotLost_; }
  // A transaction whose connection was lost went with it: until it ends,
  // nothing more of it reaches the server (a write there would be saved
  // alone), and its commit fails.
  bool transactionWasLost() const { return transactionLost_; }

  // Counts what may change what this session reads: its own writes (told
  // before each by noteOwnWrite), the beginnings and ends of its
  // transactions, a connection made again. Rows read ahead while the count
  // was another are not served.
  uint64_t readEpoch() const { return epoch_; }
  void noteOwnWrite() { ++epoch_; }

  // ---- waits: `show` gets "WAITING FOR name ..." once a write has waited a
  // moment for another user's transaction, and an empty text when the wait
  // is over (the write then done, or refused as busy).
  void watchWaits(std::function<void(const std::string& text)> show);

  // ---- a lost connection: connected again, tried for some seconds (said
  // through the function of watchWaits), and the holds taken again; one that
  // another session took meanwhile is told as broken (holdBroken). False
  // when the server stays away.
  bool recover();
  // The Halt for a lost connection that could not be made again: what the
  // server said, and that what was saved before is kept.
  [[noreturn]] void lostForGood(const char* op, const std::string& where, const engine::EngineFailure& e);

 private:
  static std::string lockName(std::string_view number);
  template <typename F>
  auto onServer(const char* op, F&& body);
  bool take(const std::string& name);
  void releaseForWrites();
  template <typename F>
  void endTransaction(F&& end);

  std::unique_ptr<engine::StorageEngine> engine_;
  std::string place_;
  std::set<const FileDeclaration*> changed_;
  std::set<std::string> held_;         // estimates held by holdEstimate()
  std::set<std::string> heldForWrite_; // taken for a write or a transaction's writes
  std::set<std::string> broken_;       // held, and broken by another session
  std::optional<bool> mayWriteRecords_;
  std::function<void(const std::string& text)> show_;
  bool snapshot_ = false;
  bool snapshotLost_ = false;
  bool open_ = false;             // begun and not yet ended
  bool transactionLost_ = false;  // open, and its connection lost
  uint64_t epoch_ = 0;
};

// The history the server keeps of the database's writes (one entry a
// transaction: who, when, each record before and after), read through the
// same interface as a folder's, in the database's transaction at the time
// of the reading (a reader's snapshot: as the same moment as its records).
// A database whose tables were made before the server kept a history has
// none: ENOTSUP (kostra db init makes it).
class ServerHistory : public HistorySource {
 public:
  explicit ServerHistory(Database& db);
  int error() const override { return error_; }
  bool settling() const override { return false; }
  std::vector<HistoryEntry>& entries() override { return entries_; }
  std::string name() const override { return name_; }

  // The engine's rows as entries, a batch's rows in one, and back.
  static std::vector<HistoryEntry> entriesOf(const std::vector<engine::HistoryRow>& rows);
  static std::vector<engine::HistoryRow> rowsOf(const std::vector<HistoryEntry>& entries);

 private:
  int error_ = 0;
  std::string name_;
  std::vector<HistoryEntry> entries_;
};

}  // namespace kostra
