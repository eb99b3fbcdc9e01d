#pragma once

// The clock every test screen is handed (testClock()): the real-time clock,
// or held at one instant for the scope of a FixedClock. The timers themselves
// still run on the real one.

#include <cstdint>
#include <optional>

#include "app/alarm/clock.h"
#include "app/alarm/wall_clock_timer.h"

namespace gloamer::testing {

class TestClock final : public Clock {
 public:
  int64_t nowUs() const override { return held ? *held : realtimeNowUs(); }
  std::optional<int64_t> held;
};

inline TestClock& testClock() {
  static TestClock clock;
  return clock;
}

class FixedClock {
 public:
  explicit FixedClock(int64_t now) { set(now); }
  ~FixedClock() { testClock().held.reset(); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  void set(int64_t now) { testClock().held = now; }
};

}  // namespace gloamer::testing
