#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/engine/storage_engine.h"

struct pg_conn;
struct pg_result;

// A thin layer over libpq: one connection, statements prepared once by name
// and run with parameters only, results read in binary form. Every failure
// throws EngineFailure with the server's message, from which the password of
// the connection string has been removed.

namespace kostra::engine::pg {

// One statement parameter, sent in binary (bytes) or as text (numbers, names).
class Params {
 public:
  Params& bytes(const void* data, size_t size);
  Params& bytes(std::string_view v) { return bytes(v.data(), v.size()); }
  Params& number(int64_t v);
  Params& text(std::string_view v);

  int count() const { return static_cast<int>(values_.size()); }
  const char* const* values() const { return pointers_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  void push(std::string value, int format);
  void repoint();
  std::vector<std::string> values_;
  std::vector<const char*> pointers_;
  std::vector<int> lengths_, formats_;
};

// The rows of a statement, in binary form.
class Result {
 public:
  explicit Result(pg_result* r) : r_(r) {}
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&&) = delete;
  ~Result();
  int rows() const;
  long affected() const;  // rows written by an INSERT, UPDATE or DELETE
  bool isNull(int row, int col) const;
  std::string_view bytes(int row, int col) const;
  int64_t int8(int row, int col) const;
  bool boolean(int row, int col) const;
  std::string commandTag() const;

 private:
  pg_result* r_;
};

// Parameter types of prepared statements.
enum class Type : unsigned { Bool = 16, Bytea = 17, Int8 = 20, Text = 25 };

class Connection {
 public:
  // Connects with a libpq connection string (keywords or a postgresql:// URI).
  explicit Connection(const std::string& conninfo);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A fixed statement without parameters (BEGIN, COMMIT, CREATE ...).
  Result run(const std::string& sql);
  // A statement with parameters; prepared under `name` at its first use.
  Result run(const std::string& name, const std::string& sql, const std::vector<Type>& types, const Params& params);
  // Like run(), but a refusal with this SQLSTATE returns nullptr-like empty
  // result and sets `refused` instead of throwing.
  Result runRefusable(const std::string& name, const std::string& sql, const std::vector<Type>& types,
                      const Params& params, const char* sqlState, bool& refused);

  // A COPY ... FROM STDIN: `more` fills the next chunk of its data and says
  // whether there was any. A refusal with this SQLSTATE sets `refused`
  // instead of throwing; nothing of the COPY is stored then.
  void copyIn(const std::string& sql, const std::function<bool(std::string& chunk)>& more, const char* sqlState,
              bool& refused);

  // Called once a statement has waited `after` for its answer, and when the
  // answer came.
  void watchWaits(std::chrono::milliseconds after, std::function<void()> began, std::function<void()> ended);
  int backendPid() const;
  // The statements run on this connection so far (one round trip each,
  // but for the first run of a prepared one, which prepares it too).
  uint64_t statements() const { return statements_; }

  // The notifications that other sessions sent since the last call, without
  // waiting for any: their channels and payloads.
  struct Notification {
    std::string channel, payload;
  };
  std::vector<Notification> notifications();

  bool inTransaction() const;
  // The connection is gone; reconnect() makes it again with the same
  // parameters (throws EngineFailure when it cannot), every statement to be
  // prepared anew.
  bool lost() const;
  void reconnect();
  // An identifier, a string quoted for SQL.
  std::string quoteIdentifier(std::string_view name) const;
  std::string quoteLiteral(std::string_view text) const;
  pg_conn* raw() { return conn_; }

 private:
  void prepare(const std::string& name, const std::string& sql, const std::vector<Type>& types);
  pg_result* awaitResult();
  [[noreturn]] void fail(const std::string& what, pg_result* r = nullptr);
  std::string clean(std::string message) const;

  pg_conn* conn_ = nullptr;
  std::string password_;  // only to keep it out of messages
  std::set<std::string> prepared_;
  uint64_t statements_ = 0;
  std::chrono::milliseconds waitNotice_{0};
  std::function<void()> waitBegan_, waitEnded_;
};

}  // namespace kostra::engine::pg
