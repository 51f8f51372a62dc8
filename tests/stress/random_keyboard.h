#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/platform.h"

// A keyboard double that types seeded random keys: every key of the key
// table and every character, typed in bursts as a person types ahead, so a
// look at the next key (the locator's typing pause, a report's stop key) sees
// the rest of the burst and then nothing. A burst is one key, a few random
// keys, or a word and Enter as a person fills a field, so forms are finished
// often enough to write records. The same seed gives the same keys.
//
// It stops the run by key count, never by time: after its budget it throws
// KeysSpent from the next read. A program that keeps looking at the keyboard
// without ever taking a key is hung, and the keyboard throws KeyboardHung.

namespace kostra::stress {

// Not a std::exception, so that no handler for ordinary errors takes it.
struct KeysSpent {};

struct KeyboardHung : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class RandomKeyboard : public Keyboard {
 public:
  // Looks at the keyboard this often without a read and the program is hung.
  static constexpr uint64_t PeeksWithoutRead = 1'000'000;

  RandomKeyboard(uint64_t seed, uint64_t budget);

  KeyCode read() override;
  std::optional<KeyCode> peek() override;

  // Whether the program waits on the main menu or the title screen. There a
  // burst is mostly a choice (a digit from 1 to 7 and Enter), so the keys
  // are spent in the screens behind the menu rather than on quitting and
  // starting again.
  std::function<bool()> atMainMenu;
  // Called before each key is taken: the test looks at the screen.
  std::function<void()> beforeRead;

  uint64_t sent() const { return sent_; }
  uint64_t budget() const { return budget_; }
  // The last keys taken, oldest first, for failure messages.
  std::string recent() const;

 private:
  uint64_t below(uint64_t n) { return rng_() % n; }
  void refill();
  KeyCode anyKey();
  KeyCode anyCharacter();
  KeyCode namedKey();

  std::mt19937_64 rng_;
  uint64_t budget_;
  uint64_t sent_ = 0;
  uint64_t peeks_ = 0;
  std::deque<KeyCode> burst_;
  std::deque<KeyCode> recent_;
};

}  // namespace kostra::stress
