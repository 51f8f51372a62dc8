#pragma once
#include <string>

#include "platform/doubles.h"
#include "screen/ui.h"

// A screen layer on test doubles, with helpers to read the screen back.

namespace kostra::testing {

struct ScreenTest {
  TestPlatform tp;
  Ui ui{tp.platform};

  ScriptedKeyboard& keys() { return tp.keyboard; }
  ScreenBuffer& screen() { return tp.screen; }
  int beeps() const { return tp.speaker.beeps; }
  // Screen text without trailing blanks.
  std::string row(int r) const;
  std::string at(int r, int c, int width) const { return tp.screen.text(r, c, width); }
};

inline std::string ScreenTest::row(int r) const {
  std::string s = tp.screen.rowBytes(r);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace kostra::testing
