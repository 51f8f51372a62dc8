#pragma once
#include "platform/platform.h"

namespace kostra {

// The machine's clock in local time.
class SystemClock : public Clock {
 public:
  DateTime now() override;
};

}  // namespace kostra
