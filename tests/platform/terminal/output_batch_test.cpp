#include "platform/terminal/output_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace kostra {
namespace {

// A pipe stands for the terminal: what reached it, without waiting.
struct FakeTerminal {
  int fds[2] = {-1, -1};
  FakeTerminal() {
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~FakeTerminal() {
    close(fds[0]);
    close(fds[1]);
  }
  std::string arrived() {
    std::string got;
    char b[4096];
    for (ssize_t n; (n = read(fds[0], b, sizeof b)) > 0;) got.append(b, static_cast<size_t>(n));
    return got;
  }
};

void put(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

TEST(OutputBatch, HoldsAnUpdateUntilItsEndAndPassesOtherWritesAtOnce) {
  FakeTerminal terminal;
  OutputBatch batch(terminal.fds[1]);
  ASSERT_GE(batch.fd(), 0);

  put(batch.fd(), "before");
  EXPECT_EQ(terminal.arrived(), "before");

  batch.begin();
  put(batch.fd(), "\x1b[7;22r");
  put(batch.fd(), std::string(3000, 'x'));  // more than a screen library's own buffer
  put(batch.fd(), "\x1b[?25h");
  EXPECT_EQ(terminal.arrived(), "");  // nothing yet
  batch.end();
  EXPECT_EQ(terminal.arrived(), "\x1b[7;22r" + std::string(3000, 'x') + "\x1b[?25h");

  // The next update starts empty; an update that writes nothing sends nothing.
  batch.begin();
  put(batch.fd(), "next");
  batch.end();
  EXPECT_EQ(terminal.arrived(), "next");
  batch.begin();
  batch.end();
  EXPECT_EQ(terminal.arrived(), "");

  put(batch.fd(), "after");
  EXPECT_EQ(terminal.arrived(), "after");
  close(batch.fd());
}

}  // namespace
}  // namespace kostra
