#pragma once
#include "platform/platform.h"

// The state of the screen layer for one run: the platform it draws on, the
// window stack, the last key and the field last active.

namespace kostra {

class Ui {
 public:
  explicit Ui(Platform& p) : platform(p) {}
  Ui(const Ui&) = delete;
  Platform& platform;
};

}  // namespace kostra
