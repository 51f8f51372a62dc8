/*
 * Turns a key code into a readable name, from fixed tables for the named keys and from a formatted
 * number for the rest.
 */
#include "platform/keys.h"

#include <array>
#include <cstdio>

namespace kostra {

const char* keyName(KeyCode k) {
  // In the order of the codes from Esc: Left is 0x10F, so index 15.
  static const std::array<const char*, 24> names = {
      "Esc", "Enter", "Ctrl+Enter", "Ctrl+Esc", "Backspace", "Tab", "Shift+Tab", "Ins",
      "Del", "Home", "End", "PgUp", "PgDn", "Up", "Down", "Left",
      "Right", "Ctrl+PgUp", "Ctrl+PgDn", "Ctrl+Left", "Ctrl+Right", "Ctrl+Home", "Ctrl+End", "Ctrl+Q"};
  if (k == key::None) return "none";
  if (k >= key::Esc && k < key::Esc + static_cast<KeyCode>(names.size())) return names[k - key::Esc];
  static constexpr std::array<const char*, 9> functionKeys = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
  if (key::isFunctionKey(k)) return functionKeys[k - key::F1];
  if (k == key::NotInCharacterSet) return "a character not in the PC set";
  // One buffer per thread: the next call that formats a number overwrites the text returned
  // before.
  static thread_local char buf[16];
  std::snprintf(buf, sizeof buf, "char %d", k);
  return buf;
}

}  // namespace kostra
