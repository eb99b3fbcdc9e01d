// The built program stopped before its alarm and resumed after it, as a
// suspended machine wakes: whether the alert still goes out.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/app/alarm/alarm_desktop.h"

namespace gloamer {
namespace {

using std::chrono::seconds;
using testing::AlarmDesktop;
using testing::bodyFor;
using testing::clockText;
using testing::notifyCallFrom;
using testing::waitUntil;
using testing::wholeMinuteAhead;

// A stopped process meets its expired timer at once when it goes on, as a
// suspended machine does on resume: over a minute past the sunset the alert
// announces, it stays silent; before that sunset it still goes out.
TEST(AlarmBundle, AnAlarmWokenAfterItsSunsetStaysSilent) {
  AlarmDesktop desktop;
  // Both alarms at that minute: the first announces a sunset at that minute
  // (0 minutes before), the second one a minute later (1 minute before).
  const int64_t alarm = wholeMinuteAhead(seconds(50));
  const std::string over = clockText(alarm);
  const std::string ahead = clockText(alarm + 60'000'000);
  const auto late = desktop.armed(over, 0);
  ASSERT_EQ(kill(late->pid(), SIGSTOP), 0);
  const auto early = desktop.armed(ahead, 1);
  ASSERT_EQ(kill(early->pid(), SIGSTOP), 0);
  ASSERT_LT(g_get_real_time(), alarm) << "setting the alarms took past their minute";

  // 15 s past its alarm, 45 s before its sunset: the alert goes out.
  ASSERT_TRUE(waitUntil([&] { return g_get_real_time() >= alarm + 15'000'000; }, seconds(150)));
  ASSERT_EQ(kill(early->pid(), SIGCONT), 0);
  std::string call;
  waitUntil(
      [&] {
        call = notifyCallFrom(desktop.notifyCalls(), early->pid(), bodyFor(ahead));
        return !call.empty();
      },
      seconds(30));
  EXPECT_FALSE(call.empty()) << "no alert from the alarm resumed before its sunset:\n"
                             << desktop.notifyCalls() << early->err();

  // 70 s past its sunset: one line on stderr, no Notify call.
  ASSERT_TRUE(waitUntil([&] { return g_get_real_time() >= alarm + 70'000'000; }, seconds(90)));
  ASSERT_EQ(kill(late->pid(), SIGCONT), 0);
  const std::string said = "gloamer: the alarm for the sunset at " + over + " woke ";
  ASSERT_TRUE(waitUntil([&] { return late->err().find(said) != std::string::npos; }, seconds(30)))
      << late->err();
  // The Notify call would have gone out in the same callback as that line.
  waitUntil([] { return false; }, seconds(1));
  EXPECT_EQ(notifyCallFrom(desktop.notifyCalls(), late->pid(), bodyFor(over)), "")
      << desktop.notifyCalls();
  EXPECT_TRUE(late->running() && early->running());
}

}  // namespace
}  // namespace gloamer
