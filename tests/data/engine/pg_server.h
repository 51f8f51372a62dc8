#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder, reachable only through a unix socket in that folder (no TCP), run
// as an unprivileged user when the tests run as root (the server refuses
// root), and stopped with the test program, however that ends.

namespace kostra::test {

class PgServer {
 public:
  // The folder of the server programs (initdb, postgres) of the newest
  // installed version; empty when there is none.
  static std::filesystem::path programs();

  // Starts the server, with settings ("shared_buffers=1GB") beside the
  // usual ones; throws std::runtime_error with the server's log when it does
  // not come up.
  explicit PgServer(const std::vector<std::string>& settings = {});
  ~PgServer();
  PgServer(const PgServer&) = delete;

  // A connection string for one database of the server.
  std::string conninfo(const std::string& database = "postgres") const;
  // A new empty database; its connection string.
  std::string freshDatabase();
  // The unix socket the server listens on.
  std::filesystem::path socket() const { return root_ / ".s.PGSQL.5432"; }

 private:
  void stop();
  std::string logTail() const;

  std::filesystem::path root_;
  pid_t pid_ = -1;
  int databases_ = 0;
};

// The server shared by the tests of this program, started at the first call
// and stopped when the program ends; nullptr when the server programs are
// missing.
PgServer* sharedPgServer();

}  // namespace kostra::test
