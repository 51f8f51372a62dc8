/*
 * Maps key codes to printable names.
 */
#include "platform/keys.h"

#include <array>
#include <cstdio>

namespace kostra {

const char* keyName(KeyCode k) {
  static const std::array<const char*, 27> names = {
      "Esc", "Enter", "Ctrl+Enter", "Ctrl+Esc", "Backspace", "Tab", "Shift+Tab", "Ins",
      "Del", "Home", "End", "PgUp", "PgDn", "Up", "Down", "Left",
      "Right", "Ctrl+PgUp", "Ctrl+PgDn", "Ctrl+Left", "Ctrl+Right", "Ctrl+Home", "Ctrl+End", "Ctrl+Q", "F2", "F5", "F6"};
  if (k == key::None) return "none";
  // The table must keep the order of the codes from Esc on: CtrlPgUp, 0x111, is entry 17.
  if (k >= key::Esc && k < key::Esc + static_cast<KeyCode>(names.size())) return names[k - key::Esc];
  // The next unnamed key on the same thread overwrites this buffer.
  static thread_local char buf[16];
  std::snprintf(buf, sizeof buf, "char %d", k);
  return buf;
}

}  // namespace kostra
