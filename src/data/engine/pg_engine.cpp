#include "data/engine/pg_engine.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "data/engine/pg_connection.h"
#include "data/key_value.h"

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
// The channel on which writers name the table they wrote to ("schema.table"),
// and the one on which a broken hold is told to its holder ("pid name").
constexpr const char* ChangesChannel = "kostra_changes";
constexpr const char* HoldsChannel = "kostra_holds";

// The table of a data file: its file name without the extension, in lower
// case. The names come from the declarations; anything else is refused
// rather than quoted into a surprise.
std::optional<std::string> tableNameOfFile(const std::string& fileName) {
  std::string base = fileName.substr(0, fileName.rfind('.'));
  if (base.empty()) return std::nullopt;
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!fits) return std::nullopt;
  }
  return base;
}

std::string tableNameOf(const FileDeclaration& f) {
  std::optional<std::string> name = tableNameOfFile(f.fileName());
  if (!name) throw EngineFailure("no table name for " + f.fileName());
  return *name;
}

// Bytes in COPY's text form: a backslash for COPY, then bytea's hex form.
void copyHexInto(std::string_view bytes, std::string& out) {
  static const char digits[] = "0123456789abcdef";
  out += "\\\\x";
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

// Text in COPY's text form: its own backslashes and line and field breaks escaped.
void copyTextInto(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// These words are part of the declaration text stored in kostra_files: changing one makes existing
// tables that use it open as DeclarationDiffers.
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
std::string declarationText(const FileDeclaration& f) {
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

// The upper-case form of every byte, as a bytea literal indexed by the byte.
std::string upperCaseSql() {
  static const char digits[] = "0123456789abcdef";
  std::string hex = "'\\x";
  for (int c = 0; c < 256; ++c) {
    const uint8_t u = keyvalue::upper(static_cast<uint8_t>(c));
    hex += digits[u >> 4];
    hex += digits[u & 15];
  }
  return hex + "'::bytea";
}

// A key's value computed by the server from the column `record`, byte for
// byte as Key::valueOf builds it; empty for a key of a REAL component,
// which is left to the readers' check.
std::string keyValueSql(const Key& key) {
  const bool fold = (key.flags() & UpperCase) != 0;
  const std::string upper = upperCaseSql();
  std::string sql;
  auto add = [&](const std::string& part) { sql += (sql.empty() ? "" : " || ") + part; };
  for (const Field* f : key.components()) {
    const int at = f->offset(), n = f->length();
    switch (f->type()) {
      case FieldType::String:
        if (!fold) add("substring(record from " + std::to_string(at + 1) + " for " + std::to_string(n) + ")");
        else
          for (int i = 0; i < n; ++i)
            add("substring(" + upper + " from get_byte(record, " + std::to_string(at + i) + ") + 1 for 1)");
        break;
      case FieldType::Short:
        // High byte first with the sign bit inverted.
        add("decode(lpad(to_hex(((get_byte(record, " + std::to_string(at + 1) + ") << 8) | get_byte(record, " +
            std::to_string(at) + ")) # 32768), 4, '0'), 'hex')");
        break;
      case FieldType::Real: return {};
    }
  }
  return sql;
}

class PgTable : public Table {
 public:
  // `scope`: the schema the table is in, which names its notices.
  PgTable(Connection& c, const FileDeclaration& decl, const std::string& scope)
      : c_(c), decl_(decl), name_(tableNameOf(decl)), notice_(scope + "." + name_) {
    table_ = c_.quoteIdentifier(name_);
    const std::string rows = "SELECT recno, version, record FROM " + table_;
    readSql_ = rows + " WHERE recno = $1";
    byNumberSql_ = rows + " WHERE recno > $1 ORDER BY recno LIMIT $2";
    versionSql_ = "SELECT version FROM " + table_ + " WHERE recno = $1";
    countSql_ = "SELECT count(*) FROM " + table_;

    std::string columns = "version, record", values = "1, $1", sets = "version = version + 1, record = $3";
    for (size_t k = 0; k < keyCount(); ++k) {
      const std::string col = keyColumn(k);
      // The walks of a key read its stored values too, to be checked against the bytes.
      const std::string keyed = "SELECT recno, version, record, " + col + " FROM " + table_;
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
          keyed + " WHERE " + col + " = $1 ORDER BY recno LIMIT 1",
          keyed + up + " LIMIT $1",
          keyed + where(fromAbove, ">=") + up + " LIMIT $3",
          keyed + where(fromAbove, ">") + up + " LIMIT $3",
          keyed + down + " LIMIT $1",
          keyed + where(fromBelow, "<") + down + " LIMIT $3",
          keyed + where(fromBelow, "<=") + down + " LIMIT $3",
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

  const FileDeclaration& declaration() const override { return decl_; }

  std::vector<Row> following(size_t key, const Bound& from, size_t limit) override {
    const KeySql& q = keySql(key);
    switch (from.kind) {
      case Bound::Start:
        return rowsOf(run("first" + suffix(key), q.first, {Type::Int8}, Params().number(cap(limit))), key);
      case Bound::End: return {};
      case Bound::Before: return rowsOf(runFrom("from" + suffix(key), q.from, from, limit), key);
      case Bound::After: return rowsOf(runFrom("after" + suffix(key), q.after, from, limit), key);
    }
    return {};
  }

  std::vector<Row> preceding(size_t key, const Bound& from, size_t limit) override {
    const KeySql& q = keySql(key);
    switch (from.kind) {
      case Bound::Start: return {};
      case Bound::End:
        return rowsOf(run("last" + suffix(key), q.last, {Type::Int8}, Params().number(cap(limit))), key);
      case Bound::Before: return rowsOf(runFrom("below" + suffix(key), q.below, from, limit), key);
      case Bound::After: return rowsOf(runFrom("upto" + suffix(key), q.upto, from, limit), key);
    }
    return {};
  }

  std::optional<Row> readByKey(size_t key, std::string_view value) override {
    return firstOf(run("get" + suffix(key), keySql(key).get, {Type::Bytea}, Params().bytes(value)), key);
  }

  std::optional<Row> read(uint32_t recno) override {
    return firstOf(run("read", readSql_, {Type::Int8}, Params().number(recno)));
  }

  std::vector<uint32_t> numbers() override {
    Result r = c_.run("SELECT recno FROM " + table_ + " ORDER BY recno");
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.push_back(recnoOf(r.int8(i, 0)));
    return out;
  }

  // `after` is exclusive: passing the last number of one page fetches the next.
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

  // COPY in text form: version 1, the record and each key value as bytea in hex.
  WriteStatus addAll(const std::function<const uint8_t*()>& next) override {
    if (!c_.inTransaction()) throw EngineFailure("records are added in one stream only inside a transaction");
    std::string columns = "version, record";
    for (size_t k = 0; k < keyCount(); ++k) columns += ", " + keyColumn(k);
    bool added = false, duplicate = false;
    const std::vector<std::pair<std::string, std::string>> later = indexesBuiltAfterTheStream();
    c_.copyIn(
        "COPY " + table_ + " (" + columns + ") FROM STDIN",
        [&](std::string& chunk) {
          while (chunk.size() < (1u << 20)) {
            const uint8_t* record = next();
            if (!record) break;
            copyLine(record, chunk);
          }
          added = added || !chunk.empty();
          return !chunk.empty();
        },
        UniqueViolation, duplicate);
    for (const auto& [index, definition] : later) {
      if (duplicate) break;
      c_.runRefusable("kostra_build_" + index, definition, {}, Params(), UniqueViolation, duplicate);
    }
    if (duplicate) return WriteStatus::DuplicateKey;
    if (added) c_.run("kostra_notify", "SELECT pg_notify($1, $2)", {Type::Text, Type::Text},
                      Params().text(ChangesChannel).text(notice_));
    return WriteStatus::Ok;
  }

  // Into an empty table whose indexes this login owns, a stream of records
  // leaves the key indexes to be built once after it, by a sort, rather than
  // entry by entry: the indexes dropped (the transaction's rollback puts them
  // back), with what makes each again.
  std::vector<std::pair<std::string, std::string>> indexesBuiltAfterTheStream() {
    Result r = c_.run("kostra_stream_indexes_" + name_,
                      "SELECT i.relname, pg_get_indexdef(x.indexrelid) FROM pg_index x"
                      " JOIN pg_class i ON i.oid = x.indexrelid"
                      " WHERE x.indrelid = $1::regclass AND NOT x.indisprimary AND pg_has_role(i.relowner, 'USAGE')"
                      " AND NOT EXISTS (SELECT 1 FROM " + table_ + ")",
                      {Type::Text}, Params().text(table_));
    std::vector<std::pair<std::string, std::string>> later;
    for (int i = 0; i < r.rows(); ++i) later.emplace_back(std::string(r.bytes(i, 0)), std::string(r.bytes(i, 1)));
    for (const auto& [index, definition] : later) c_.run("DROP INDEX " + c_.quoteIdentifier(index));
    return later;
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

  // `except` leaves out one record, so that its own value does not count as a clash.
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

  // Gives names such as kostra_items_get_k1. The table name keeps the tables' statements apart on
  // the shared connection, where a name stays bound to its first SQL.
  std::string statement(const std::string& what) const { return "kostra_" + name_ + "_" + what; }

  Result run(const std::string& what, const std::string& sql, const std::vector<Type>& types, const Params& p) {
    return c_.run(statement(what), sql, types, p);
  }

  Result runFrom(const std::string& what, const std::string& sql, const Bound& b, size_t limit) {
    return run(what, sql, {Type::Bytea, Type::Int8, Type::Int8},
               Params().bytes(b.value).number(b.recno).number(cap(limit)));
  }

  static uint32_t recnoOf(int64_t n) {
    // The column is a bigint and the program's number has 32 bits: 0, negatives and values above
    // 4294967295 are refused before the cast would change them.
    if (n <= 0 || n > UINT32_MAX) throw EngineFailure("a stored record number is out of range");
    return static_cast<uint32_t>(n);
  }

  // The rows of a result; read through a key (`key`), each one's stored
  // value of the key checked against its bytes: a walk that followed
  // values a record does not have would miss it, or meet it again and again.
  std::vector<Row> rowsOf(const Result& r, std::optional<size_t> key = std::nullopt) const {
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
      if (key) refuseDamaged(*key, row, r.bytes(i, 3));
    }
    return out;
  }

  void refuseDamaged(size_t key, const Row& row, std::string_view stored) const {
    const Key& k = *decl_.keys()[key];
    if (stored == k.valueOf(row.record.data())) return;
    throw EngineDamage(decl_.fileName() + ": record " + std::to_string(row.recno) + " is damaged: its key " +
                       k.name() + " in the database is not the one its bytes give (it was written outside "
                       "KOSTRA): kostra db dump, then db load of the dump into a new database, mends it");
  }

  // A write that tells the other sessions of each row it wrote, in the same
  // statement; the server sends one notice a transaction and table.
  std::string told(const std::string& write, const std::string& columns) const {
    return "WITH w AS (" + write + ") SELECT " + columns + ", pg_notify('" + ChangesChannel + "', " +
           c_.quoteLiteral(notice_) + ") FROM w";
  }

  std::optional<Row> firstOf(const Result& r, std::optional<size_t> key = std::nullopt) const {
    std::vector<Row> rows = rowsOf(r, key);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }

  // The record's bytes and its key values, as the next parameters.
  void addRecord(const uint8_t* record, Params& p, std::vector<Type>& types) const {
    // The key columns are computed from the record here, so a write sets both in one statement and
    // they agree.
    p.bytes(record, recordSize());
    types.push_back(Type::Bytea);
    for (const Key* k : decl_.keys()) {
      p.bytes(k->valueOf(record));
      types.push_back(Type::Bytea);
    }
  }

  // One line of COPY's text form.
  void copyLine(const uint8_t* record, std::string& out) const {
    out += "1\t";
    hexInto(std::string_view(reinterpret_cast<const char*>(record), recordSize()), out);
    for (const Key* k : decl_.keys()) {
      out += '\t';
      hexInto(k->valueOf(record), out);
    }
    out += '\n';
  }

  static void hexInto(std::string_view bytes, std::string& out) { copyHexInto(bytes, out); }

  // A change or delete that wrote nothing: the record is there under another
  // version, or gone.
  WriteStatus whyNotWritten(uint32_t recno) {
    Result r = run("version", versionSql_, {Type::Int8}, Params().number(recno));
    return r.rows() ? WriteStatus::ChangedByAnother : WriteStatus::DeletedByAnother;
  }

  Connection& c_;
  const FileDeclaration& decl_;
  std::string name_, table_, notice_;
  std::string readSql_, byNumberSql_, versionSql_, countSql_, removeSql_, addSql_, changeSql_;
  std::vector<KeySql> keys_;
};

const char* const FilesTable =
    "CREATE TABLE IF NOT EXISTS kostra_files (file text PRIMARY KEY, declaration text NOT NULL)";

// The holds: a row each in kostra_holds, written only by these functions,
// which run with the rights of the tables' owner and write the session's
// own login. A row holds while its session lives: each session of the
// program takes, once, a lock of the server under a key made from a seed no
// other role can read, so a stray session can neither fake a hold nor keep
// one alive. Every schema has its own seed and rows: two offices in two
// schemas of one database never meet.
std::vector<std::string> holdStatements(const std::string& schema) {
  const std::string definer = " SECURITY DEFINER SET search_path = " + schema + ", pg_temp AS $$";
  return {
      "CREATE TABLE IF NOT EXISTS kostra_secret (seed bigint NOT NULL)",
      "REVOKE ALL ON kostra_secret FROM PUBLIC",
      "INSERT INTO kostra_secret (seed) SELECT floor((random() - 0.5) * 1.8e19)::bigint "
      "WHERE NOT EXISTS (SELECT 1 FROM kostra_secret)",
      "CREATE TABLE IF NOT EXISTS kostra_holds (name text PRIMARY KEY, pid integer NOT NULL, login text NOT NULL,"
      " since timestamptz NOT NULL)",
      "REVOKE ALL ON kostra_holds FROM PUBLIC",
      // A row each name whose hold was ever changed, locked by whoever
      // changes it until the end of its transaction: a hold taken inside
      // another session's transaction that has not ended yet is refused at
      // once instead of waited for. A row lock, not a lock of the server under
      // a key: a session without rights on the table (anyone but these
      // functions) can take no such lock, so it cannot keep a name busy.
      "CREATE TABLE IF NOT EXISTS kostra_hold_names (name text PRIMARY KEY)",
      "REVOKE ALL ON kostra_hold_names FROM PUBLIC",
      "CREATE OR REPLACE FUNCTION kostra_session_key(p integer) RETURNS bigint LANGUAGE sql STABLE" + definer +
          " SELECT hashtextextended('kostra session ' || p, (SELECT seed FROM kostra_secret LIMIT 1)) $$",
      // A bigint lock shows in pg_locks as its high and low halves.
      "CREATE OR REPLACE FUNCTION kostra_busy(n text) RETURNS boolean LANGUAGE plpgsql VOLATILE" + definer +
          " BEGIN"
          "   INSERT INTO kostra_hold_names (name) VALUES (n) ON CONFLICT (name) DO NOTHING;"
          "   PERFORM 1 FROM kostra_hold_names WHERE name = n FOR UPDATE NOWAIT;"
          "   RETURN false;"
          " EXCEPTION WHEN lock_not_available THEN RETURN true;"
          " END $$",
      "CREATE OR REPLACE FUNCTION kostra_alive(p integer) RETURNS boolean LANGUAGE sql STABLE" + definer +
          " SELECT EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory' AND l.objsubid = 1 AND l.granted"
          " AND l.pid = p AND ((l.classid::bigint << 32) | l.objid::bigint) = kostra_session_key(p)) $$",
      "CREATE OR REPLACE FUNCTION kostra_hold(n text) RETURNS boolean LANGUAGE plpgsql VOLATILE" + definer +
          " BEGIN"
          "   IF kostra_busy(n) THEN RETURN false; END IF;"
          "   IF NOT kostra_alive(pg_backend_pid()) THEN"
          "     DELETE FROM kostra_holds WHERE pid = pg_backend_pid();"  // an ended session of the same number left them
          "     PERFORM pg_advisory_lock(kostra_session_key(pg_backend_pid()));"
          "   END IF;"
          "   DELETE FROM kostra_holds h WHERE h.name = n AND h.pid <> pg_backend_pid() AND NOT kostra_alive(h.pid);"
          "   INSERT INTO kostra_holds (name, pid, login, since)"
          "     VALUES (n, pg_backend_pid(), session_user, clock_timestamp()) ON CONFLICT (name) DO NOTHING;"
          "   RETURN EXISTS (SELECT 1 FROM kostra_holds WHERE name = n AND pid = pg_backend_pid());"
          " END $$",
      "CREATE OR REPLACE FUNCTION kostra_release(n text) RETURNS void LANGUAGE sql VOLATILE" + definer +
          " SELECT kostra_busy(n); DELETE FROM kostra_holds WHERE name = n AND pid = pg_backend_pid() $$",
      "CREATE OR REPLACE FUNCTION kostra_holders() RETURNS TABLE (name text, login text, since bigint, pid integer)"
      " LANGUAGE sql STABLE" + definer +
          " SELECT h.name, h.login, extract(epoch FROM h.since)::bigint, h.pid FROM kostra_holds h"
          " WHERE kostra_alive(h.pid) ORDER BY h.name $$",
      "CREATE OR REPLACE FUNCTION kostra_break(n text) RETURNS text LANGUAGE plpgsql VOLATILE" + definer +
          " DECLARE who text; p integer;"
          " BEGIN"
          "   IF kostra_busy(n) THEN RAISE EXCEPTION 'the hold of % is being taken or released: try again', n; END IF;"
          "   DELETE FROM kostra_holds h WHERE h.name = n RETURNING h.login, h.pid INTO who, p;"
          "   IF p IS NULL OR NOT kostra_alive(p) THEN RETURN NULL; END IF;"
          "   PERFORM pg_notify('" + std::string(HoldsChannel) + "', p::text || ' ' || n);"
          "   RETURN who;"
          " END $$",
      "REVOKE ALL ON FUNCTION kostra_session_key(integer), kostra_busy(text), kostra_alive(integer), kostra_hold(text),"
      " kostra_release(text), kostra_holders(), kostra_break(text) FROM PUBLIC",
  };
}

// The history: a row each write of a record, in kostra_history, written by
// a trigger of each record table in the transaction of the write, with the
// session's login and the server's clock. The trigger's function runs with
// the rights of the tables' owner; no other role may write the table, so an
// estimator's login can neither leave a change out nor rewrite who made it.
// A load of a folder's history (the owner's, kostra db load) marks its
// transaction in kostra_history_loading, which no other role may write
// either: the records it adds are then kept only as the folder's history
// tells them.
std::vector<std::string> historyStatements(const std::string& schema) {
  const std::string definer = " SECURITY DEFINER SET search_path = " + schema + ", pg_temp AS $$";
  return {
      "CREATE TABLE IF NOT EXISTS kostra_history (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
      " batch bigint NOT NULL, micros bigint NOT NULL, login text NOT NULL, file text NOT NULL,"
      " recno bigint NOT NULL, kind smallint NOT NULL CHECK (kind BETWEEN 1 AND 3), before bytea, after bytea)",
      "CREATE INDEX IF NOT EXISTS kostra_history_batch ON kostra_history (batch, id)",
      "REVOKE ALL ON kostra_history FROM PUBLIC",
      "CREATE TABLE IF NOT EXISTS kostra_history_loading (xact bigint PRIMARY KEY)",
      "REVOKE ALL ON kostra_history_loading FROM PUBLIC",
      "CREATE OR REPLACE FUNCTION kostra_keep_history() RETURNS trigger LANGUAGE plpgsql" + definer +
          " DECLARE b bigint := txid_current();"
          "   at bigint := floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint;"
          " BEGIN"
          "   IF EXISTS (SELECT 1 FROM kostra_history_loading WHERE xact = b) THEN RETURN NULL; END IF;"
          "   IF TG_OP = 'INSERT' THEN"
          "     INSERT INTO kostra_history (batch, micros, login, file, recno, kind, after)"
          "       VALUES (b, at, session_user, TG_ARGV[0], NEW.recno, 1, NEW.record);"
          "   ELSIF TG_OP = 'UPDATE' THEN"
          "     INSERT INTO kostra_history (batch, micros, login, file, recno, kind, before, after)"
          "       VALUES (b, at, session_user, TG_ARGV[0], NEW.recno, 2, OLD.record, NEW.record);"
          "   ELSE"
          "     INSERT INTO kostra_history (batch, micros, login, file, recno, kind, before)"
          "       VALUES (b, at, session_user, TG_ARGV[0], OLD.recno, 3, OLD.record);"
          "   END IF;"
          "   RETURN NULL;"
          " END $$",
      "REVOKE ALL ON FUNCTION kostra_keep_history() FROM PUBLIC",
      // What the history could not tell, refused for every login: a record's
      // number is the one it was added under, and its key values are those
      // of its bytes, which change only with the bytes (the program writes
      // them together).
      "CREATE OR REPLACE FUNCTION kostra_guard_record() RETURNS trigger LANGUAGE plpgsql AS $$"
      " BEGIN"
      "   IF NEW.recno IS DISTINCT FROM OLD.recno THEN"
      "     RAISE EXCEPTION 'record % of % keeps its number', OLD.recno, TG_TABLE_NAME"
      "       USING ERRCODE = 'check_violation';"
      "   END IF;"
      "   IF NEW.record IS NOT DISTINCT FROM OLD.record AND"
      "      to_jsonb(NEW) - 'version' IS DISTINCT FROM to_jsonb(OLD) - 'version' THEN"
      "     RAISE EXCEPTION 'the keys of record % of % change only with its bytes', OLD.recno, TG_TABLE_NAME"
      "       USING ERRCODE = 'check_violation';"
      "   END IF;"
      "   RETURN NEW;"
      " END $$",
      "REVOKE ALL ON FUNCTION kostra_guard_record() FROM PUBLIC",
  };
}

// The triggers that keep a record table's writes in the history, and the
// one that refuses what would change a record unseen by it. A change that
// leaves the bytes as they were is no change, as in the folder.
std::vector<std::string> historyTriggers(const std::string& table, const std::string& fileLiteral) {
  const std::string keep = " FOR EACH ROW EXECUTE FUNCTION kostra_keep_history(" + fileLiteral + ")";
  return {
      "DROP TRIGGER IF EXISTS kostra_history ON " + table,
      "DROP TRIGGER IF EXISTS kostra_history_change ON " + table,
      "DROP TRIGGER IF EXISTS kostra_guard ON " + table,
      "CREATE TRIGGER kostra_guard BEFORE UPDATE ON " + table +
          " FOR EACH ROW WHEN (NEW.recno IS DISTINCT FROM OLD.recno OR NEW.record IS NOT DISTINCT FROM OLD.record)"
          " EXECUTE FUNCTION kostra_guard_record()",
      "CREATE TRIGGER kostra_history AFTER INSERT OR DELETE ON " + table + keep,
      "CREATE TRIGGER kostra_history_change AFTER UPDATE ON " + table +
          " FOR EACH ROW WHEN (OLD.record IS DISTINCT FROM NEW.record) EXECUTE FUNCTION kostra_keep_history(" +
          fileLiteral + ")",
  };
}

class PgEngine : public StorageEngine {
 public:
  explicit PgEngine(const std::string& conninfo) : conninfo_(conninfo), c_(conninfo) { settle(); }

  void reconnect() override {
    c_.reconnect();
    side_.reset();
    settle();
    if (listening_) listen();
  }

  // The session's settings, for every connection, in one round trip:
  //  - every statement is a walk along one index, whatever its parameters;
  //    left to choose, the server plans the page reads of a large table anew
  //    at each call, which costs more than the reads;
  //  - the only wait a statement of the program meets is for a record
  //    another session's transaction holds: it is bounded by lock_timeout
  //    and said while it lasts (watchWaits); a statement timeout of the
  //    connection string would cut a step short where no wait is;
  //  - the server's side of the keepalives: a session whose machine went off
  //    ends within about a minute, and its holds with it, rather than when
  //    the server's TCP gives up after hours (no effect over a local socket).
  void settle() {
    const std::pair<const char*, std::string> settings[] = {
        {"plan_cache_mode", "force_generic_plan"},
        {"lock_timeout", std::to_string(LockWait.count()) + "ms"},
        {"statement_timeout", "0"},
        {"tcp_keepalives_idle", "30"},
        {"tcp_keepalives_interval", "10"},
        {"tcp_keepalives_count", "3"},
        {"tcp_user_timeout", "60000"},
    };
    std::string sql = "SELECT ";
    for (const auto& [name, value] : settings)
      sql += std::string(sql.size() > 7 ? ", " : "") + "set_config('" + name + "', '" + value + "', false)";
    c_.run(sql);
  }

  uint64_t statementsSent() const override { return c_.statements(); }

  void watchWaits(WaitWatch watch) override {
    watch_ = std::move(watch);
    c_.watchWaits(WaitNotice, [this] { watch_.began(whoBlocks()); }, [this] { watch_.ended(); });
  }

  Table* open(const FileDeclaration& decl, OpenStatus& status) override {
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
    return tables_.emplace(&decl, std::make_unique<PgTable>(c_, decl, scope())).first->second.get();
  }

  Table& create(const FileDeclaration& decl) override {
    if (c_.inTransaction()) throw EngineFailure("a table cannot be created inside a transaction");
    const std::string name = tableNameOf(decl);
    c_.run("BEGIN");
    try {
      // Two programs creating the same tables at once take turns.
      c_.run("SELECT pg_advisory_xact_lock(hashtextextended('kostra tables', 0))");
      c_.run(FilesTable);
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

  std::vector<const FileDeclaration*> changedByOthers() override {
    // A session that never asks is never told: nothing piles up for a tool.
    if (!listening_) {
      listen();
      return {};
    }
    takeNotifications();
    std::vector<const FileDeclaration*> out;
    for (const auto& [decl, table] : tables_)
      if (changed_.erase(scope() + "." + tableNameOf(*decl))) out.push_back(decl);
    changed_.clear();
    return out;
  }

  void begin(TransactionKind kind) override {
    if (c_.inTransaction()) throw EngineFailure("a transaction is open already");
    // A snapshot transaction sees the database as of its first query until it ends and cannot
    // write to the tables; the plain one runs at the server's default isolation.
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
    return c_.run("kostra_hold", "SELECT kostra_hold($1)", {Type::Text}, Params().text(name)).boolean(0, 0);
  }

  void unlock(std::string_view name) override {
    c_.run("kostra_release", "SELECT kostra_release($1)", {Type::Text}, Params().text(name));
  }

  std::optional<LockHolder> holder(std::string_view name) override {
    Result r = c_.run("kostra_holder",
                      "SELECT name, login, since FROM kostra_holders() WHERE name = $1 AND pid <> pg_backend_pid()",
                      {Type::Text}, Params().text(name));
    if (r.rows() == 0) return std::nullopt;
    return holderOf(r, 0);
  }

  std::vector<LockHolder> holders() override {
    Result r = c_.run("kostra_holders", "SELECT name, login, since FROM kostra_holders()", {}, Params());
    std::vector<LockHolder> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(holderOf(r, i));
    return out;
  }

  std::optional<std::string> breakHold(std::string_view name) override {
    Result r = c_.run("kostra_break", "SELECT kostra_break($1)", {Type::Text}, Params().text(name));
    if (r.isNull(0, 0)) return std::nullopt;
    return std::string(r.bytes(0, 0));
  }

  // A notice only says where to look: any session may send one on the
  // channel, so a hold counts as broken only once its row says so.
  std::vector<std::string> brokenHolds() override {
    if (listening_) takeNotifications();
    else listen();
    std::vector<std::string> out;
    for (const std::string& name : broken_)
      if (!holdsStill(name)) out.push_back(name);
    broken_.clear();
    return out;
  }

  std::string missingForProgram() override {
    Result r = c_.run(
        "SELECT to_regclass('kostra_files') IS NOT NULL, to_regprocedure('kostra_holders()') IS NOT NULL");
    if (!r.boolean(0, 0)) return "it has no tables of KOSTRA";
    if (!r.boolean(0, 1)) return "its tables were made by an earlier KOSTRA, without the holds";
    return {};
  }

  bool mayWriteRecords() override {
    return c_.run("SELECT coalesce(has_function_privilege(to_regprocedure('kostra_hold(text)'), 'EXECUTE'), false)")
        .boolean(0, 0);
  }

  void prepareHolds() override {
    inOneTransaction([&] {
      c_.run("SELECT pg_advisory_xact_lock(hashtextextended('kostra tables', 0))");
      const std::string s = c_.quoteIdentifier(currentSchema());
      for (const std::string& sql : holdStatements(s)) c_.run(sql);
      for (const std::string& sql : historyStatements(s)) c_.run(sql);
      for (const auto& [decl, table] : tables_)
      {
        const std::string name = c_.quoteIdentifier(tableNameOf(*decl));
        for (const std::string& sql : historyTriggers(name, c_.quoteLiteral(decl->fileName()))) c_.run(sql);
        for (const std::string& sql : keyChecks(*decl, name)) c_.run(sql);
      }
    });
  }

  // Every row written from now on holds the key values of its bytes, whoever
  // writes it. Rows already stored are not looked at (NOT VALID): one damaged
  // before is for the readers to name.
  std::vector<std::string> keyChecks(const FileDeclaration& decl, const std::string& table) {
    std::vector<std::string> out;
    for (size_t k = 0; k < decl.keys().size(); ++k) {
      const std::string check = c_.quoteIdentifier("kostra_" + keyColumn(k) + "_of_record");
      out.push_back("ALTER TABLE " + table + " DROP CONSTRAINT IF EXISTS " + check);
      const std::string value = keyValueSql(*decl.keys()[k]);
      if (!value.empty())
        out.push_back("ALTER TABLE " + table + " ADD CONSTRAINT " + check + " CHECK (" + keyColumn(k) + " = " + value +
                      ") NOT VALID");
    }
    return out;
  }

  std::string officeName() override {
    Result r = c_.run("SELECT current_database()");
    std::string name(r.bytes(0, 0));
    if (const std::string s = currentSchema(); s != "public") name += "_" + s;
    return name;
  }

  void grantRoles(const std::string& readRole, const std::string& writeRole) override {
    inOneTransaction([&] {
      const std::string s = c_.quoteIdentifier(currentSchema());
      const std::string read = c_.quoteIdentifier(readRole), write = c_.quoteIdentifier(writeRole);
      for (const std::string& role : {readRole, writeRole}) {
        const bool there = c_.run("kostra_role_there", "SELECT 1 FROM pg_roles WHERE rolname = $1", {Type::Text},
                                  Params().text(role))
                               .rows() > 0;
        if (!there) c_.run("CREATE ROLE " + c_.quoteIdentifier(role) + " NOLOGIN");
      }
      std::string tables = "kostra_files";
      for (const std::string& t : recordTables()) tables += ", " + c_.quoteIdentifier(t);
      std::string records;
      for (const std::string& t : recordTables()) records += (records.empty() ? "" : ", ") + c_.quoteIdentifier(t);
      c_.run("GRANT USAGE ON SCHEMA " + s + " TO " + read);
      c_.run("GRANT SELECT ON " + tables + " TO " + read);
      c_.run("GRANT EXECUTE ON FUNCTION kostra_holders() TO " + read);
      c_.run("GRANT SELECT ON kostra_history TO " + read);
      c_.run("GRANT " + read + " TO " + write);
      c_.run("GRANT UPDATE, DELETE ON " + records + " TO " + write);
      // A record's number is the server's to give, from 1 up: the write
      // role adds records without one (an earlier init granted more).
      c_.run("REVOKE INSERT ON " + records + " FROM " + write);
      for (const std::string& t : recordTables())
        c_.run("GRANT INSERT (" + columnsButTheNumber(t) + ") ON " + c_.quoteIdentifier(t) + " TO " + write);
      c_.run("GRANT EXECUTE ON FUNCTION kostra_hold(text), kostra_release(text), kostra_break(text) TO " + write);
    });
  }

  bool keepsHistory() override {
    return c_.run("SELECT to_regprocedure('kostra_keep_history()') IS NOT NULL AND "
                  "to_regclass('kostra_history') IS NOT NULL")
        .boolean(0, 0);
  }

  std::vector<HistoryRow> history() override {
    // A transaction's changes go together, after every transaction whose
    // last change came before its last: a record two transactions wrote is
    // written by the second only once the first has committed.
    Result r = c_.run("kostra_history",
                      "SELECT h.batch, h.micros, h.login, h.file, h.recno, h.kind::bigint, h.before, h.after"
                      " FROM kostra_history h JOIN (SELECT batch, max(id) AS last FROM kostra_history GROUP BY batch) b"
                      " ON b.batch = h.batch ORDER BY b.last, h.id",
                      {}, Params());
    std::vector<HistoryRow> out(static_cast<size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
      HistoryRow& row = out[static_cast<size_t>(i)];
      row.batch = r.int8(i, 0);
      row.micros = r.int8(i, 1);
      row.login = std::string(r.bytes(i, 2));
      row.file = std::string(r.bytes(i, 3));
      const int64_t recno = r.int8(i, 4), kind = r.int8(i, 5);
      if (recno <= 0 || recno > UINT32_MAX || kind < 1 || kind > 3)
        throw EngineFailure("the history holds a change of no record");
      row.recno = static_cast<uint32_t>(recno);
      row.kind = static_cast<uint8_t>(kind);
      if (!r.isNull(i, 6)) row.before.assign(r.bytes(i, 6).begin(), r.bytes(i, 6).end());
      if (!r.isNull(i, 7)) row.after.assign(r.bytes(i, 7).begin(), r.bytes(i, 7).end());
    }
    return out;
  }

  // A lock that every write of a record meets (the mode INSERT, UPDATE and
  // DELETE take conflicts with it) and no reader does; the write role may
  // take it, as it may write.
  void keepOtherWritersOut() override {
    if (!c_.inTransaction()) throw EngineFailure("the tables are kept for one session inside a transaction");
    std::string tables;
    for (const std::string& t : recordTables()) tables += (tables.empty() ? "" : ", ") + c_.quoteIdentifier(t);
    if (!tables.empty()) c_.run("LOCK TABLE " + tables + " IN SHARE ROW EXCLUSIVE MODE");
  }

  bool leaveOutOfHistory() override {
    if (!c_.inTransaction()) throw EngineFailure("a history is loaded inside a transaction");
    // Asked first: a refused statement would spoil the transaction.
    const bool may = c_.run("SELECT has_table_privilege('kostra_history_loading', 'INSERT') AND "
                            "has_table_privilege('kostra_history', 'INSERT')")
                         .boolean(0, 0);
    if (may) {
      c_.run("INSERT INTO kostra_history_loading (xact) VALUES (txid_current()) ON CONFLICT DO NOTHING");
      // The history's triggers would only look the mark up and leave every
      // record out: off for this transaction (a rollback puts them back),
      // on again when the history is loaded (loadHistory).
      historyTriggersOn(false);
    }
    return may;
  }

  // The rows go in one COPY; each table's numbering is then set past every
  // number its history names, so a deleted record's number is not given again.
  void loadHistory(const std::vector<HistoryRow>& rows) override {
    if (!c_.inTransaction()) throw EngineFailure("a history is loaded inside a transaction");
    // A loaded batch is numbered below every transaction's, and below those
    // loaded before it.
    const int64_t below =
        c_.run("SELECT least(coalesce(min(batch), 0), 0) FROM kostra_history").int8(0, 0);
    size_t at = 0;
    bool refused = false;
    c_.copyIn(
        "COPY kostra_history (batch, micros, login, file, recno, kind, before, after) FROM STDIN",
        [&](std::string& chunk) {
          for (; at < rows.size() && chunk.size() < (1u << 20); ++at) historyLine(rows[at], below, chunk);
          return !chunk.empty();
        },
        nullptr, refused);
    std::map<std::string, uint32_t> highest;
    for (const HistoryRow& row : rows) highest[row.file] = std::max(highest[row.file], row.recno);
    for (const auto& [file, recno] : highest) numberPast(file, recno);
    c_.run("DELETE FROM kostra_history_loading WHERE xact = txid_current()");
    historyTriggersOn(true);
  }

 private:
  // The history's triggers of this schema's record tables turned off or on
  // again, inside the transaction.
  void historyTriggersOn(bool on) {
    Result r = c_.run(
        "SELECT c.relname, t.tgname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid"
        " JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname = current_schema() AND t.tgname IN ('kostra_history', 'kostra_history_change')");
    for (int i = 0; i < r.rows(); ++i)
      c_.run("ALTER TABLE " + c_.quoteIdentifier(std::string(r.bytes(i, 0))) + (on ? " ENABLE" : " DISABLE") +
             " TRIGGER " + c_.quoteIdentifier(std::string(r.bytes(i, 1))));
  }

  static void historyLine(const HistoryRow& row, int64_t below, std::string& out) {
    out += std::to_string(below - row.batch) + '\t' + std::to_string(row.micros) + '\t';
    copyTextInto(row.login, out);
    out += '\t';
    copyTextInto(row.file, out);
    out += '\t' + std::to_string(row.recno) + '\t' + std::to_string(row.kind) + '\t';
    auto bytes = [&](const std::vector<uint8_t>& b) {
      copyHexInto(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), out);
    };
    if (row.kind == 1) out += "\\N";
    else bytes(row.before);
    out += '\t';
    if (row.kind == 3) out += "\\N";
    else bytes(row.after);
    out += '\n';
  }

  // The next record added to a file's table takes a number above `recno`.
  void numberPast(const std::string& file, uint32_t recno) {
    const std::optional<std::string> name = tableNameOfFile(file);
    if (!name) return;
    const std::string table = c_.quoteIdentifier(*name);
    Result exists = c_.run("kostra_table_exists", "SELECT to_regclass($1) IS NOT NULL", {Type::Text},
                           Params().text(table));
    if (!exists.boolean(0, 0)) return;
    c_.run("kostra_number_past",
           "SELECT setval(s, $2) FROM pg_get_serial_sequence($1, 'recno') s"
           " WHERE $2 > coalesce(pg_sequence_last_value(s::regclass), 0)",
           {Type::Text, Type::Int8}, Params().text(table).number(recno));
  }

  void listen() {
    c_.run(std::string("LISTEN ") + ChangesChannel);
    c_.run(std::string("LISTEN ") + HoldsChannel);
    listening_ = true;
  }

  bool holdsStill(const std::string& name) {
    return c_.run("kostra_holds_still", "SELECT 1 FROM kostra_holders() WHERE name = $1 AND pid = pg_backend_pid()",
                  {Type::Text}, Params().text(name))
               .rows() > 0;
  }

  static LockHolder holderOf(const Result& r, int row) {
    auto text = [&](int col) { return r.isNull(row, col) ? std::string() : std::string(r.bytes(row, col)); };
    return LockHolder{text(0), text(1), r.isNull(row, 2) ? 0 : r.int8(row, 2)};
  }

  // The notices other sessions sent: the tables they wrote to, and the holds
  // of this session they broke.
  void takeNotifications() {
    const std::string self = std::to_string(c_.backendPid()) + " ";
    for (pg::Connection::Notification& n : c_.notifications()) {
      if (n.channel == ChangesChannel) changed_.insert(std::move(n.payload));
      else if (n.channel == HoldsChannel && n.payload.rfind(self, 0) == 0) broken_.insert(n.payload.substr(self.size()));
    }
  }

  // The schema the program's tables are in (else the first of the search
  // path): what tells one office from another in one database.
  const std::string& scope() {
    if (!scope_) {
      Result r = c_.run(
          "SELECT coalesce((SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
          "WHERE c.oid = to_regclass('kostra_files')), current_schema(), '')");
      scope_ = std::string(r.bytes(0, 0));
    }
    return *scope_;
  }

  std::string currentSchema() {
    Result r = c_.run("SELECT current_schema()");
    if (r.isNull(0, 0)) throw EngineFailure("the search path of the connection names no schema to make the tables in");
    return std::string(r.bytes(0, 0));
  }

  std::vector<std::string> recordTables() {
    Result r = c_.run("SELECT file FROM kostra_files ORDER BY file");
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.bytes(i, 0));
    return out;
  }

  std::string columnsButTheNumber(const std::string& table) {
    Result r = c_.run("kostra_columns",
                      "SELECT string_agg(quote_ident(attname::text), ', ' ORDER BY attnum) FROM pg_attribute"
                      " WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT attisdropped AND attname <> 'recno'",
                      {Type::Text}, Params().text(c_.quoteIdentifier(table)));
    if (r.rows() == 0 || r.isNull(0, 0)) throw EngineFailure("the table " + table + " has no columns");
    return std::string(r.bytes(0, 0));
  }

  template <typename F>
  void inOneTransaction(F&& body) {
    if (c_.inTransaction()) throw EngineFailure("the holds cannot be made inside a transaction");
    c_.run("BEGIN");
    try {
      body();
      commit();
    } catch (...) {
      rollbackQuietly();
      throw;
    }
  }

  void rollbackQuietly() {
    // Swallows its own failure so that create() rethrows the error that led here, even when the
    // connection is gone.
    try {
      c_.run("ROLLBACK");
    } catch (...) {
    }
  }

  std::vector<std::string> tableStatements(const FileDeclaration& decl) {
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
  std::map<const FileDeclaration*, std::unique_ptr<PgTable>> tables_;
  bool listening_ = false;
  std::optional<std::string> scope_;
  std::set<std::string> changed_, broken_;
};

}  // namespace

std::unique_ptr<StorageEngine> connectPostgres(const std::string& conninfo) {
  return std::make_unique<PgEngine>(conninfo);
}

}  // namespace kostra::engine
