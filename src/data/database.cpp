#include "data/database.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "data/errors.h"

namespace kostra {

Database::Database(std::unique_ptr<engine::StorageEngine> engine, std::string place)
    : engine_(std::move(engine)), place_(std::move(place)) {}

// A failure of the server ends the program as a failing disk would, with
// what the server said. A lost connection is made again and the operation
// asked once more: the holds, the notices and the rights take nothing twice.
template <typename F>
auto Database::onServer(const char* op, F&& body) {
  if (snapshotLost_) snapshotLost(op, place_);
  try {
    return body();
  } catch (const engine::EngineLost& e) {
    if (snapshot_) snapshotLost(op, place_);
    if (!recover()) lostForGood(op, place_, e);
  } catch (const engine::EngineFailure& e) {
    throw Halt(op, place_, err::DatabaseError, 0, e.what());
  }
  try {
    return body();
  } catch (const engine::EngineFailure& e) {
    throw Halt(op, place_, err::DatabaseError, 0, e.what());
  }
}

void Database::lostForGood(const char* op, const std::string& where, const engine::EngineFailure& e) {
  throw Halt(op, where, err::DatabaseError, 0,
             std::string(e.what()) + "; the server stayed away. Every save the program finished is kept");
}

void Database::snapshotLost(const char* op, const std::string& where) {
  snapshotLost_ = true;
  throw Halt(op, where, err::DatabaseError, 0,
             "CONNECTION LOST: the connection to the database went in the middle of a reading of one "
             "moment, and a reading on a new one would mix the data as it was with the data as it is now. Nothing "
             "was changed; run it again");
}

bool Database::recover() {
  using std::chrono::milliseconds;
  // About ten seconds: a server restarting, a network coming back.
  const milliseconds pauses[] = {milliseconds(0), milliseconds(250), milliseconds(750), milliseconds(1500),
                                 milliseconds(2500), milliseconds(5000)};
  ++epoch_;
  if (open_) transactionLost_ = true;
  if (show_) show_("CONNECTION LOST: CONNECTING AGAIN ...");
  bool back = false;
  for (milliseconds pause : pauses) {
    std::this_thread::sleep_for(pause);
    try {
      engine_->reconnect();
      back = true;
      break;
    } catch (const engine::EngineFailure&) {
    }
  }
  if (show_) show_("");
  if (!back) return false;
  try {
    std::set<std::string> lost;
    for (const std::string& name : held_)
      if (!engine_->tryLock(name)) lost.insert(name);
    for (const std::string& name : lost) {
      held_.erase(name);
      broken_.insert(name);
    }
    // A write's hold went with its write; the next write takes it again.
    heldForWrite_.clear();
  } catch (const engine::EngineFailure&) {
    return false;
  }
  return true;
}

bool Database::changedByOthers(const FileDeclaration& file) {
  return onServer("NOTICES", [&] {
    for (const FileDeclaration* f : engine_->changedByOthers()) changed_.insert(f);
    return changed_.erase(&file) > 0;
  });
}

// The server's lock of an estimate: its number as its key compares it (upper
// case, without the blanks that pad it).
std::string Database::lockName(std::string_view number) {
  std::string n(number);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  for (char& c : n)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return "kostra estimate " + n;
}

bool Database::holdEstimate(std::string_view number) {
  if (readOnly()) return false;
  return onServer("HOLD", [&] { return take(lockName(number)); });
}

bool Database::take(const std::string& name) {
  if (held_.count(name)) return true;
  // A hold taken for a write already is the session's; it stays, now held.
  if (heldForWrite_.erase(name)) {
    held_.insert(name);
    return true;
  }
  if (!engine_->tryLock(name)) return false;
  held_.insert(name);
  return true;
}

void Database::releaseEstimate(std::string_view number) {
  const std::string name = lockName(number);
  if (!held_.erase(name)) return;
  // The writes of a transaction under way keep it until the transaction ends.
  if (engine_->inTransaction()) heldForWrite_.insert(name);
  else onServer("RELEASE", [&] { engine_->unlock(name); });
}

bool Database::holdsEstimate(std::string_view number) const { return held_.count(lockName(number)) > 0; }

std::string Database::inUseMessage(std::string_view number) {
  const std::string name = lockName(number);
  if (held_.count(name) || heldForWrite_.count(name)) return {};
  std::optional<engine::LockHolder> h = onServer("HOLD", [&] { return engine_->holder(name); });
  if (!h) return {};
  // The login the server knows the holder's session by, never a name the
  // client gave itself; the time in this user's time zone.
  return "IN USE BY " + h->user + " SINCE " + localTime(h->since, "%H:%M");
}

std::string Database::localTime(int64_t seconds, const char* format) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  return std::strftime(text, sizeof text, format, &local) ? text : "";
}

bool Database::readOnly() {
  if (!mayWriteRecords_) mayWriteRecords_ = onServer("RIGHTS", [&] { return engine_->mayWriteRecords(); });
  return !*mayWriteRecords_;
}

bool Database::holdBroken(std::string_view number) {
  const std::string name = lockName(number);
  onServer("NOTICES", [&] {
    for (const std::string& n : engine_->brokenHolds())
      if (held_.erase(n)) broken_.insert(n);
  });
  return broken_.erase(name) > 0;
}

bool Database::mayWrite(std::string_view number) {
  if (readOnly()) return false;
  const std::string name = lockName(number);
  if (held_.count(name) || heldForWrite_.count(name)) return true;
  if (!onServer("HOLD", [&] { return engine_->tryLock(name); })) return false;
  heldForWrite_.insert(name);
  return true;
}

void Database::endWrite() {
  if (!engine_->inTransaction()) onServer("RELEASE", [&] { releaseForWrites(); });
}

void Database::releaseForWrites() {
  for (const std::string& name : heldForWrite_) engine_->unlock(name);
  heldForWrite_.clear();
}

void Database::watchWaits(std::function<void(const std::string& text)> show) {
  show_ = show;
  engine_->watchWaits({[show](const std::string& who) { show("WAITING FOR " + who + " ..."); },
                       [show] { show(""); }});
}

void Database::begin(engine::TransactionKind kind) {
  ++epoch_;
  snapshot_ = snapshotLost_ = open_ = transactionLost_ = false;
  try {
    engine_->begin(kind);
  } catch (const engine::EngineLost&) {
    // Nothing of the transaction was done yet: it begins on the new connection.
    if (!recover()) throw;
    engine_->begin(kind);
  }
  snapshot_ = kind == engine::TransactionKind::Snapshot;
  open_ = true;
}

void Database::commit() {
  const bool lost = transactionLost_;
  endTransaction([this, lost] {
    if (lost) throw engine::EngineFailure("the connection was lost inside the transaction: none of it was saved");
    engine_->commit();
  });
}

void Database::rollback() { endTransaction([this] { engine_->rollback(); }); }

// The holds taken for the transaction's writes end with it, however it ends.
template <typename F>
void Database::endTransaction(F&& end) {
  ++epoch_;
  snapshot_ = snapshotLost_ = open_ = transactionLost_ = false;
  try {
    end();
  } catch (...) {
    releaseForWrites();
    throw;
  }
  releaseForWrites();
}

ServerHistory::ServerHistory(Database& db) : name_("the history of " + db.place()) {
  try {
    if (!db.engine().keepsHistory()) {
      error_ = ENOTSUP;
      return;
    }
    entries_ = entriesOf(db.engine().history());
  } catch (const engine::EngineFailure& e) {
    throw Halt("history", db.place(), err::DatabaseError, 0, e.what());
  }
}

std::vector<HistoryEntry> ServerHistory::entriesOf(const std::vector<engine::HistoryRow>& rows) {
  std::vector<HistoryEntry> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const engine::HistoryRow& row = rows[i];
    if (i == 0 || row.batch != rows[i - 1].batch) {
      out.emplace_back();
      out.back().user = row.login;
    }
    HistoryEntry& e = out.back();
    // A transaction's time is that of its last change, as the folder's
    // step is kept when it is written.
    e.micros = std::max(e.micros, row.micros);
    HistoryChange c;
    c.file = row.file;
    c.recno = row.recno;
    c.kind = static_cast<HistoryChange::Kind>(row.kind);
    c.before = row.before;
    c.after = row.after;
    e.changes.push_back(std::move(c));
  }
  return out;
}

std::vector<engine::HistoryRow> ServerHistory::rowsOf(const std::vector<HistoryEntry>& entries) {
  std::vector<engine::HistoryRow> out;
  int64_t batch = 0;
  for (const HistoryEntry& e : entries) {
    ++batch;
    for (const HistoryChange& c : e.changes)
      out.push_back({batch, e.micros, e.user, c.file, c.recno, static_cast<uint8_t>(c.kind), c.before, c.after});
  }
  return out;
}

}  // namespace kostra
