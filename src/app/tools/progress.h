#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// One line on standard error that says how far a long run of a tool has
// come: "kostra: importing 12,000 of 300,000 rows, about 0:42 left". Only
// while standard error is a terminal, and only once the run has taken about
// a second (a short run says nothing); rewritten in place at most a few
// times a second, and cleared when the run ends. Elsewhere it says nothing,
// so scripts see what they always saw.

namespace kostra::tools {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds ShownAfter{1000};
  static constexpr std::chrono::milliseconds RewrittenEvery{200};

  // `doing` names the work ("importing"), `units` what is counted ("rows").
  Progress(std::string doing, std::string units, uint64_t total);
  // For tests: where the line goes, whether that is a terminal, the time,
  // and the terminal's width in columns (0: not known, nothing cut).
  Progress(std::string doing, std::string units, uint64_t total, std::ostream& out, bool terminal,
           std::function<Clock::time_point()> now, std::function<size_t()> width = {});
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of the total are done.
  void at(uint64_t done);
  void step() { at(done_ + 1); }
  uint64_t done() const { return done_; }
  // A total learnt only later (the rows of a file once counted).
  void setTotal(uint64_t total) { total_ = total; }
  // The next part of the same run ("writing" once the rows are checked):
  // counted afresh, its time left from its own pace, shown at once when the
  // run has already taken its second.
  void next(std::string doing, uint64_t total);
  // Takes the line away (the run's own messages follow on a clean line).
  void clear();

 private:
  std::string line() const;
  size_t room() const;
  std::string doing_, units_;
  uint64_t total_ = 0, done_ = 0;
  std::ostream& out_;
  bool terminal_;
  std::function<Clock::time_point()> now_;
  std::function<size_t()> width_;
  Clock::time_point start_, partStart_, lastShown_{};
  size_t shownWidth_ = 0;
};

// "300,000"
std::string withThousands(uint64_t n);

// Takes away the progress line shown now, if any, before a message of the
// tool's own is written on standard error.
void clearProgressLine();

}  // namespace kostra::tools
