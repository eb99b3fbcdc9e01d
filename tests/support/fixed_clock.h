#pragma once

// The alarm's clock held at one instant for the scope of a test; the timers
// themselves still run on the real one.

#include <cstdint>

#include "app/alarm/wall_clock_timer.h"

namespace gloamer::testing {

class FixedClock {
 public:
  explicit FixedClock(int64_t now) { set(now); }
  ~FixedClock() { setWallClockForTests({}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  void set(int64_t now) {
    setWallClockForTests([now] { return now; });
  }
};

}  // namespace gloamer::testing
