#include "data/engine/pg_connection.h"
#include "data/engine/pg_engine.h"
#include "data/engine/libpq.h"

#include <endian.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace kostra::engine::pg {

// ---- Params

void Params::push(std::string value, int format) {
  values_.push_back(std::move(value));
  formats_.push_back(format);
  repoint();
}

// The strings may have moved with the vector: point at them again.
void Params::repoint() {
  pointers_.clear();
  lengths_.clear();
  for (const std::string& v : values_) {
    // libpq takes a null pointer for SQL NULL; data() of a string is never null, so an empty value
    // goes out as empty. For text parameters libpq ignores the length and reads up to the
    // terminating zero, which std::string supplies.
    pointers_.push_back(v.data());
    lengths_.push_back(static_cast<int>(v.size()));
  }
}

Params& Params::bytes(const void* data, size_t size) {
  push(std::string(static_cast<const char*>(data), size), 1);
  return *this;
}

Params& Params::number(int64_t v) {
  push(std::to_string(v), 0);
  return *this;
}

Params& Params::text(std::string_view v) {
  push(std::string(v), 0);
  return *this;
}

// ---- Result

Result::~Result() {
  if (r_) libpq().PQclear(r_);
}

int Result::rows() const { return r_ ? libpq().PQntuples(r_) : 0; }

long Result::affected() const {
  if (!r_) return 0;
  const char* n = libpq().PQcmdTuples(r_);
  return n && *n ? std::strtol(n, nullptr, 10) : 0;
}

bool Result::isNull(int row, int col) const { return libpq().PQgetisnull(r_, row, col) != 0; }

std::string_view Result::bytes(int row, int col) const {
  return {libpq().PQgetvalue(r_, row, col), static_cast<size_t>(libpq().PQgetlength(r_, row, col))};
}

// A binary int8 arrives as eight bytes, highest first: 00 00 00 00 00 00 01 02 reads as 258. A
// column of another width, such as a 4-byte integer, is refused, so the SQL must yield bigint.
int64_t Result::int8(int row, int col) const {
  std::string_view v = bytes(row, col);
  if (v.size() != 8) throw EngineFailure("the server sent a number of " + std::to_string(v.size()) + " bytes");
  uint64_t be;
  std::memcpy(&be, v.data(), 8);
  return static_cast<int64_t>(be64toh(be));
}

bool Result::boolean(int row, int col) const {
  std::string_view v = bytes(row, col);
  return v.size() == 1 && v[0] != 0;
}

std::string Result::commandTag() const { return r_ ? libpq().PQcmdStatus(r_) : ""; }

// ---- Connection

namespace {

// The password a connection string carries, or nullopt when libpq cannot
// read the string at all.
std::optional<std::string> passwordOf(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = libpq().PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    // libpq's complaint may quote the string, password and all.
    libpq().PQfreemem(error);
    return std::nullopt;
  }
  std::string password;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val) password = o->val;
  libpq().PQconninfoFree(options);
  return password;
}

// The name of the user running the program: letters, digits and . _ - only,
// as the server shows application names in plain ASCII.
std::string loginName() {
  std::string name;
  if (const passwd* pw = getpwuid(geteuid())) name = pw->pw_name;
  if (name.empty())
    if (const char* u = std::getenv("USER")) name = u;
  std::string clean;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') clean += c;
  // With the "kostra:" prefix the name has at most 47 characters, within the 63 that PostgreSQL
  // keeps by default.
  return clean.substr(0, 40);
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

Connection::Connection(const std::string& conninfo) {
  std::optional<std::string> password = passwordOf(conninfo);
  if (!password) throw EngineFailure("the database connection string is not valid");
  password_ = *password;
  // Keepalives and a bound on connecting, before the string so that it may
  // say otherwise: a server gone quiet is noticed within about a minute, and
  // connecting again after a lost connection gives up after seconds, not
  // minutes. The application name is only for the server's administrator;
  // who holds what is the login's.
  const char* keywords[] = {"keepalives",       "keepalives_idle", "keepalives_interval",       "keepalives_count",
                            "tcp_user_timeout", "connect_timeout", "dbname", "fallback_application_name", nullptr};
  const std::string application = "kostra:" + loginName();
  const char* values[] = {"1", "30", "10", "3", "60000", "5", conninfo.c_str(), application.c_str(), nullptr};
  conn_ = libpq().PQconnectdbParams(keywords, values, 1);
  if (!conn_) throw EngineFailure("out of memory connecting to the database");
  // The server's notices would land on the screen: they are not errors.
  libpq().PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  if (libpq().PQstatus(conn_) != CONNECTION_OK) {
    std::string message = clean(trimmed(libpq().PQerrorMessage(conn_)));
    libpq().PQfinish(conn_);
    conn_ = nullptr;
    throw EngineFailure("cannot connect to the database: " + message);
  }
}

Connection::~Connection() {
  if (conn_) libpq().PQfinish(conn_);
}

std::string Connection::clean(std::string message) const {
  if (password_.empty()) return message;
  for (size_t at; (at = message.find(password_)) != std::string::npos;) message.replace(at, password_.size(), "*****");
  return message;
}

namespace {
// A lock wait the session's lock_timeout ended, and a statement the server
// cancelled on a timeout (statement_timeout): the statement did nothing.
bool endedWaiting(const std::string& state) { return state == "55P03" || state == "57014"; }
}  // namespace

void Connection::fail(const std::string& what, pg_result* r) {
  std::string state;
  std::string message;
  if (r) {
    if (const char* s = libpq().PQresultErrorField(r, PG_DIAG_SQLSTATE)) state = s;
    message = libpq().PQresultErrorMessage(r);
    libpq().PQclear(r);
  }
  if (message.empty()) message = libpq().PQerrorMessage(conn_);
  const std::string said = what + ": " + clean(trimmed(message));
  if (lost()) throw EngineLost(said);
  if (endedWaiting(state)) throw EngineBusy(said);
  throw EngineFailure(said);
}

void Connection::watchWaits(std::chrono::milliseconds after, std::function<void()> began, std::function<void()> ended) {
  waitNotice_ = after;
  waitBegan_ = std::move(began);
  waitEnded_ = std::move(ended);
}

int Connection::backendPid() const { return libpq().PQbackendPID(conn_); }

// The answer to the statement sent, read as it comes; a wait longer than
// the notice's time is told, once, and its end too. Every further result is
// read and dropped, so the connection is ready for the next statement.
pg_result* Connection::awaitResult() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point sent = Clock::now();
  bool told = false;
  while (libpq().PQisBusy(conn_)) {
    int timeout = -1;
    if (waitBegan_ && !told) {
      const auto left = waitNotice_ - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
      timeout = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
    pollfd answer{libpq().PQsocket(conn_), POLLIN, 0};
    const int ready = ::poll(&answer, 1, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && !told) {
      told = true;
      waitBegan_();
      continue;
    }
    if (!libpq().PQconsumeInput(conn_)) break;
  }
  if (told && waitEnded_) waitEnded_();
  PGresult* first = libpq().PQgetResult(conn_);
  while (PGresult* more = libpq().PQgetResult(conn_)) libpq().PQclear(more);
  return first;
}

Result Connection::run(const std::string& sql) {
  ++statements_;
  PGresult* r = libpq().PQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
  ExecStatusType s = r ? libpq().PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) fail("the database refused a statement", r);
  return Result(r);
}

void Connection::prepare(const std::string& name, const std::string& sql, const std::vector<Type>& types) {
  if (prepared_.count(name)) return;
  std::vector<Oid> oids;
  for (Type t : types) oids.push_back(static_cast<Oid>(t));
  PGresult* r = libpq().PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(oids.size()), oids.data());
  if (!r || libpq().PQresultStatus(r) != PGRES_COMMAND_OK) fail("the database refused to prepare " + name, r);
  libpq().PQclear(r);
  prepared_.insert(name);
}

Result Connection::run(const std::string& name, const std::string& sql, const std::vector<Type>& types,
                       const Params& params) {
  bool refused = false;
  return runRefusable(name, sql, types, params, nullptr, refused);
}

Result Connection::runRefusable(const std::string& name, const std::string& sql, const std::vector<Type>& types,
                                const Params& params, const char* sqlState, bool& refused) {
  refused = false;
  prepare(name, sql, types);
  ++statements_;
  PGresult* r = libpq().PQsendQueryPrepared(conn_, name.c_str(), params.count(), params.values(), params.lengths(),
                                    params.formats(), 1)
                    ? awaitResult()
                    : nullptr;
  ExecStatusType s = r ? libpq().PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return Result(r);
  if (sqlState && r) {
    const char* state = libpq().PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (state && std::strcmp(state, sqlState) == 0) {
      libpq().PQclear(r);
      refused = true;
      return Result(nullptr);
    }
  }
  fail("the database refused " + name, r);
}

void Connection::copyIn(const std::string& sql, const std::function<bool(std::string& chunk)>& more,
                        const char* sqlState, bool& refused) {
  refused = false;
  ++statements_;
  PGresult* r = libpq().PQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (!r || libpq().PQresultStatus(r) != PGRES_COPY_IN) fail("the database refused a copy", r);
  libpq().PQclear(r);
  std::string chunk;
  bool sent = true;
  while (sent && (chunk.clear(), more(chunk)))
    sent = libpq().PQputCopyData(conn_, chunk.data(), static_cast<int>(chunk.size())) == 1;
  // A copy cut short ends as refused by the server, with what it said.
  if (libpq().PQputCopyEnd(conn_, sent ? nullptr : "the copy was cut short") != 1)
    fail("the connection to the database failed");
  r = awaitResult();
  ExecStatusType s = r ? libpq().PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (s == PGRES_COMMAND_OK) {
    libpq().PQclear(r);
    return;
  }
  if (sqlState && r) {
    const char* state = libpq().PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (state && std::strcmp(state, sqlState) == 0) {
      libpq().PQclear(r);
      refused = true;
      return;
    }
  }
  fail("the database refused a copy", r);
}

std::vector<Connection::Notification> Connection::notifications() {
  // Everything the server has sent, to its end: a session the server ended
  // sends its last word and then closes, which only the next read finds.
  for (int reads = 0; reads < 16; ++reads) {
    if (!libpq().PQconsumeInput(conn_) || libpq().PQstatus(conn_) == CONNECTION_BAD) fail("the connection to the database failed");
    pollfd more{libpq().PQsocket(conn_), POLLIN, 0};
    if (::poll(&more, 1, 0) <= 0) break;
  }
  std::vector<Notification> out;
  const int self = libpq().PQbackendPID(conn_);
  while (PGnotify* n = libpq().PQnotifies(conn_)) {
    if (n->be_pid != self) out.push_back({n->relname, n->extra});
    libpq().PQfreemem(n);
  }
  return out;
}

bool Connection::lost() const { return libpq().PQstatus(conn_) == CONNECTION_BAD; }

void Connection::reconnect() {
  libpq().PQreset(conn_);
  prepared_.clear();
  if (libpq().PQstatus(conn_) != CONNECTION_OK)
    throw EngineLost("cannot connect to the database again: " + clean(trimmed(libpq().PQerrorMessage(conn_))));
}

bool Connection::inTransaction() const {
  PGTransactionStatusType s = libpq().PQtransactionStatus(conn_);
  return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

namespace {
std::string quoted(PGconn* c, std::string_view text, char* (*escape)(PGconn*, const char*, size_t)) {
  char* q = escape(c, text.data(), text.size());
  if (!q) throw EngineFailure("cannot quote " + std::string(text) + " for the database");
  std::string out(q);
  libpq().PQfreemem(q);
  return out;
}
}  // namespace

std::string Connection::quoteIdentifier(std::string_view name) const { return quoted(conn_, name, libpq().PQescapeIdentifier); }

std::string Connection::quoteLiteral(std::string_view text) const { return quoted(conn_, text, libpq().PQescapeLiteral); }

}  // namespace kostra::engine::pg

namespace kostra::engine {

std::string placeOf(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = nullptr;
  try {
    options = libpq().PQconninfoParse(conninfo.c_str(), &error);
  } catch (const EngineFailure&) {
    return {};  // without libpq no connection is made either, and that says why
  }
  if (!options) {
    libpq().PQfreemem(error);  // it may quote the string, password and all
    return {};
  }
  std::string database, host;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    if (std::strcmp(o->keyword, "dbname") == 0) database = o->val;
    else if (std::strcmp(o->keyword, "host") == 0 || (host.empty() && std::strcmp(o->keyword, "hostaddr") == 0))
      host = o->val;
  }
  libpq().PQconninfoFree(options);
  std::string place = database.empty() ? "the database" : "database " + database;
  if (!host.empty()) place += " on host " + host;
  return place;
}

}  // namespace kostra::engine
