#pragma once
#include <gtest/gtest.h>

#include <stdexcept>

#include "pg_server.h"

namespace kostra::test {

// The tests' shared server, for a fixture's SetUp: the test fails when the
// server cannot be started and is skipped where its programs are missing,
// and `server` is then null (SetUp returns).
inline void useSharedPgServer(PgServer*& server) {
  server = nullptr;
  try {
    server = sharedPgServer();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  if (!server) GTEST_SKIP() << "PostgreSQL server programs not found under /usr/lib/postgresql (Debian package postgresql)";
}

}  // namespace kostra::test
