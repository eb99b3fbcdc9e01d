#pragma once

// A one-shot timer that fires at a wall-clock instant.

#include <functional>

namespace gloamer {

class WallClockTimer {
 public:
  WallClockTimer() = default;
  virtual ~WallClockTimer() = default;
  WallClockTimer(const WallClockTimer&) = delete;
  WallClockTimer& operator=(const WallClockTimer&) = delete;
  virtual void cancel() {}
};

}  // namespace gloamer
