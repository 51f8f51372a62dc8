#pragma once
#include <gtest/gtest.h>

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

}  // namespace kostra::tmux
