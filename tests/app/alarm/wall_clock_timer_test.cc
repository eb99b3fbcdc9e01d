/*
 * Checks a one-shot timer that calls back from the GLib main loop once the wall clock reaches its
 * target instant. The tests start a timer on the real clock, turn the default main context by hand
 * until a flag changes or a deadline passes, and then pump a little longer to catch a repeated or
 * unwanted call.
 */
#include "app/alarm/wall_clock_timer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace gloamer {
namespace {

constexpr int64_t kMs = 1000;

// Iterates without blocking and sleeps 1 ms when nothing was dispatched, so the deadline is
// noticed even if no source becomes ready. The last pred() call counts a change made by the final
// iteration.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      g_usleep(1000);
    }
  }
  return pred();
}

void pumpFor(std::chrono::milliseconds duration) {
  pumpUntil([] { return false; }, duration);
}

TEST(WallClockTimer, FiresOnceAndNotBeforeItsInstant) {
  int fired = 0;
  int64_t firedAt = 0;
  const auto timer = WallClockTimer::start(80 * kMs, [&] {
    ++fired;
    firedAt = realtimeNowUs();
  });
  EXPECT_TRUE(timer->pending());
  EXPECT_EQ(timer->delayUs(), 80 * kMs);
  ASSERT_TRUE(pumpUntil([&] { return fired > 0; }, std::chrono::seconds(10)));
  EXPECT_GE(firedAt, timer->targetUs());
  EXPECT_TRUE(timer->fired());
  EXPECT_FALSE(timer->pending());
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(fired, 1);
  timer->cancel();  // a spent timer: nothing happens
  EXPECT_TRUE(timer->fired());
}

TEST(WallClockTimer, AnInstantAlreadyPastFiresAtTheNextOpportunity) {
  // Zero, 3 ms ago, one day ago (86,400,000 ms) and the lowest value the type holds.
  for (const int64_t delay : {int64_t{0}, -3 * kMs, -86'400'000 * kMs, INT64_MIN}) {
    SCOPED_TRACE(delay);
    int fired = 0;
    const auto timer = WallClockTimer::start(delay, [&] { ++fired; });
    EXPECT_EQ(fired, 0) << "fired inside start";
    EXPECT_TRUE(pumpUntil([&] { return fired > 0; }, std::chrono::seconds(5)));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(fired, 1);
  }
}

TEST(WallClockTimer, CancelledOrDroppedItNeverFires) {
  int fired = 0;
  const auto cancelled = WallClockTimer::start(30 * kMs, [&] { ++fired; });
  auto dropped = WallClockTimer::start(30 * kMs, [&] { ++fired; });
  cancelled->cancel();
  EXPECT_FALSE(cancelled->pending());
  dropped.reset();
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(cancelled->fired());
}

TEST(WallClockTimer, ItsCallbackMayLetGoOfTheTimer) {
  std::shared_ptr<WallClockTimer> timer;
  bool fired = false;
  timer = WallClockTimer::start(0, [&] {
    // Drops the test's own reference while the callback runs; the next line still reads a capture,
    // so the closure must outlive that release.
    timer.reset();
    fired = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return fired; }, std::chrono::seconds(5)));
  EXPECT_EQ(timer, nullptr);
}

}  // namespace
}  // namespace gloamer
