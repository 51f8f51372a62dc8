/*
 * Finds the installed PostgreSQL programs, builds a throwaway cluster in a temporary folder and
 * runs a server on it as a child process. The constructor runs initdb to its end, starts postgres
 * with the same spawn helper and polls until connections are accepted. The folder path and the
 * child's pid are the state that start, shutdown and connection strings share. A failed initdb or
 * server start reads the log first and then calls stop(), which deletes the folder with the log in
 * it.
 */
#include "pg_server.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kostra::test {

namespace fs = std::filesystem;

namespace {

// The account the server runs under: the tests' own, or when that is root,
// the server's usual account, else nobody.
struct Account {
  bool switchUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Without root there is nothing to switch to, so switchUser stays false and the zero ids are never
// applied.
Account serverAccount() {
  Account a;
  if (geteuid() != 0) return a;
  for (const char* name : {"postgres", "nobody"})
    if (const passwd* pw = getpwnam(name)) {
      a = {true, pw->pw_uid, pw->pw_gid};
      return a;
    }
  throw std::runtime_error("no unprivileged account to run the PostgreSQL server under");
}

// Runs a program under the server account with its output appended to the
// log; the child dies with this process. Returns the child's pid.
pid_t spawn(const Account& account, const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  // The pointers refer into args, which must stay alive until the exec; execv does not modify the
  // strings.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Built before the fork, because allocating memory in the child is not safe.
  const std::string logPath = log.string();
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid > 0) return pid;
  // The child: only calls that are safe between fork and exec.
  if (account.switchUser) {
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) _exit(126);
  }
  // Set after the change of user, which clears it.
  prctl(PR_SET_PDEATHSIG, SIGQUIT);
  // If the parent died before prctl took effect, no death signal would ever come, so the child
  // ends itself.
  if (getppid() != parent) _exit(126);
  int fd = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) dup2(devNull, 0);
  execv(argv[0], argv.data());
  // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from the
  // parent.
  _exit(127);
}

// Folds both endings into one number: an exit code as it is, a signal as 128 plus its number, so
// SIGKILL (9) gives 137.
int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// For "/usr/lib/postgresql/16/bin" this gives "16".
std::string versionOf(const fs::path& binFolder) { return binFolder.parent_path().filename().string(); }

}  // namespace

fs::path PgServer::programs() {
  fs::path best;
  std::error_code ec;
  // With ec, a missing folder yields an empty loop instead of an exception, and so an empty
  // result.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    fs::path bin = entry.path() / "bin";
    if (!fs::exists(bin / "initdb") || !fs::exists(bin / "postgres")) continue;
    // Compared as numbers, since as text "9" would sort above "16".
    if (best.empty() || std::atoi(versionOf(bin).c_str()) > std::atoi(versionOf(best).c_str())) best = bin;
  }
  return best;
}

PgServer::PgServer(const std::vector<std::string>& settings) {
  const fs::path bin = programs();
  if (bin.empty()) throw std::runtime_error("no PostgreSQL server programs under /usr/lib/postgresql");
  const Account account = serverAccount();

  std::string pattern = (fs::temp_directory_path() / "kostra-pg-XXXXXX").string();
  // mkdtemp writes the final name into pattern and makes the folder for its owner alone, hence the
  // chown when the server runs as another user.
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  root_ = pattern;
  if (account.switchUser && chown(root_.c_str(), account.uid, account.gid) != 0)
    throw std::runtime_error(std::string("chown: ") + std::strerror(errno));
  const fs::path log = root_ / "server.log";

  const std::string data = (root_ / "data").string();
  int rc = waitFor(spawn(account,
                         {(bin / "initdb").string(), "-D", data, "-U", "kostra", "-A", "trust", "-N", "-E", "UTF8",
                          "--locale=C"},
                         log));
  if (rc != 0) {
    std::string tail = logTail();
    stop();
    throw std::runtime_error("initdb failed (" + std::to_string(rc) + "):\n" + tail);
  }

  // No TCP at all: the socket in our own folder is the only way in. The data
  // is thrown away afterwards, so nothing needs to reach the disk.
  std::vector<std::string> args = {(bin / "postgres").string(), "-D", data, "-k", root_.string()};
  for (const char* s : {"listen_addresses=", "fsync=off", "synchronous_commit=off", "full_page_writes=off",
                        "max_connections=60"})
    args.insert(args.end(), {"-c", s});
  // The caller's settings come last, so they win over the ones above for the same name.
  for (const std::string& s : settings) args.insert(args.end(), {"-c", s});
  pid_ = spawn(account, args, log);
  const std::string info = conninfo();
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
    if (PQping(info.c_str()) == PQPING_OK) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped; clearing the pid keeps stop() from signalling or waiting for
      // it again.
      pid_ = -1;
      std::string tail = logTail();
      stop();
      throw std::runtime_error("the PostgreSQL server ended at start:\n" + tail);
    }
    if (std::chrono::steady_clock::now() > until) {
      std::string tail = logTail();
      stop();
      throw std::runtime_error("the PostgreSQL server did not come up:\n" + tail);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PgServer::~PgServer() { stop(); }

void PgServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);  // fast shutdown: sessions ended, no waiting for them
    // The server must be gone before its folder is removed, as it still writes there while
    // shutting down.
    waitFor(pid_);
    pid_ = -1;
  }
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    // An empty root_ makes a second stop() do nothing.
    root_.clear();
  }
}

std::string PgServer::logTail() const {
  std::ifstream in(root_ / "server.log");
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  // Keeps the last 4000 bytes: a log of 4500 loses its first 500.
  return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

std::string PgServer::conninfo(const std::string& database) const {
  // libpq takes a host that begins with a slash as the folder of a unix socket.
  return "host=" + root_.string() + " user=kostra dbname=" + database;
}

std::string PgServer::freshDatabase() {
  const std::string name = "kostra_test_" + std::to_string(++databases_);
  PGconn* c = PQconnectdb(conninfo().c_str());
  std::unique_ptr<PGconn, void (*)(PGconn*)> hold(c, PQfinish);
  if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
  // The name is ours, made of letters, digits and underscores.
  PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  // Copied out before PQclear frees the result that holds the message.
  std::string error = PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(error);
  return conninfo(name);
}

PgServer* sharedPgServer() {
  static std::unique_ptr<PgServer> server;
  static bool tried = false;
  if (!tried) {
    // Set before the start, so one that throws is not tried again and later calls return nullptr.
    tried = true;
    if (!PgServer::programs().empty()) server = std::make_unique<PgServer>();
  }
  return server.get();
}

}  // namespace kostra::test
