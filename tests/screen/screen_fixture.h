#pragma once
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "platform/doubles.h"
#include "screen/ui.h"

// A screen layer on test doubles, with helpers to read the screen back.

namespace kostra::testing {

// A key sequence written as keys and typed texts: Keys{"AB", key::Left, "C"}.
struct Keys {
  std::vector<KeyCode> codes;
  Keys(std::initializer_list<std::variant<KeyCode, const char*>> parts) {
    for (const auto& p : parts) {
      if (const KeyCode* k = std::get_if<KeyCode>(&p))
        codes.push_back(*k);
      else
        for (const char* c = std::get<const char*>(p); *c; ++c) codes.push_back(static_cast<uint8_t>(*c));
    }
  }
};

struct ScreenTest {
  TestPlatform tp;
  Ui ui{tp.platform};

  ScriptedKeyboard& keys() { return tp.keyboard; }
  void press(const Keys& k) {
    for (KeyCode c : k.codes) tp.keyboard.push(c);
  }
  ScreenBuffer& screen() { return tp.screen; }
  int beeps() const { return tp.speaker.beeps; }
  // A screen row without trailing blanks.
  std::string row(int r) const {
    std::string s = tp.screen.rowBytes(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string at(int r, int c, int width) const { return tp.screen.text(r, c, width); }
};

}  // namespace kostra::testing
