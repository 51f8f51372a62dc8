#include "data/engine/pg_engine.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "data/engine/pg_connection.h"

namespace kostra::engine {

namespace {

using pg::Connection;
using pg::Params;
using pg::Result;
using pg::Type;

constexpr const char* UniqueViolation = "23505";
// How long a write waits for a record another session's transaction holds,
// and after how long the wait is said.
constexpr std::chrono::milliseconds LockWait{4000}, WaitNotice{500};
// The channel on which writers name the table they wrote to.
constexpr const char* ChangesChannel = "kostra_changes";

// The table of a data file: its file name without the extension, in lower
// case. The names come from the declarations; anything else is refused
// rather than quoted into a surprise.
std::string tableNameOf(const DataFile& f) {
  std::string base = f.fileName().substr(0, f.fileName().rfind('.'));
  if (base.empty()) throw EngineFailure("no table name for " + f.fileName());
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!fits) throw EngineFailure("no table name for " + f.fileName());
  }
  return base;
}

const char* typeName(FieldType t) {
  switch (t) {
    case FieldType::Real: return "REAL";
    case FieldType::String: return "STRING";
    case FieldType::Short: return "SHORT";
  }
  return "?";
}

// Everything of a declaration that the stored bytes and key values depend
// on, as one line of text.
std::string declarationText(const DataFile& f) {
  std::string s = f.fileName() + " " + std::to_string(f.recordLength());
  for (const Field* fd : f.fields())
    s += " " + fd->name() + ":" + typeName(fd->type()) + "@" + std::to_string(fd->offset()) + "+" +
         std::to_string(fd->length());
  for (const Key* k : f.keys()) {
    s += " " + k->name() + "/" + std::to_string(k->flags()) + "(";
    for (size_t i = 0; i < k->components().size(); ++i)
      s += (i ? "," : "") + std::to_string(k->components()[i]->number());
    s += ")";
  }
  return s;
}

std::string keyColumn(size_t k) { return "k" + std::to_string(k + 1); }

class PgTable : public Table {
 public:
  PgTable(Connection& c, const DataFile& decl) : c_(c), decl_(decl), name_(tableNameOf(decl)) {
    table_ = c_.quoteIdentifier(name_);
    const std::string rows = "SELECT recno, version, record FROM " + table_;
    readSql_ = rows + " WHERE recno = $1";
    byNumberSql_ = rows + " WHERE recno > $1 ORDER BY recno LIMIT $2";
    versionSql_ = "SELECT version FROM " + table_ + " WHERE recno = $1";
    countSql_ = "SELECT count(*) FROM " + table_;

    std::string columns = "version, record", values = "1, $1", sets = "version = version + 1, record = $3";
    for (size_t k = 0; k < keyCount(); ++k) {
      const std::string col = keyColumn(k);
      columns += ", " + col;
      values += ", $" + std::to_string(k + 2);
      sets += ", " + col + " = $" + std::to_string(k + 4);
      // A unique key's index is on the value alone, which orders its
      // entries fully: ordered by the value, the scan needs no sort. The
      // plain comparison on the value gives the scan its start.
      const bool unique = decl.keys()[k]->unique();
      const std::string up = " ORDER BY " + col + (unique ? "" : ", recno");
      const std::string down = " ORDER BY " + col + (unique ? " DESC" : " DESC, recno DESC");
      const std::string fromAbove = unique ? col + " >= $1 AND " : "", fromBelow = unique ? col + " <= $1 AND " : "";
      auto where = [&](const std::string& start, const char* op) {
        return " WHERE " + start + "(" + col + ", recno) " + op + " ($1, $2)";
      };
      keys_.push_back({
          rows + " WHERE " + col + " = $1 ORDER BY recno LIMIT 1",
          rows + up + " LIMIT $1",
          rows + where(fromAbove, ">=") + up + " LIMIT $3",
          rows + where(fromAbove, ">") + up + " LIMIT $3",
          rows + down + " LIMIT $1",
          rows + where(fromBelow, "<") + down + " LIMIT $3",
          rows + where(fromBelow, "<=") + down + " LIMIT $3",
          "SELECT 1 FROM " + table_ + " WHERE " + col + " = $1 AND recno <> $2 LIMIT 1",
      });
    }
    addSql_ = told("INSERT INTO " + table_ + " (" + columns + ") VALUES (" + values +
                   ") ON CONFLICT DO NOTHING RETURNING recno, version",
                   "recno, version");
    changeSql_ = told("UPDATE " + table_ + " SET " + sets + " WHERE recno = $1 AND version = $2 RETURNING version",
                      "version");
    removeSql_ = told("DELETE FROM " + table_ + " WHERE recno = $1 AND version = $2 RETURNING recno", "recno");
  }

  const DataFile& declaration() const override { return decl_; }

  std::vector<Row> following(size_t key, const Bound& from, size_t limit) override {
    const KeySql& q = keySql(key);
    switch (from.kind) {
      case Bound::Start: return rowsOf(run("first" + suffix(key), q.first, {Type::Int8}, Params().number(cap(limit))));
      case Bound::End: return {};
      case Bound::Before: return rowsOf(runFrom("from" + suffix(key), q.from, from, limit));
      case Bound::After: return rowsOf(runFrom("after" + suffix(key), q.after, from, limit));
    }
    return {};
  }

  std::vector<Row> preceding(size_t key, const Bound& from, size_t limit) override {
    const KeySql& q = keySql(key);
    switch (from.kind) {
      case Bound::Start: return {};
      case Bound::End: return rowsOf(run("last" + suffix(key), q.last, {Type::Int8}, Params().number(cap(limit))));
      case Bound::Before: return rowsOf(runFrom("below" + suffix(key), q.below, from, limit));
      case Bound::After: return rowsOf(runFrom("upto" + suffix(key), q.upto, from, limit));
    }
    return {};
  }

  std::optional<Row> readByKey(size_t key, std::string_view value) override {
    return firstOf(run("get" + suffix(key), keySql(key).get, {Type::Bytea}, Params().bytes(value)));
  }

  std::optional<Row> read(uint32_t recno) override {
    return firstOf(run("read", readSql_, {Type::Int8}, Params().number(recno)));
  }

  std::vector<Row> byNumber(uint32_t after, size_t limit) override {
    return rowsOf(run("by_number", byNumberSql_, {Type::Int8, Type::Int8}, Params().number(after).number(cap(limit))));
  }

  WriteResult add(const uint8_t* record) override {
    Params p;
    std::vector<Type> types;
    addRecord(record, p, types);
    std::optional<Result> r = unlessBusy([&] { return run("add", addSql_, types, p); });
    if (!r) return {WriteStatus::Busy};
    if (r->rows() == 0) return {WriteStatus::DuplicateKey};
    return {WriteStatus::Ok, recnoOf(r->int8(0, 0)), static_cast<uint64_t>(r->int8(0, 1))};
  }

  WriteResult change(uint32_t recno, uint64_t version, const uint8_t* record) override {
    Params p;
    p.number(recno).number(static_cast<int64_t>(version));
    std::vector<Type> types{Type::Int8, Type::Int8};
    addRecord(record, p, types);
    // A refused statement spoils the transaction around it: inside one, the
    // refusal is taken back to a savepoint so the step can go on.
    const bool guarded = c_.inTransaction();
    if (guarded) c_.run("SAVEPOINT kostra_change");
    bool duplicate = false;
    std::optional<Result> r = unlessBusy(
        [&] { return c_.runRefusable(statement("change"), changeSql_, types, p, UniqueViolation, duplicate); });
    const bool undone = duplicate || !r;
    if (guarded) c_.run(undone ? "ROLLBACK TO SAVEPOINT kostra_change" : "RELEASE SAVEPOINT kostra_change");
    if (!r) return {WriteStatus::Busy};
    if (duplicate) return {WriteStatus::DuplicateKey};
    if (r->rows() == 0) return {whyNotWritten(recno)};
    return {WriteStatus::Ok, recno, static_cast<uint64_t>(r->int8(0, 0))};
  }

  WriteResult remove(uint32_t recno, uint64_t version) override {
    std::optional<Result> r = unlessBusy([&] {
      return run("remove", removeSql_, {Type::Int8, Type::Int8},
                 Params().number(recno).number(static_cast<int64_t>(version)));
    });
    if (!r) return {WriteStatus::Busy};
    if (r->rows() == 0) return {whyNotWritten(recno)};
    return {WriteStatus::Ok, recno, 0};
  }

  bool taken(size_t key, std::string_view value, uint32_t except) override {
    return run("taken" + suffix(key), keySql(key).taken, {Type::Bytea, Type::Int8},
               Params().bytes(value).number(except))
               .rows() > 0;
  }

  uint32_t count() override {
    Result r = run("count", countSql_, {}, Params());
    return static_cast<uint32_t>(r.int8(0, 0));
  }

 private:
  struct KeySql {
    std::string get, first, from, after, last, below, upto, taken;
  };

  size_t keyCount() const { return decl_.keys().size(); }
  size_t recordSize() const { return static_cast<size_t>(decl_.recordLength()); }
  static std::string suffix(size_t key) { return "_" + keyColumn(key); }
  // A write that waited too long for another session did nothing: none.
  // Inside a transaction the transaction is spoilt then, but where a
  // savepoint took the write back (change), and must be rolled back.
  template <typename F>
  static std::optional<Result> unlessBusy(F&& write) {
    try {
      return write();
    } catch (const EngineBusy&) {
      return std::nullopt;
    }
  }

  static int64_t cap(size_t limit) { return static_cast<int64_t>(std::min<size_t>(limit, 1u << 20)); }

  const KeySql& keySql(size_t key) const {
    if (key >= keys_.size()) throw std::logic_error("no key " + std::to_string(key) + " in " + decl_.fileName());
    return keys_[key];
  }

  std::string statement(const std::string& what) const { return "kostra_" + name_ + "_" + what; }

  Result run(const std::string& what, const std::string& sql, const std::vector<Type>& types, const Params& p) {
    return c_.run(statement(what), sql, types, p);
  }

  Result runFrom(const std::string& what, const std::string& sql, const Bound& b, size_t limit) {
    return run(what, sql, {Type::Bytea, Type::Int8, Type::Int8},
               Params().bytes(b.value).number(b.recno).number(cap(limit)));
  }

  static uint32_t recnoOf(int64_t n) {
    if (n <= 0 || n > UINT32_MAX) throw EngineFailure("a stored record number is out of range");
    return static_cast<uint32_t>(n);
  }

  std::vector<Row> rowsOf(const Result& r) const {
    std::vector<Row> out(static_cast<size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
      Row& row = out[static_cast<size_t>(i)];
      row.recno = recnoOf(r.int8(i, 0));
      row.version = static_cast<uint64_t>(r.int8(i, 1));
      std::string_view bytes = r.bytes(i, 2);
      if (bytes.size() != recordSize())
        throw EngineFailure(decl_.fileName() + ": record " + std::to_string(row.recno) + " is not " +
                            std::to_string(recordSize()) + " bytes long");
      row.record.assign(bytes.begin(), bytes.end());
    }
    return out;
  }

  // A write that tells the other sessions of each row it wrote, in the same
  // statement; the server sends one notice a transaction and table.
  std::string told(const std::string& write, const std::string& columns) const {
    return "WITH w AS (" + write + ") SELECT " + columns + ", pg_notify('" + ChangesChannel + "', " +
           c_.quoteLiteral(name_) + ") FROM w";
  }

  std::optional<Row> firstOf(const Result& r) const {
    std::vector<Row> rows = rowsOf(r);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }

  // The record's bytes and its key values, as the next parameters.
  void addRecord(const uint8_t* record, Params& p, std::vector<Type>& types) const {
    p.bytes(record, recordSize());
    types.push_back(Type::Bytea);
    for (const Key* k : decl_.keys()) {
      p.bytes(k->valueOf(record));
      types.push_back(Type::Bytea);
    }
  }

  // A change or delete that wrote nothing: the record is there under another
  // version, or gone.
  WriteStatus whyNotWritten(uint32_t recno) {
    Result r = run("version", versionSql_, {Type::Int8}, Params().number(recno));
    return r.rows() ? WriteStatus::ChangedByAnother : WriteStatus::DeletedByAnother;
  }

  Connection& c_;
  const DataFile& decl_;
  std::string name_, table_;
  std::string readSql_, byNumberSql_, versionSql_, countSql_, removeSql_, addSql_, changeSql_;
  std::vector<KeySql> keys_;
};

const char* const FilesTable =
    "CREATE TABLE IF NOT EXISTS kostra_files (file text PRIMARY KEY, declaration text NOT NULL)";
// When each session lock was last taken, and by which server process, for
// the message that names its holder. The lock itself is the server's: a row
// whose process no longer holds the lock means nothing.
const char* const LocksTable =
    "CREATE TABLE IF NOT EXISTS kostra_locks (name text PRIMARY KEY, pid integer NOT NULL, since timestamptz NOT NULL)";

class PgEngine : public StorageEngine {
 public:
  explicit PgEngine(const std::string& conninfo) : conninfo_(conninfo), c_(conninfo) {
    // Every statement is a walk along one index, whatever its parameters.
    // Left to choose, the server plans the page reads of a large table anew
    // at each call, which costs more than the reads.
    c_.run("SET plan_cache_mode = force_generic_plan");
    // The only wait a statement of the program meets is for a record another
    // session's transaction holds: it is bounded here, and said while it
    // lasts (watchWaits). A statement timeout of the connection string
    // would cut a step short where no wait is.
    c_.run(std::string("SET lock_timeout = '") + std::to_string(LockWait.count()) + "ms'");
    c_.run("SET statement_timeout = 0");
  }

  void watchWaits(WaitWatch watch) override {
    watch_ = std::move(watch);
    c_.watchWaits(WaitNotice, [this] { watch_.began(whoBlocks()); }, [this] { watch_.ended(); });
  }

  Table* open(const DataFile& decl, OpenStatus& status) override {
    if (auto it = tables_.find(&decl); it != tables_.end()) {
      status = OpenStatus::Ok;
      return it->second.get();
    }
    Result known = c_.run("SELECT to_regclass('kostra_files') IS NOT NULL");
    if (!known.boolean(0, 0)) {
      status = OpenStatus::Missing;
      return nullptr;
    }
    Result r = c_.run("kostra_declaration", "SELECT declaration FROM kostra_files WHERE file = $1", {Type::Text},
                      Params().text(tableNameOf(decl)));
    if (r.rows() == 0) {
      status = OpenStatus::Missing;
      return nullptr;
    }
    if (r.bytes(0, 0) != declarationText(decl)) {
      status = OpenStatus::DeclarationDiffers;
      return nullptr;
    }
    status = OpenStatus::Ok;
    return tables_.emplace(&decl, std::make_unique<PgTable>(c_, decl)).first->second.get();
  }

  Table& create(const DataFile& decl) override {
    if (c_.inTransaction()) throw EngineFailure("a table cannot be created inside a transaction");
    const std::string name = tableNameOf(decl);
    c_.run("BEGIN");
    try {
      // Two programs creating the same tables at once take turns.
      c_.run("SELECT pg_advisory_xact_lock(hashtextextended('kostra tables', 0))");
      c_.run(FilesTable);
      c_.run(LocksTable);
      Result there = c_.run("kostra_declared", "SELECT 1 FROM kostra_files WHERE file = $1", {Type::Text},
                            Params().text(name));
      if (there.rows() == 0) {
        for (const std::string& sql : tableStatements(decl)) c_.run(sql);
        c_.run("kostra_declare", "INSERT INTO kostra_files (file, declaration) VALUES ($1, $2)",
               {Type::Text, Type::Text}, Params().text(name).text(declarationText(decl)));
      }
      commit();
    } catch (...) {
      rollbackQuietly();
      throw;
    }
    OpenStatus status;
    Table* t = open(decl, status);
    if (!t) throw EngineFailure("the table " + name + " does not fit " + decl.fileName());
    return *t;
  }

  std::vector<const DataFile*> changedByOthers() override {
    // A session that never asks is never told: nothing piles up for a tool.
    if (!listening_) {
      c_.run(std::string("LISTEN ") + ChangesChannel);
      listening_ = true;
      return {};
    }
    std::set<std::string> names;
    for (std::string& n : c_.notifications()) names.insert(std::move(n));
    std::vector<const DataFile*> out;
    for (const auto& [decl, table] : tables_)
      if (names.count(tableNameOf(*decl))) out.push_back(decl);
    return out;
  }

  void begin(TransactionKind kind) override {
    if (c_.inTransaction()) throw EngineFailure("a transaction is open already");
    c_.run(kind == TransactionKind::Snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
  }

  void commit() override {
    // After a refused statement the server answers COMMIT with a rollback.
    Result r = c_.run("COMMIT");
    if (r.commandTag() != "COMMIT") throw EngineFailure("the transaction was rolled back");
  }

  void rollback() override { c_.run("ROLLBACK"); }

  bool inTransaction() const override { return c_.inTransaction(); }

  bool tryLock(std::string_view name) override {
    const bool got = c_.run("kostra_try_lock", "SELECT pg_try_advisory_lock(hashtextextended($1, 0))", {Type::Text},
                            Params().text(name))
                         .boolean(0, 0);
    if (got && hasLocksTable())
      c_.run("kostra_lock_since",
             "INSERT INTO kostra_locks (name, pid, since) VALUES ($1, pg_backend_pid(), clock_timestamp()) "
             "ON CONFLICT (name) DO UPDATE SET pid = excluded.pid, since = excluded.since",
             {Type::Text}, Params().text(name));
    return got;
  }

  void unlock(std::string_view name) override {
    c_.run("kostra_unlock", "SELECT pg_advisory_unlock(hashtextextended($1, 0))", {Type::Text}, Params().text(name));
  }

  std::optional<LockHolder> holder(std::string_view name) override {
    // A bigint advisory lock shows in pg_locks as its high and low halves.
    const bool since = hasLocksTable();
    const std::string sql =
        std::string("SELECT a.usename, a.application_name, to_char(") +
        (since ? "coalesce(kl.since, a.backend_start)" : "a.backend_start") +
        ", 'HH24:MI') FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid " +
        (since ? "LEFT JOIN kostra_locks kl ON kl.name = $1 AND kl.pid = l.pid " : "") +
        "WHERE l.locktype = 'advisory' AND l.objsubid = 1 AND l.granted "
        "AND ((l.classid::bigint << 32) | l.objid::bigint) = hashtextextended($1, 0) LIMIT 1";
    Result r = c_.run(since ? "kostra_lock_holder_since" : "kostra_lock_holder", sql, {Type::Text}, Params().text(name));
    if (r.rows() == 0) return std::nullopt;
    auto text = [&](int col) { return r.isNull(0, col) ? std::string() : std::string(r.bytes(0, col)); };
    return LockHolder{text(0), text(1), text(2)};
  }

 private:
  // Made with the tables (kostra db init); a database made before it names
  // the holder's session start instead.
  bool hasLocksTable() {
    if (!hasLocksTable_) hasLocksTable_ = c_.run("SELECT to_regclass('kostra_locks') IS NOT NULL").boolean(0, 0);
    return *hasLocksTable_;
  }

  void rollbackQuietly() {
    try {
      c_.run("ROLLBACK");
    } catch (...) {
    }
  }

  std::vector<std::string> tableStatements(const DataFile& decl) {
    const std::string name = tableNameOf(decl);
    const std::string table = c_.quoteIdentifier(name);
    std::string create = "CREATE TABLE " + table +
                         " (recno bigint GENERATED BY DEFAULT AS IDENTITY (MINVALUE 1 MAXVALUE 4294967295) PRIMARY KEY,"
                         " version bigint NOT NULL,"
                         " record bytea NOT NULL CHECK (octet_length(record) = " +
                         std::to_string(decl.recordLength()) + ")";
    std::vector<std::string> indexes;
    for (size_t k = 0; k < decl.keys().size(); ++k) {
      const Key& key = *decl.keys()[k];
      const std::string col = keyColumn(k);
      create += ", " + col + " bytea NOT NULL CHECK (octet_length(" + col + ") = " + std::to_string(key.length()) + ")";
      // Entries order by (value, record number); a unique value alone does.
      const std::string index = c_.quoteIdentifier(name + "_" + col);
      if (key.unique())
        indexes.push_back("CREATE UNIQUE INDEX " + index + " ON " + table + " (" + col + ")");
      else
        indexes.push_back("CREATE INDEX " + index + " ON " + table + " (" + col + ", recno)");
    }
    create += ")";
    indexes.insert(indexes.begin(), create);
    return indexes;
  }

  // The logins of the sessions this one waits for, asked on a connection of
  // its own, as this one is busy waiting.
  std::string whoBlocks() {
    try {
      if (!side_) side_ = std::make_unique<Connection>(conninfo_);
      Result r = side_->run("kostra_blockers",
                            "SELECT string_agg(DISTINCT a.usename, ', ') FROM pg_stat_activity a "
                            "WHERE a.pid = ANY(pg_blocking_pids($1::integer))",
                            {Type::Int8}, Params().number(c_.backendPid()));
      if (r.rows() && !r.isNull(0, 0)) return std::string(r.bytes(0, 0));
    } catch (const EngineFailure&) {
      side_.reset();  // the name is a courtesy; the wait goes on without it
    }
    return "ANOTHER USER";
  }

  std::string conninfo_;
  Connection c_;
  std::unique_ptr<Connection> side_;
  WaitWatch watch_;
  std::map<const DataFile*, std::unique_ptr<PgTable>> tables_;
  bool listening_ = false;
  std::optional<bool> hasLocksTable_;
};

}  // namespace

std::unique_ptr<StorageEngine> connectPostgres(const std::string& conninfo) {
  return std::make_unique<PgEngine>(conninfo);
}

std::string databaseSetting() {
  const char* v = std::getenv("KOSTRA_DATABASE");
  return v ? v : "";
}

}  // namespace kostra::engine
