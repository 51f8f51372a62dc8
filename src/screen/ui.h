#pragma once
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// The state of the screen layer for one run: the platform it draws on, the
// window stack, the last key, the field last active (where the next window
// without a fixed position opens), insert or overwrite mode and the alert
// keys. Procedures reach it as `k.ui`.

namespace kostra {

class Window;

// A field's place on the screen (screen rows and columns, from 1).
struct ScreenSpot {
  int row = 1, col = 1, width = 0;
};

class Ui {
 public:
  static constexpr int MaxAlerts = 16;

  explicit Ui(Platform& p) : platform(p) {}
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  Platform& platform;
  ScreenBuffer& screen() { return platform.screen; }

  // The key that ended the last keyboard step (key::None after a step that
  // ran without one). It survives the return of a procedure: only opening a
  // window and a run through the fields set it to none.
  KeyCode lastKey = key::None;

  // The input field where the cursor last stood.
  ScreenSpot lastActive;

  // Insert or overwrite mode for the field editor; the program starts in
  // overwrite mode. The cursor shape follows it.
  bool insertMode() const { return insertMode_; }
  void setInsertMode(bool on);

  // Alert keys: an alerted key ends a keyboard step at once. At most 16;
  // further ones are ignored (alert returns false).
  void clearAlerts() { alerts_.clear(); }
  bool alert(KeyCode k);
  bool alerted(KeyCode k) const;
  // What every window does before each step: clear the alerts, then alert
  // Ctrl+Esc and Ctrl+Enter.
  void standardAlerts();

  // A line of text shown until a window takes its next key, which then goes
  // on as it would have: the screen under the line comes back first.
  void showUntilNextKey(int row, int col, std::string_view text, Attr colour);
  // A window took a key: the line shown until then goes.
  void keyTaken();
  // What a tool did, once its window closed after a write ("42 PRICES SET"):
  // on the screen's last row, below every window, centred under the window in
  // hand (the list the tool was started from), until the next key.
  void sayDone(std::string_view text);

  // Runs about every half second while a window waits for a key (a list
  // waiting for an estimate another user has open); what it changes on the
  // screen shows at once. None (the default): the wait is for the key alone.
  std::function<void()> whileWaiting;

  // 150 Hz for 0.16 s through the speaker.
  void beep() { platform.speaker.beep(); }

  // The open windows, innermost last.
  const std::vector<Window*>& windows() const { return windows_; }
  Window* activeWindow() const { return windows_.empty() ? nullptr : windows_.back(); }

 private:
  friend class Window;
  bool insertMode_ = false;
  std::vector<KeyCode> alerts_;
  std::vector<Window*> windows_;
  std::optional<ScreenArea> underLine_;  // what showUntilNextKey covered
};

}  // namespace kostra
