/*
 * Adds the fixed offset to each real-time reading and shares one unmoved clock.
 */
#include "app/alarm/clock.h"

#include "app/alarm/wall_clock_timer.h"

namespace gloamer {

int64_t SystemClock::nowUs() const { return realtimeNowUs() + offsetUs_; }

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace gloamer
