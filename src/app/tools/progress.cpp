#include "app/tools/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace kostra::tools {

std::string withThousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

namespace {

// "0:42", "12:05", "1:02:03"
std::string clockText(long long seconds) {
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  auto two = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return h > 0 ? std::to_string(h) + ":" + two(m) + ":" + two(s) : std::to_string(m) + ":" + two(s);
}

// The columns of the terminal on standard error now (it may be resized
// during a run); 0 when it does not say.
size_t terminalWidth() {
  struct winsize ws {};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

}  // namespace

Progress::Progress(std::string doing, std::string units, uint64_t total)
    : Progress(std::move(doing), std::move(units), total, std::cerr, ::isatty(STDERR_FILENO) == 1,
               [] { return Clock::now(); }, terminalWidth) {}

Progress::Progress(std::string doing, std::string units, uint64_t total, std::ostream& out, bool terminal,
                   std::function<Clock::time_point()> now, std::function<size_t()> width)
    : doing_(std::move(doing)),
      units_(std::move(units)),
      total_(total),
      out_(out),
      terminal_(terminal),
      now_(std::move(now)),
      width_(std::move(width)),
      start_(now_()),
      partStart_(start_) {}

void Progress::next(std::string doing, uint64_t total) {
  doing_ = std::move(doing);
  total_ = total;
  done_ = 0;
  partStart_ = now_();
  lastShown_ = {};
}

namespace {
// The line on the terminal now, so that a message a tool writes on its way
// (the bad rows of an import) starts on a clean line.
Progress* shownNow = nullptr;
}  // namespace

void clearProgressLine() {
  if (shownNow) shownNow->clear();
}

Progress::~Progress() {
  clear();
  if (shownNow == this) shownNow = nullptr;
}

void Progress::at(uint64_t done) {
  done_ = done;
  if (!terminal_) return;
  const Clock::time_point t = now_();
  if (t - start_ < ShownAfter || (shownWidth_ > 0 && lastShown_ != Clock::time_point{} && t - lastShown_ < RewrittenEvery))
    return;
  lastShown_ = t;
  shownNow = this;
  std::string text = line();
  const size_t fits = room();
  text.resize(std::min(text.size(), fits));
  shownWidth_ = std::min(shownWidth_, fits);
  // Blanks over what a longer line before left.
  const std::string pad(shownWidth_ > text.size() ? shownWidth_ - text.size() : 0, ' ');
  out_ << '\r' << text << pad << std::flush;
  shownWidth_ = std::max(shownWidth_, text.size());
}

std::string Progress::line() const {
  std::string text = "kostra: " + doing_ + " " + withThousands(done_);
  if (total_ > 0) text += " of " + withThousands(total_);
  text += " " + units_;
  if (total_ > 0 && done_ > 0 && done_ < total_) {
    const double elapsed = std::chrono::duration<double>(now_() - partStart_).count();
    const double left = elapsed * static_cast<double>(total_ - done_) / static_cast<double>(done_);
    text += ", about " + clockText(static_cast<long long>(left + 0.5)) + " left";
  }
  return text;
}

// A '\r' goes back only to the start of the terminal's row: a line that
// wrapped would pile up, so it stops short of the last column.
size_t Progress::room() const {
  const size_t cols = width_ ? width_() : 0;
  return cols > 1 ? cols - 1 : std::string::npos;
}

void Progress::clear() {
  if (shownWidth_ == 0) return;
  out_ << '\r' << std::string(std::min(shownWidth_, room()), ' ') << '\r' << std::flush;
  shownWidth_ = 0;
}

}  // namespace kostra::tools
