#include "data/remote_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace kostra {

using engine::Bound;
using engine::EngineFailure;
using engine::Row;
using engine::WriteStatus;

// Runs an operation; a failure of the server ends the program as a failing
// disk would, with what the server said. A lost connection is made again:
// a read is then asked once more; inside a transaction, which went with the
// connection, the operation fails (error 80, CONNECTION LOST) for the step
// to give up. Inside a reading of one moment nothing is asked again: the
// reading ends (Database::snapshotLost). The writes look after their own
// outcome (afterLoss).
template <typename F>
auto RemoteFile::guarded(const char* op, F&& body) {
  using Result = decltype(body());
  if (db_.snapshotWasLost()) snapshotLost(op);
  if (db_.transactionWasLost()) {
    transactionLost();
    if constexpr (!std::is_void_v<Result>) return Result{};
    else return;
  }
  const bool inTransaction = db_.inTransaction(), inSnapshot = db_.inSnapshot();
  try {
    // A read that waited past the lock timeout (an administrator's lock of
    // the whole table) waits on, said on the message row; the writes end
    // their own waits as BUSY.
    for (;;) {
      try {
        return body();
      } catch (const engine::EngineBusy&) {
        if (inTransaction) break;  // the transaction cannot go on: its step gives up
      }
    }
    file_.errors().set(err::Busy);
    if constexpr (!std::is_void_v<Result>) return Result{};
    else return;
  } catch (const engine::EngineLost& e) {
    if (inSnapshot) snapshotLost(op);
    if (!db_.recover()) lostForGood(op, e);
  } catch (const EngineFailure& e) {
    halt(op, e);
  }
  if (inTransaction) {
    transactionLost();
    if constexpr (!std::is_void_v<Result>) return Result{};
    else return;
  }
  try {
    return body();
  } catch (const EngineFailure& e) {
    halt(op, e);
  }
}

// A record the server holds damaged ends the program as one of a folder's
// damaged files does, naming it.
void RemoteFile::halt(const char* op, const EngineFailure& e) {
  const int code = dynamic_cast<const engine::EngineDamage*>(&e) ? err::InvalidDataFile : err::DatabaseError;
  file_.errors().set(code);
  throw Halt(op, file_.fileName(), code, 0, e.what());
}

void RemoteFile::lostForGood(const char* op, const EngineFailure& e) {
  file_.errors().set(err::DatabaseError);
  db_.lostForGood(op, file_.fileName(), e);
}

void RemoteFile::snapshotLost(const char* op) {
  current_ = 0;
  dropReadAhead();
  file_.errors().set(err::DatabaseError);
  db_.snapshotLost(op, file_.fileName());
}

void RemoteFile::transactionLost() {
  current_ = 0;
  dropReadAhead();
  file_.errors().set(err::DatabaseError);
  file_.errors().text = ConnectionLost;
}

// A write whose connection was lost on the way: connected again, what is
// stored now tells whether it was done (`check`), so it is never done
// twice. Inside a transaction it went with the connection: error 80.
template <typename W, typename C>
std::optional<engine::WriteResult> RemoteFile::afterLoss(const char* op, W&& write, C&& check) {
  if (db_.snapshotWasLost()) snapshotLost(op);
  if (db_.transactionWasLost()) {
    transactionLost();
    return std::nullopt;
  }
  const bool inTransaction = db_.inTransaction(), inSnapshot = db_.inSnapshot();
  try {
    return write();
  } catch (const engine::EngineLost& e) {
    if (inSnapshot) snapshotLost(op);
    if (!db_.recover()) lostForGood(op, e);
  }
  if (inTransaction) {
    transactionLost();
    return std::nullopt;
  }
  return check();
}

// The file's table; none when the database has no table for it. One of
// another layout ends the program, as a folder's file of another
// declaration does.
engine::Table* RemoteFile::openTable(const char* op) {
  engine::StorageEngine::OpenStatus status;
  engine::Table* t = db_.engine().open(file_, status);
  if (status == engine::StorageEngine::OpenStatus::DeclarationDiffers) {
    file_.errors().set(err::InvalidRecordDeclaration);
    throw Halt(op, file_.fileName(), err::InvalidRecordDeclaration, 0, db_.place());
  }
  return t;
}

engine::Table& RemoteFile::ready(const char* op) {
  if (table_ || (table_ = openTable(op))) return *table_;
  file_.errors().set(err::FileNotFound);
  throw Halt(op, file_.fileName(), err::FileNotFound, 0, db_.place());
}

void RemoteFile::open() {
  guarded("OPEN", [&] {
    if (table_) {
      fail(err::FileAlreadyOpen);
      return;
    }
    table_ = openTable("OPEN");
    current_ = 0;
    setPlace(Bound::start());
    if (!table_) fail(err::FileNotFound);
    else ok();
  });
}

void RemoteFile::create() {
  guarded("CREATE", [&] {
    table_ = &db_.engine().create(file_);
    current_ = 0;
    setPlace(Bound::start());
    ok();
  });
}

void RemoteFile::close() {
  // Closing an open file is an operation like any other and sets the error
  // state, as a folder's file does; there is nothing for it to fail on.
  const bool wasOpen = table_ != nullptr;
  table_ = nullptr;
  current_ = 0;
  setPlace(Bound::start());
  if (wasOpen) ok();
}

std::string RemoteFile::valueOf(size_t key, const uint8_t* record) const {
  return file_.keys()[key]->valueOf(record);
}

void RemoteFile::take(const Row& row) {
  std::memcpy(file_.record(), row.record.data(), row.record.size());
  stored_ = row.record;
  current_ = row.recno;
  version_ = row.version;
}

void RemoteFile::placeAfterCurrent() { setPlace(Bound::after(valueOf(seqKey_, file_.record()), current_)); }

void RemoteFile::setPlace(Bound place) {
  place_ = std::move(place);
  placeAfterRead_ = false;
  dropReadAhead();
}

// ---- reading ahead

void RemoteFile::dropReadAhead() {
  ahead_.rows.clear();
  ahead_.filled = false;
  ahead_.nextBatch = FirstAhead;
}

// The rows read ahead are the entries next to the place in that direction,
// as the server would give them now.
bool RemoteFile::readAheadServes(bool forward) const {
  if (!ahead_.filled || ahead_.forward != forward || ahead_.epoch != db_.readEpoch()) return false;
  if (ahead_.rows.empty() && !ahead_.toTheEnd) return false;
  return db_.inSnapshot() || std::chrono::steady_clock::now() - ahead_.readAt < FreshFor;
}

// One statement for the entries next to the place: a batch twice the last
// one's while the reads go on in the same direction.
void RemoteFile::readAhead(engine::Table& t, bool forward) {
  const size_t batch = ahead_.filled && ahead_.forward == forward ? ahead_.nextBatch : FirstAhead;
  std::vector<Row> rows = forward ? t.following(seqKey_, place_, batch) : t.preceding(seqKey_, place_, batch);
  ahead_.toTheEnd = rows.size() < batch;
  ahead_.rows.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  ahead_.forward = forward;
  ahead_.filled = true;
  ahead_.nextBatch = std::min(batch * 2, db_.inSnapshot() ? MostAhead : MostAheadUnsettled);
  ahead_.epoch = db_.readEpoch();
  ahead_.readAt = std::chrono::steady_clock::now();
}

// ---- positioning and sequential reading

void RemoteFile::set(size_t key) {
  guarded("SET", [&] {
    ready("SET");
    seqKey_ = key;
    setPlace(Bound::start());
    ok();
  });
}

void RemoteFile::setEnd(size_t key) {
  guarded("SET", [&] {
    ready("SET");
    seqKey_ = key;
    setPlace(Bound::end());
    ok();
  });
}

void RemoteFile::setAt(size_t key, uint32_t recno) {
  guarded("SET", [&] {
    ready("SET");
    seqKey_ = key;
    setPlace(Bound::before(valueOf(key, file_.record()), recno));
    ok();
  });
}

// The entry next to the place, one way or the other, made current; the
// place then lies on the far side of it, and the rows read ahead beyond
// it are still the entries next to the place.
void RemoteFile::readNextTo(const char* op, bool forward) {
  guarded(op, [&] {
    engine::Table& t = ready(op);
    if (!readAheadServes(forward)) readAhead(t, forward);
    if (ahead_.rows.empty()) {
      fail(err::RecordNotAvailable);
      return;
    }
    take(ahead_.rows.front());
    ahead_.rows.pop_front();
    const std::string value = valueOf(seqKey_, file_.record());
    place_ = forward ? Bound::after(value, current_) : Bound::before(value, current_);
    placeAfterRead_ = forward;
    ok();
  });
}

void RemoteFile::next() { readNextTo("NEXT", true); }

void RemoteFile::previous() { readNextTo("PREVIOUS", false); }

// Whether an entry lies next to the place: the statement that tells reads
// ahead for the next() or previous() that follows.
bool RemoteFile::eof() {
  return guarded("EOF", [&] {
    engine::Table& t = ready("EOF");
    if (!readAheadServes(true)) readAhead(t, true);
    return ahead_.rows.empty();
  });
}

bool RemoteFile::bof() {
  return guarded("BOF", [&] {
    engine::Table& t = ready("BOF");
    if (!readAheadServes(false)) readAhead(t, false);
    return ahead_.rows.empty();
  });
}

void RemoteFile::skip(int count) {
  guarded("SKIP", [&] {
    engine::Table& t = ready("SKIP");
    if (count == -1 && placeAfterRead_ && current_ != 0) {
      // Back over the record just read: the place before it, and the record
      // the first of the rows read ahead again (served on the same terms).
      if (ahead_.filled && ahead_.forward) ahead_.rows.push_front(Row{current_, version_, stored_});
      else dropReadAhead();  // rows read back from after the record no longer fit the place
      place_ = Bound::before(valueOf(seqKey_, stored_.data()), current_);
      placeAfterRead_ = false;
      ok();
      return;
    }
    dropReadAhead();
    placeAfterRead_ = false;
    if (count > 0) {
      std::vector<Row> rows = t.following(seqKey_, place_, static_cast<size_t>(count));
      if (!rows.empty()) place_ = Bound::after(valueOf(seqKey_, rows.back().record.data()), rows.back().recno);
    } else if (count < 0) {
      std::vector<Row> rows = t.preceding(seqKey_, place_, static_cast<size_t>(-static_cast<int64_t>(count)));
      if (!rows.empty()) place_ = Bound::before(valueOf(seqKey_, rows.back().record.data()), rows.back().recno);
    }
    ok();
  });
}

// ---- direct reads

void RemoteFile::get(size_t key) {
  guarded("GET", [&] { found(ready("GET").readByKey(key, valueOf(key, file_.record()))); });
}

void RemoteFile::get(uint32_t recno) {
  guarded("GET", [&] {
    engine::Table& t = ready("GET");
    found(recno ? t.read(recno) : std::nullopt);
  });
}

// A direct read's row made current, the place just after it; none: error 35
// and no current record.
void RemoteFile::found(const std::optional<Row>& row) {
  if (!row) {
    current_ = 0;
    fail(err::RecordNotFound);
    return;
  }
  take(*row);
  placeAfterCurrent();
  ok();
}

int RemoteFile::stored(uint32_t recno, std::vector<uint8_t>& out) {
  return guarded("GET", [&] {
    std::optional<Row> row = ready("GET").read(recno);
    if (!row) return 0;
    out = std::move(row->record);
    return 1;
  });
}

// ---- writing

bool RemoteFile::mayWrite(const uint8_t* before, const uint8_t* after) {
  if (db_.readOnly()) {
    fail(err::ReadOnly);
    return false;
  }
  if (!guard_) return true;
  for (const uint8_t* record : {before, after}) {
    if (!record) continue;
    const std::string number(reinterpret_cast<const char*>(record + guard_->offset()),
                             static_cast<size_t>(guard_->length()));
    if (db_.mayWrite(number)) continue;
    const std::string who = db_.inUseMessage(number);
    db_.endWrite();
    file_.errors().set(err::InUse);
    if (!who.empty()) file_.errors().text = who;
    return false;
  }
  return true;
}

// A write the server did not make: the error state says why.
bool RemoteFile::refused(const engine::WriteResult& r) {
  switch (r.status) {
    case WriteStatus::Ok: return false;
    case WriteStatus::DuplicateKey: fail(err::DuplicateKey); break;
    case WriteStatus::Busy: fail(err::Busy); break;
    case WriteStatus::ChangedByAnother: fail(err::ChangedByAnother); break;
    case WriteStatus::DeletedByAnother:
      current_ = 0;
      fail(err::DeletedByAnother);
      break;
  }
  return true;
}

// The buffer is the record as the server now holds it, current, the place
// just after it.
void RemoteFile::nowStored(uint32_t recno, uint64_t version) {
  stored_.assign(file_.record(), file_.record() + file_.recordLength());
  current_ = recno;
  version_ = version;
  placeAfterCurrent();
  ok();
}

void RemoteFile::add() {
  guarded("ADD", [&] {
    engine::Table& t = ready("ADD");
    db_.noteOwnWrite();
    if (!mayWrite(nullptr, file_.record())) return;
    std::optional<engine::WriteResult> r = afterLoss("ADD", [&] { return t.add(file_.record()); },
                                                     [&] { return addedAlready(t); });
    db_.endWrite();
    if (r && !refused(*r)) nowStored(r->recno, r->version);
  });
}

// The record of an add cut short: there under its unique key, or added now.
// A file without a unique key cannot tell: nothing more is written, and the
// user is told to look (error 80).
std::optional<engine::WriteResult> RemoteFile::addedAlready(engine::Table& t) {
  const uint8_t* record = file_.record();
  for (size_t k = 0; k < file_.keys().size(); ++k) {
    if (!file_.keys()[k]->unique()) continue;
    std::optional<Row> there = t.readByKey(k, valueOf(k, record));
    if (!there) return t.add(record);
    if (std::equal(there->record.begin(), there->record.end(), record))
      return engine::WriteResult{WriteStatus::Ok, there->recno, there->version};
    return engine::WriteResult{WriteStatus::DuplicateKey};
  }
  file_.errors().set(err::DatabaseError);
  file_.errors().text = MaybeSaved;
  return std::nullopt;
}

void RemoteFile::put() {
  guarded("PUT", [&] {
    engine::Table& t = ready("PUT");
    db_.noteOwnWrite();
    if (current_ == 0) {
      fail(err::RecordNotAvailable);
      return;
    }
    if (!mayWrite(stored_.data(), file_.record())) return;
    std::optional<engine::WriteResult> r = afterLoss(
        "PUT", [&] { return t.change(current_, version_, file_.record()); },
        [&]() -> std::optional<engine::WriteResult> {
          // The stored version tells: the one read (not written yet), the
          // bytes written (done), or another user's.
          std::optional<Row> now = t.read(current_);
          if (!now) return engine::WriteResult{WriteStatus::DeletedByAnother};
          if (now->version == version_) return t.change(current_, version_, file_.record());
          if (std::equal(now->record.begin(), now->record.end(), file_.record()))
            return engine::WriteResult{WriteStatus::Ok, current_, now->version};
          return engine::WriteResult{WriteStatus::ChangedByAnother};
        });
    db_.endWrite();
    if (r && !refused(*r)) nowStored(current_, r->version);
  });
}

void RemoteFile::remove() {
  guarded("DELETE", [&] {
    engine::Table& t = ready("DELETE");
    db_.noteOwnWrite();
    if (current_ == 0) {
      fail(err::RecordNotAvailable);
      return;
    }
    if (!mayWrite(stored_.data(), nullptr)) return;
    std::optional<engine::WriteResult> r = afterLoss(
        "DELETE", [&] { return t.remove(current_, version_); },
        [&]() -> std::optional<engine::WriteResult> {
          std::optional<Row> now = t.read(current_);
          if (!now) return engine::WriteResult{WriteStatus::Ok, current_, 0};  // done before the loss
          if (now->version == version_) return t.remove(current_, version_);
          return engine::WriteResult{WriteStatus::ChangedByAnother};
        });
    db_.endWrite();
    if (!r || refused(*r)) return;
    current_ = 0;
    ok();
  });
}

bool RemoteFile::duplicate(size_t key) {
  return guarded("DUPLICATE", [&] {
    engine::Table& t = ready("DUPLICATE");
    ok();
    if (!file_.keys()[key]->unique()) return false;
    return t.taken(key, valueOf(key, file_.record()), current_);
  });
}

uint32_t RemoteFile::records() {
  return guarded("RECORDS", [&] { return ready("RECORDS").count(); });
}

}  // namespace kostra
