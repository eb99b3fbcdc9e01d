#pragma once

// The clock the alarm reads "now" from and plans its timers by. The timers
// themselves run on the real-time clock: a timer armed with a delay planned on
// a moved clock fires when that clock reads the planned instant.

#include <cstdint>

namespace gloamer {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since the epoch.
  virtual int64_t nowUs() const = 0;
};

// The system's real-time clock, moved by a fixed offset: zero but for tests
// that bring an alarm minute near.
class SystemClock final : public Clock {
 public:
  explicit SystemClock(int64_t offsetUs = 0) : offsetUs_(offsetUs) {}
  int64_t nowUs() const override;

 private:
  int64_t offsetUs_;
};

// The unmoved real-time clock, for the whole process.
const Clock& systemClock();

}  // namespace gloamer
