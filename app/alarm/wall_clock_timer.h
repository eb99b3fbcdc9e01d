#pragma once

// A one-shot timer that fires at a wall-clock instant, on the GLib main loop.
//
// It is a timerfd on CLOCK_REALTIME armed at an absolute instant, so it fires
// on time after a suspend (a monotonic timeout would be late by the time spent
// asleep) and follows a clock that was set. It fires at most once; cancel()
// before that stops it for good, and cancelling a spent timer does nothing.
// Dropping the last owner cancels it too: an owner that goes first cancels or
// drops its timer, so the callback never runs into it.
//
// To measure lateness: take realtimeNowUs() in the callback and subtract
// targetUs().

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace gloamer {

// The system's real-time clock, microseconds since the epoch.
int64_t realtimeNowUs();

class WallClockTimer final {
 public:
  // Fires callback once, delayUs after now on the real-time clock; a delay
  // of zero or less fires at the main loop's next opportunity. Throws
  // std::system_error when no timer can be made.
  static std::shared_ptr<WallClockTimer> start(int64_t delayUs, std::function<void()> callback);

  ~WallClockTimer();
  WallClockTimer(const WallClockTimer&) = delete;
  WallClockTimer& operator=(const WallClockTimer&) = delete;

  void cancel();

  bool pending() const { return fd_ >= 0; }
  bool fired() const { return fired_; }
  int64_t delayUs() const { return delayUs_; }
  // The real-time instant the timer was armed for.
  int64_t targetUs() const { return targetUs_; }

 private:
  WallClockTimer() = default;
  static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);
  void stop();

  int fd_ = -1;
  guint source_ = 0;
  bool fired_ = false;
  int64_t delayUs_ = 0;
  int64_t targetUs_ = 0;
  std::function<void()> callback_;
};

}  // namespace gloamer
