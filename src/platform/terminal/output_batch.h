#pragma once

// Gathers what is written to the terminal during one screen update, so that
// it goes out in one write however many pieces the screen library and the
// cursor settings write: over a slow link each write can become a packet.
//
//   OutputBatch batch(STDOUT_FILENO);
//   FILE* out = fdopen(batch.fd(), "w");   // the screen library writes here
//   batch.begin();                         // fd() now writes into memory
//   ... update the screen, set the cursor ...
//   batch.end();                           // fd() is the terminal again; one write
//
// Where memory cannot stand in for the terminal, fd() is the terminal all
// along and begin() and end() do nothing.

namespace kostra {

class OutputBatch {
 public:
  explicit OutputBatch(int terminalFd);
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  // A descriptor of its own that writes to the terminal, or into memory
  // between begin() and end(). Whoever fdopens it closes it; the batch does
  // not close it.
  int fd() const { return fd_; }

  void begin();
  void end();

 private:
  int terminal_ = -1;  // the terminal, to send the batch to
  int fd_ = -1;        // what the writers are given
  int memory_ = -1;    // the batch while it gathers; -1: no batching
  bool gathering_ = false;
};

}  // namespace kostra
