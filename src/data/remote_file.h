#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "data/database.h"
#include "data/file_backend.h"
#include "data/keyed_file.h"

// The keyed-file operations of one data file kept in a shared database
// (database.h), with the contract of DataFile (keyed_file.h): the file keeps
// its record buffer, its current record and its sequential place, and asks
// the server only for the entries next to the place, one index walk each.
//
// Sequential reads are read ahead: the first next() or eof() after the
// place was set asks for a screenful of entries in one statement, and the
// reads that follow in the same direction are served from them; each
// further statement of an unbroken run asks for twice as many (up to
// MostAhead in a snapshot), so a report or an export reads in large batches. Rows read
// ahead are served only while they still show what the server would give:
// never after a write of this session, the beginning or end of a
// transaction, or a new connection; outside a snapshot transaction only for
// a moment (FreshFor), the time one key takes to fill a page; and never
// after the place was set again, so every key of a list reads anew. A
// change is checked against the version read, as ever.
//
// What differs from a folder's file is what several users bring:
//  - put() and remove() write only the version of the record this session
//    read: another user's write in between is error 81 (CHANGED BY ANOTHER
//    USER) or 82 (DELETED BY ANOTHER USER), nothing written;
//  - a file whose writes are guarded by an estimate number (the items and
//    the names) writes only the records of estimates the session holds or
//    can take for the write: else error 83, the error text saying who holds
//    it ("IN USE BY anna SINCE 09:15");
//  - a write that waited for another user's transaction longer than the
//    engine lets it is error 84 (BUSY: try again), nothing written;
//  - a login that may only read writes nothing: error 85 (READ ONLY);
//  - a lost connection is made again (Database::recover) and the operation
//    goes on: a read is asked again, a write is checked by the stored
//    version and done at most once; inside a transaction, which is lost,
//    the operation fails with error 80 (CONNECTION LOST: NOT SAVED);
//  - any other failure of the server, and a server that stays away, throw
//    Halt with error 80.

namespace kostra {

class RemoteFile : public FileBackend {
 public:
  RemoteFile(DataFile& file, Database& db) : file_(file), db_(db) {}

  // Writes of a record need the estimate its field names.
  void guardWritesBy(const StringField* field) override { guard_ = field; }
  Database& database() { return db_; }

  void open() override;
  void create() override;
  void close() override;
  // The server keeps its indexes itself: opened when it is not.
  void rebuildKeys() override {
    if (!isOpen()) open();
    else ok();
  }
  bool isOpen() const override { return table_ != nullptr; }

  void set(size_t key) override;
  void setEnd(size_t key) override;
  void setAt(size_t key, uint32_t recno) override;
  void next() override;
  void previous() override;
  bool eof() override;
  bool bof() override;
  void skip(int count) override;

  void get(size_t key) override;
  void get(uint32_t recno) override;
  int stored(uint32_t recno, std::vector<uint8_t>& out) override;
  uint32_t pointer() const override { return current_; }
  void clearCurrent() override { current_ = 0; }

  void add() override;
  void put() override;
  void remove() override;
  bool duplicate(size_t key) override;
  uint32_t records() override;

  // A database's writes are in when the server answers: nothing to cache,
  // hold back or flush.
  void cache(size_t, double) override { ok(); }
  void setBulk(bool) override { ok(); }
  void flush(bool) override { ok(); }

 private:
  static constexpr const char* ConnectionLost = "CONNECTION LOST: NOT SAVED";
  static constexpr const char* MaybeSaved = "CONNECTION LOST: LOOK WHETHER IT WAS SAVED";

  template <typename F>
  auto guarded(const char* op, F&& body);
  template <typename W, typename C>
  std::optional<engine::WriteResult> afterLoss(const char* op, W&& write, C&& check);
  std::optional<engine::WriteResult> addedAlready(engine::Table& t);
  [[noreturn]] void halt(const char* op, const engine::EngineFailure& e);
  [[noreturn]] void lostForGood(const char* op, const engine::EngineFailure& e);
  [[noreturn]] void snapshotLost(const char* op);
  void transactionLost();
  engine::Table& ready(const char* op);
  engine::Table* openTable(const char* op);
  void fail(int code) { file_.errors().set(code); }
  void ok() { file_.errors().clear(); }
  // The row read becomes the buffer and the current record.
  void take(const engine::Row& row);
  std::string valueOf(size_t key, const uint8_t* record) const;
  void placeAfterCurrent();
  void setPlace(engine::Bound place);
  void readNextTo(const char* op, bool forward);
  void found(const std::optional<engine::Row>& row);
  // False, with error 83, when a record of an estimate another user holds
  // would be written.
  bool mayWrite(const uint8_t* before, const uint8_t* after);
  bool refused(const engine::WriteResult& r);
  void nowStored(uint32_t recno, uint64_t version);

  // ---- reading ahead
  // A screenful and one more, to begin with; a batch at most, in a
  // snapshot and outside one (where rows read ahead age soon).
  static constexpr size_t FirstAhead = 32, MostAhead = 16384, MostAheadUnsettled = 512;
  static constexpr std::chrono::milliseconds FreshFor{250};
  struct ReadAhead {
    std::deque<engine::Row> rows;  // the entries next to the place, nearest first
    bool forward = true;
    bool toTheEnd = false;         // nothing lies beyond the rows in their direction
    bool filled = false;
    size_t nextBatch = FirstAhead;
    uint64_t epoch = 0;
    std::chrono::steady_clock::time_point readAt;
  };
  // The place is set anew: nothing read ahead is served, the next batch is a first one.
  void dropReadAhead();
  bool readAheadServes(bool forward) const;
  void readAhead(engine::Table& t, bool forward);

  DataFile& file_;
  Database& db_;
  engine::Table* table_ = nullptr;
  const StringField* guard_ = nullptr;
  size_t seqKey_ = 0;
  engine::Bound place_;
  uint32_t current_ = 0;
  uint64_t version_ = 0;  // of the current record, as read
  std::vector<uint8_t> stored_;
  ReadAhead ahead_;
  bool placeAfterRead_ = false;  // the place lies just after the current record, read forward
};

}  // namespace kostra
