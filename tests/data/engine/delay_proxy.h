#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A network of a given round trip between the program and the tests' own
// server: a TCP port on 127.0.0.1 whose connections are passed on to the
// server's unix socket, every byte toward the server held back `delay`
// first, the answers passed on at once. One statement then costs `delay`
// more, as over an office network or a VPN; a batch of rows costs no more
// than one row. Stopped, with every connection, when it is destroyed.

namespace kostra::test {

class DelayProxy {
 public:
  // `socket`: the server's unix socket (".../.s.PGSQL.5432").
  DelayProxy(std::filesystem::path socket, std::chrono::milliseconds delay);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;

  int port() const { return port_; }
  // The connection string of a database of the tests' server (host=FOLDER
  // ...) made to go through the proxy.
  std::string through(const std::string& conninfo) const;

 private:
  void acceptLoop();
  void relay(int client);

  std::filesystem::path socket_;
  std::chrono::milliseconds delay_;
  int listen_ = -1, port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex relaysMutex_;
  std::vector<std::thread> relays_;
};

}  // namespace kostra::test
