#pragma once
// What the benchmarks on the PostgreSQL engine share: new empty databases,
// on a private server started as the engine's tests start theirs, or on the
// server KOSTRA_DATABASE names; and a fast load of a data file's table with
// COPY, straight into the engine's own columns (version, record and one key
// value a key, made by the declaration), rather than a round trip a record.
//
// The names of the databases and tables are the bench's own, made of
// letters, digits and underscores; record bytes and key values go in as
// COPY data, never as SQL.

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/database_setting.h"
#include "data/engine/pg_engine.h"
#include "data/keyed_file.h"
#include "pg_server.h"

namespace kostra::bench {

// Ends the run through main, so that the server is stopped and its folder removed.
[[noreturn]] inline void pgFail(const std::string& what) { throw std::runtime_error(what); }

using PgHold = std::unique_ptr<PGconn, void (*)(PGconn*)>;

inline PgHold pgConnect(const std::string& conninfo) {
  PgHold c(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) pgFail(PQerrorMessage(c.get()));
  return c;
}

// Runs a statement of the bench's own; fails unless it ends as `expected`.
inline void pgRun(PGconn* c, const std::string& sql, ExecStatusType expected = PGRES_COMMAND_OK) {
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == expected;
  const std::string error = PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) pgFail(error);
}

// Where the benchmark's databases are made: a private server of its own,
// or, when KOSTRA_DATABASE names a server, that one (the databases made
// there are dropped again at the end; the login needs CREATEDB).
class BenchDatabases {
 public:
  // `settings` for a private server ("shared_buffers=1GB").
  explicit BenchDatabases(const std::vector<std::string>& settings) : named_(databaseSetting()) {
    if (!named_.empty()) return;
    if (test::PgServer::programs().empty())
      pgFail("no PostgreSQL server programs under /usr/lib/postgresql (Debian package postgresql)");
    own_ = std::make_unique<test::PgServer>(settings);
  }
  ~BenchDatabases() {
    if (made_.empty()) return;
    PGconn* c = PQconnectdb(named_.c_str());
    if (PQstatus(c) == CONNECTION_OK)
      for (const std::string& name : made_) PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + name).c_str()));
    PQfinish(c);
  }
  BenchDatabases(const BenchDatabases&) = delete;

  // "a private server" or the place KOSTRA_DATABASE names (never its login).
  std::string where() const { return own_ ? "a private server" : engine::placeOf(named_); }

  // A new empty database; its connection string.
  std::string fresh() {
    if (own_) return own_->freshDatabase();
    const std::string name = "kostra_bench_" + std::to_string(getpid()) + "_" + std::to_string(made_.size() + 1);
    PgHold c = pgConnect(named_);
    pgRun(c.get(), "CREATE DATABASE " + name);
    made_.push_back(name);
    return withDatabase(name);
  }

 private:
  // KOSTRA_DATABASE with its database replaced, as keyword = 'value' pairs.
  std::string withDatabase(const std::string& name) const {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(named_.c_str(), &error);
    if (!options) {
      PQfreemem(error);  // it may quote the string, password and all
      pgFail("KOSTRA_DATABASE is not a connection string libpq reads");
    }
    std::string out;
    auto pair = [&out](const char* keyword, std::string_view value) {
      out += std::string(out.empty() ? "" : " ") + keyword + "='";
      for (char ch : value) {
        if (ch == '\'' || ch == '\\') out += '\\';
        out += ch;
      }
      out += '\'';
    };
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (o->val && *o->val && std::string_view(o->keyword) != "dbname") pair(o->keyword, o->val);
    PQconninfoFree(options);
    pair("dbname", name);
    return out;
  }

  std::string named_;
  std::unique_ptr<test::PgServer> own_;
  std::vector<std::string> made_;
};

// The rows of a data file's table loaded with COPY: add() each record, then
// finish(). The table must exist (made by the engine) and be empty.
class PgCopy {
 public:
  PgCopy(const std::string& conninfo, const DataFile& declaration)
      : c_(pgConnect(conninfo)), decl_(declaration), table_(tableOf(declaration)) {
    std::string columns = "version, record";
    for (size_t k = 0; k < decl_.keys().size(); ++k) columns += ", k" + std::to_string(k + 1);
    pgRun(c_.get(), "COPY " + table_ + " (" + columns + ") FROM STDIN", PGRES_COPY_IN);
  }
  PgCopy(const PgCopy&) = delete;

  // One record of the declaration's length.
  void add(const uint8_t* record) {
    chunk_ += "1\t";
    hexInto({reinterpret_cast<const char*>(record), static_cast<size_t>(decl_.recordLength())});
    for (const Key* k : decl_.keys()) {
      chunk_ += '\t';
      hexInto(k->valueOf(record));
    }
    chunk_ += '\n';
    if (chunk_.size() > (1 << 20)) send();
  }

  // Ends the COPY; then the table analysed, its pages written out (not by
  // the server while it is measured) and read into the server's cache.
  void finish() {
    send();
    if (PQputCopyEnd(c_.get(), nullptr) != 1) pgFail(PQerrorMessage(c_.get()));
    PGresult* r = PQgetResult(c_.get());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string error = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) pgFail(error);
    while ((r = PQgetResult(c_.get()))) PQclear(r);
    pgRun(c_.get(), "VACUUM ANALYZE " + table_);
    pgRun(c_.get(), "CHECKPOINT");
    // COPY and VACUUM pass through a small ring of the cache: the table and
    // its indexes read into it, where the extension is there.
    PQclear(PQexec(c_.get(), "CREATE EXTENSION IF NOT EXISTS pg_prewarm"));
    const char* name = table_.c_str();
    PQclear(PQexecParams(c_.get(), "SELECT pg_prewarm(c.oid) FROM pg_class c WHERE c.relname LIKE $1 || '%'", 1,
                         nullptr, &name, nullptr, nullptr, 0));
  }

 private:
  // The engine's name for the file's table: its file name without the
  // extension, in lower case ("BDMASTER.DAT": bdmaster).
  static std::string tableOf(const DataFile& f) {
    std::string base = f.fileName().substr(0, f.fileName().rfind('.'));
    for (char& ch : base) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) pgFail("no table for " + f.fileName());
    }
    if (base.empty()) pgFail("no table for " + f.fileName());
    return base;
  }

  void hexInto(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    chunk_ += "\\\\x";
    for (unsigned char ch : bytes) {
      chunk_ += digits[ch >> 4];
      chunk_ += digits[ch & 15];
    }
  }

  void send() {
    if (chunk_.empty()) return;
    if (PQputCopyData(c_.get(), chunk_.data(), static_cast<int>(chunk_.size())) != 1) pgFail(PQerrorMessage(c_.get()));
    chunk_.clear();
  }

  PgHold c_;
  const DataFile& decl_;
  std::string table_;
  std::string chunk_;
};

}  // namespace kostra::bench
