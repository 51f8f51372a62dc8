#include "random_keyboard.h"

#include <iterator>

namespace kostra::stress {

namespace {

// Every key of the key table that is not a character.
constexpr KeyCode kNamedKeys[] = {
    key::Esc,      key::Enter,    key::CtrlEnter, key::CtrlEsc,   key::Backspace, key::Tab,
    key::ShiftTab, key::Ins,      key::Del,       key::Home,      key::End,       key::PgUp,
    key::PgDn,     key::Up,       key::Down,      key::Left,      key::Right,     key::CtrlPgUp,
    key::CtrlPgDn, key::CtrlLeft, key::CtrlRight, key::CtrlHome,  key::CtrlEnd,   key::CtrlQ,
    key::F1,       key::F2,       key::F5,        key::F6,        key::F7,        key::F8,
};

// Characters the forms want more often than the rest: the cost-type letters,
// digits and the signs of numbers.
constexpr char kUseful[] = "BELMOS0123456789.+- ";

constexpr size_t RecentKept = 40;
constexpr uint64_t LongestBurst = 8;
constexpr uint64_t LongestWord = 6;
constexpr uint64_t DelKept = 8;  // one Del drawn in this many is typed

}  // namespace

RandomKeyboard::RandomKeyboard(uint64_t seed, uint64_t budget) : rng_(seed), budget_(budget) {}

KeyCode RandomKeyboard::anyCharacter() {
  switch (below(4)) {
    case 0: return static_cast<uint8_t>(kUseful[below(sizeof kUseful - 1)]);
    case 1: return static_cast<KeyCode>('0' + below(10));
    case 2: return static_cast<KeyCode>((below(2) ? 'A' : 'a') + below(26));
    default: return static_cast<KeyCode>(32 + below(224));  // 32 to 255
  }
}

// Del less often than the rest: a deletion takes one key and its
// confirmation, an addition a whole form, and the files should not empty.
KeyCode RandomKeyboard::namedKey() {
  for (;;) {
    const KeyCode k = kNamedKeys[below(std::size(kNamedKeys))];
    if (k != key::Del || below(DelKept) == 0) return k;
  }
}

KeyCode RandomKeyboard::anyKey() { return below(2) ? namedKey() : anyCharacter(); }

void RandomKeyboard::refill() {
  if (atMainMenu && atMainMenu() && below(8) != 0) {
    burst_.push_back(static_cast<KeyCode>('1' + below(7)));
    burst_.push_back(key::Enter);
    return;
  }
  switch (below(5)) {
    case 0:
    case 1: {  // a word and Enter
      const uint64_t n = below(LongestWord + 1);
      for (uint64_t i = 0; i < n; ++i) burst_.push_back(anyCharacter());
      burst_.push_back(key::Enter);
      break;
    }
    case 2:
    case 3: burst_.push_back(namedKey()); break;
    default: {
      const uint64_t n = 1 + below(LongestBurst);
      for (uint64_t i = 0; i < n; ++i) burst_.push_back(anyKey());
    }
  }
}

KeyCode RandomKeyboard::read() {
  if (sent_ >= budget_) throw KeysSpent{};
  if (beforeRead) beforeRead();
  if (burst_.empty()) refill();
  const KeyCode k = burst_.front();
  burst_.pop_front();
  ++sent_;
  peeks_ = 0;
  recent_.push_back(k);
  if (recent_.size() > RecentKept) recent_.pop_front();
  return k;
}

std::optional<KeyCode> RandomKeyboard::peek() {
  if (++peeks_ > PeeksWithoutRead)
    throw KeyboardHung("the program looked at the keyboard " + std::to_string(PeeksWithoutRead) +
                       " times without taking a key");
  if (burst_.empty() || sent_ >= budget_) return std::nullopt;
  return burst_.front();
}

std::string RandomKeyboard::recent() const {
  std::string s;
  for (KeyCode k : recent_) {
    if (!s.empty()) s += ' ';
    s += keyName(k);
  }
  return s;
}

}  // namespace kostra::stress
