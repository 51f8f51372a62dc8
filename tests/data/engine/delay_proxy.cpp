/*
 * Passes TCP connections made to the loopback address on to a unix socket and holds back what the
 * clients send by a fixed time. The constructor opens the port and starts one thread that accepts;
 * each accepted client gets a relay thread with its own connection to the server. A pipe that
 * every thread polls beside its sockets ends them all: the destructor writes one byte to it, joins
 * the threads and closes the descriptors.
 */
#include "delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <regex>
#include <stdexcept>

namespace kostra::test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void failed(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

int connectUnix(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path must leave room for its closing zero, so one that just fills sun_path is refused; the
  // strcpy below relies on it.
  if (path.string().size() >= sizeof a.sun_path) {
    ::close(fd);
    return -1;
  }
  std::strcpy(a.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A write may take just part of the data, so the rest is sent until nothing is left; an
// interrupted call is repeated.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The delay is the same for all bytes, so a queue of these is in order of due time and its front
// is the next to go.
struct Held {
  Clock::time_point due;
  std::string bytes;
};

}  // namespace

DelayProxy::DelayProxy(std::filesystem::path socket, std::chrono::milliseconds delay)
    : socket_(std::move(socket)), delay_(delay) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) failed("a pipe for the proxy");
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) failed("the proxy's socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname below reads back which.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    failed("the proxy's port");
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

DelayProxy::~DelayProxy() {
  stopping_ = true;
  // The byte is never read, so the pipe stays readable and wakes the acceptor and every relay.
  const char b = 'x';
  (void)!::write(stopPipe_[1], &b, 1);
  // The acceptor goes first: once it has ended, nothing adds to relays_ while the loop below joins
  // them.
  acceptor_.join();
  for (std::thread& t : relays_) t.join();
  ::close(listen_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string DelayProxy::through(const std::string& conninfo) const {
  const std::string tcp = "host=127.0.0.1 port=" + std::to_string(port_) + " sslmode=disable gssencmode=disable";
  return std::regex_replace(conninfo, std::regex("host=\\S+"), tcp);
}

void DelayProxy::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(relaysMutex_);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

// Both ways until either side closes: what the client sends waits in the
// queue until its time, what the server answers goes at once.
void DelayProxy::relay(int client) {
  const int server = connectUnix(socket_);
  std::deque<Held> toServer;
  char buffer[1 << 16];
  bool open = server >= 0;
  while (open && !stopping_) {
    int timeout = -1;
    if (!toServer.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(toServer.front().due - Clock::now());
      // A negative timeout would make poll wait for ever, so long overdue bytes give 0. The cast
      // cuts to whole milliseconds, and the 1 added keeps poll from waking early: 4.6 ms left
      // become 4, then 5.
      timeout = static_cast<int>(std::max<int64_t>(left.count() + 1, 0));
    }
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) break;
    if (fds[2].revents) break;
    while (!toServer.empty() && toServer.front().due <= Clock::now()) {
      if (!writeAll(server, toServer.front().bytes.data(), toServer.front().bytes.size())) open = false;
      toServer.pop_front();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) open = false;
      else toServer.push_back({Clock::now() + delay_, std::string(buffer, static_cast<size_t>(n))});
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(server, buffer, sizeof buffer);
      if (n <= 0 || !writeAll(client, buffer, static_cast<size_t>(n))) open = false;
    }
  }
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace kostra::test
