#pragma once
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/engine/pg_engine.h"
#include "shared_pg_server.h"

// Tests of the PostgreSQL engine: each test gets an empty database on the
// program's own server, and a reader of the tables that goes round the engine.

namespace kostra::test {

class PgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PgServer* server = nullptr;
    useSharedPgServer(server);
    if (!server) return;
    conninfo_ = server->freshDatabase();
    // The holds, as kostra db init makes them.
    try {
      connect()->prepareHolds();
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }

  std::unique_ptr<engine::StorageEngine> connect() const { return engine::connectPostgres(conninfo_); }

  // One stored row as the server shows it, read with plain SQL.
  struct RawRow {
    uint32_t recno;
    uint64_t version;
    std::vector<uint8_t> record;
    bool operator==(const RawRow&) const = default;
  };

  // Every row of a table in the order of one key column, straight from the server.
  std::vector<RawRow> rawRows(const std::string& table, const std::string& keyColumn) const {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    std::unique_ptr<PGconn, void (*)(PGconn*)> hold(c, PQfinish);
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    // Both names are the test's own constants.
    std::string sql = "SELECT recno, version, encode(record, 'hex') FROM " + table + " ORDER BY " + keyColumn + ", recno";
    PGresult* r = PQexec(c, sql.c_str());
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(r, PQclear);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r));
    std::vector<RawRow> rows;
    for (int i = 0; i < PQntuples(r); ++i) {
      RawRow row{static_cast<uint32_t>(std::stoul(PQgetvalue(r, i, 0))), std::stoull(PQgetvalue(r, i, 1)), {}};
      std::string hex = PQgetvalue(r, i, 2);
      for (size_t at = 0; at + 1 < hex.size(); at += 2)
        row.record.push_back(static_cast<uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::string conninfo_;
};

}  // namespace kostra::test
