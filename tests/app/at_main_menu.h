#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "tmux_session.h"

namespace kostra::tmux {

// The program just started in the session: its title screen left with Enter
// and the main menu up.
inline ::testing::AssertionResult atMainMenu(Session& s) {
  if (!s.waitForText("Press Enter to continue...")) return ::testing::AssertionFailure() << s.dump();
  s.send(keys::Enter);
  if (!s.waitForText("M A I N   M E N U")) return ::testing::AssertionFailure() << s.dump();
  return ::testing::AssertionSuccess();
}

// From the start, main menu choice 1: the estimate names list, and the items
// list of its first estimate once `shown` is on the screen.
inline ::testing::AssertionResult atFirstEstimate(Session& s, std::string_view shown) {
  if (auto at = atMainMenu(s); !at) return at;
  s.send("1");
  s.send(keys::Enter);
  if (!s.waitForText("ESTIMATE NAMES")) return ::testing::AssertionFailure() << s.dump();
  s.send(keys::Enter);
  if (!s.waitForText(shown)) return ::testing::AssertionFailure() << s.dump();
  return ::testing::AssertionSuccess();
}

}  // namespace kostra::tmux
