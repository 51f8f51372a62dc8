#pragma once
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

// Test doubles of the platform: a scripted keyboard, a speaker that counts,
// a fixed clock and a printer that keeps every job's bytes.

namespace kostra {

// Thrown when a test's key script runs out: the test fails instead of hanging.
struct KeyScriptExhausted : std::runtime_error {
  KeyScriptExhausted() : std::runtime_error("the scripted keyboard ran out of keys") {}
};

class ScriptedKeyboard : public Keyboard {
 public:
  // In a script: the user pauses here. peek() sees no waiting key until the
  // program reads again, so keys after it are not typed ahead (a report's
  // stop-key check does not discard them, a locator searches before them).
  static constexpr KeyCode Pause = -1;

  ScriptedKeyboard() = default;
  ScriptedKeyboard(std::initializer_list<KeyCode> keys) : keys_(keys) {}
  void push(KeyCode k) { keys_.push_back(k); }
  void push(std::initializer_list<KeyCode> keys) { keys_.insert(keys_.end(), keys); }
  // Types each byte of text as a character key.
  void type(std::string_view text);
  KeyCode read() override;
  std::optional<KeyCode> peek() override;
  size_t left() const { return keys_.size(); }
  // Keys read so far (for failure messages).
  size_t taken() const { return taken_; }
  // Called before each key is taken: a test looks at the screen as the user
  // sees it while the program waits.
  std::function<void()> beforeRead;

 private:
  std::deque<KeyCode> keys_;
  size_t taken_ = 0;
};

class CountingSpeaker : public Speaker {
 public:
  void beep() override { ++beeps; }
  int beeps = 0;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(DateTime t = {2026, 3, 7, 9, 30, 0}) : time(t) {}
  DateTime now() override { return time; }
  DateTime time;
};

struct PrintedJob {
  std::string reportName;
  int pageLength = 0;
  std::string bytes;
  bool closed = false;
};

class MemoryPrinter : public Printer {
 public:
  std::unique_ptr<PrintJob> open(std::string_view reportName, int pageLength) override;
  std::vector<PrintedJob> jobs;
};

// A whole platform of doubles, for tests.
struct TestPlatform {
  ScreenBuffer screen;
  ScriptedKeyboard keyboard;
  CountingSpeaker speaker;
  FixedClock clock;
  MemoryPrinter printer;
  Platform platform{screen, keyboard, speaker, clock, printer};
};

}  // namespace kostra
