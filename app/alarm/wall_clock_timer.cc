#include "app/alarm/wall_clock_timer.h"

#include <glib-unix.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <utility>

namespace gloamer {

int64_t realtimeNowUs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::shared_ptr<WallClockTimer> WallClockTimer::start(int64_t delayUs,
                                                      std::function<void()> callback) {
  std::shared_ptr<WallClockTimer> timer(new WallClockTimer());
  timer->delayUs_ = delayUs;
  timer->callback_ = std::move(callback);
  const int64_t now = realtimeNowUs();
  int64_t target = 0;
  if (__builtin_add_overflow(now, delayUs, &target)) {
    target = delayUs < 0 ? 0 : INT64_MAX;
  }
  timer->targetUs_ = target;

  const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "timerfd_create");
  }
  // An all-zero expiry would disarm the timer, and the kernel refuses
  // negative ones: an instant already past is armed as the epoch's first
  // nanosecond, which has passed and so expires at once.
  itimerspec spec{};
  if (target <= 0) {
    spec.it_value.tv_nsec = 1;
  } else {
    spec.it_value.tv_sec = static_cast<time_t>(target / 1'000'000);
    spec.it_value.tv_nsec = static_cast<long>(target % 1'000'000) * 1000;
  }
  if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
    const int error = errno;
    close(fd);
    throw std::system_error(error, std::generic_category(), "timerfd_settime");
  }
  timer->fd_ = fd;
  timer->source_ = g_unix_fd_add(fd, G_IO_IN, &WallClockTimer::onReadable, timer.get());
  return timer;
}

WallClockTimer::~WallClockTimer() { stop(); }

void WallClockTimer::cancel() { stop(); }

void WallClockTimer::stop() {
  if (source_ != 0) {
    g_source_remove(source_);
    source_ = 0;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

gboolean WallClockTimer::onReadable(gint fd, GIOCondition /*condition*/, gpointer self) {
  uint64_t expirations = 0;
  if (read(fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations)) {
    // Nothing expired after all (a spurious wake-up): keep waiting.
    return G_SOURCE_CONTINUE;
  }
  auto* timer = static_cast<WallClockTimer*>(self);
  // The source goes with the return value; only the descriptor is left to close.
  timer->source_ = 0;
  close(timer->fd_);
  timer->fd_ = -1;
  timer->fired_ = true;
  // The callback may drop the last owner of this timer: run a copy.
  const std::function<void()> callback = std::move(timer->callback_);
  callback();
  return G_SOURCE_REMOVE;
}

}  // namespace gloamer
