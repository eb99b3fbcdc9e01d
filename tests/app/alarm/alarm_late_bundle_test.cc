// The built program stopped before its alarm and resumed after it, as a
// suspended machine wakes: whether the alert still goes out.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/app/alarm/alarm_desktop.h"

namespace gloamer {
namespace {

using std::chrono::seconds;
using testing::AlarmDesktop;
using testing::AlarmMoment;
using testing::bodyFor;
using testing::cameInTheSecondAfter;
using testing::clockText;
using testing::Launched;
using testing::notifyCallFrom;
using testing::SeenCall;
using testing::waitUntil;

constexpr int64_t kSecondUs = 1'000'000;
constexpr int64_t kMinuteUs = 60 * kSecondUs;
const char* const kCase = "AlarmBundle.AnAlarmWokenAfterItsSunsetStaysSilent";

// Two apps armed for one minute and stopped before it, each sent on at its
// own moment after it: the first announces a sunset at that minute (0 minutes
// before) and goes on 70 s after it, the second one a minute later (1 minute
// before) and goes on 15 s after its alarm, 45 s before its sunset. They
// sleep over a minute, so the other cases run meanwhile.
class StoppedAlarms {
 public:
  struct Wake {
    std::unique_ptr<Launched> app;
    int64_t atUs = 0;
    int64_t wokeUs = 0;  // when it was sent on; 0 until then
    bool sentOn = false;
  };

  explicit StoppedAlarms(AlarmDesktop& desktop)
      : desktop_(desktop),
        alarm_(desktop.momentIn(2 * AlarmDesktop::kArming)),
        over_(clockText(alarm_.movedUs)),
        ahead_(clockText(alarm_.movedUs + kMinuteUs)) {
    late_.app = desktop.armed(over_, 0, {alarm_.offsetUs});
    late_.atUs = alarm_.realUs() + 70 * kSecondUs;
    stop(late_);
    early_.app = desktop.armed(ahead_, 1, {alarm_.offsetUs});
    early_.atUs = alarm_.realUs() + 15 * kSecondUs;
    stop(early_);
    armedInTime_ = g_get_real_time() < alarm_.realUs();
    // On the main loop that every wait of the other cases runs.
    tick_ = g_timeout_add(10, &StoppedAlarms::onTick, this);
  }
  ~StoppedAlarms() { g_source_remove(tick_); }
  StoppedAlarms(const StoppedAlarms&) = delete;
  StoppedAlarms& operator=(const StoppedAlarms&) = delete;

  const AlarmMoment& alarm() const { return alarm_; }
  const std::string& over() const { return over_; }
  bool armedInTime() const { return armedInTime_; }
  const Wake& late() const { return late_; }
  const Wake& early() const { return early_; }
  // The early app's alert, looked for from the moment it goes on.
  const SeenCall& earlyCall() const { return earlyCall_; }

 private:
  static void stop(Wake& wake) {
    if (kill(wake.app->pid(), SIGSTOP) != 0) {
      throw std::runtime_error("cannot stop the app");
    }
  }

  static gboolean onTick(gpointer self) {
    auto& alarms = *static_cast<StoppedAlarms*>(self);
    const int64_t now = g_get_real_time();
    for (Wake* wake : {&alarms.late_, &alarms.early_}) {
      if (wake->wokeUs == 0 && now >= wake->atUs) {
        wake->sentOn = kill(wake->app->pid(), SIGCONT) == 0;
        wake->wokeUs = now;
      }
    }
    if (alarms.early_.wokeUs != 0) {
      alarms.desktop_.lookFor(alarms.earlyCall_, alarms.early_.app->pid(), bodyFor(alarms.ahead_));
    }
    return G_SOURCE_CONTINUE;
  }

  AlarmDesktop& desktop_;
  AlarmMoment alarm_;
  std::string over_;
  std::string ahead_;
  Wake late_;
  Wake early_;
  bool armedInTime_ = false;
  SeenCall earlyCall_;
  guint tick_ = 0;
};

[[maybe_unused]] const bool kBegunAhead =
    (AlarmDesktop::beginAhead(
         kCase, [](AlarmDesktop& desktop) { return std::make_shared<StoppedAlarms>(desktop); }),
     true);

std::chrono::milliseconds untilAfter(int64_t atUs, seconds slack) {
  return std::chrono::milliseconds(
      std::max<int64_t>((atUs + slack.count() * kSecondUs - g_get_real_time()) / 1000, 0));
}

// A stopped process meets its expired timer at once when it goes on, as a
// suspended machine does on resume: over a minute past the sunset the alert
// announces, it stays silent; before that sunset it still goes out.
TEST(AlarmBundle, AnAlarmWokenAfterItsSunsetStaysSilent) {
  AlarmDesktop& desktop = AlarmDesktop::shared();
  std::shared_ptr<StoppedAlarms> stopped = desktop.takeAhead<StoppedAlarms>(kCase);
  if (!stopped) {
    stopped = std::make_shared<StoppedAlarms>(desktop);
  }
  ASSERT_TRUE(stopped->armedInTime()) << "setting the alarms took past their minute";
  const StoppedAlarms::Wake& early = stopped->early();
  const StoppedAlarms::Wake& late = stopped->late();

  // 15 s past its alarm, 45 s before its sunset: the alert goes out.
  EXPECT_TRUE(
      waitUntil([&] { return stopped->earlyCall().seen(); }, untilAfter(early.atUs, seconds(30))))
      << "no alert from the alarm resumed before its sunset:\n"
      << desktop.notifyCalls() << early.app->err();
  ASSERT_TRUE(early.sentOn);
  EXPECT_LT(early.wokeUs, stopped->alarm().realUs() + kMinuteUs) << "sent on after its sunset";
  EXPECT_TRUE(cameInTheSecondAfter(stopped->earlyCall().atUs, early.wokeUs));

  // 70 s past its sunset: one line on stderr, no Notify call.
  const std::string said = "gloamer: the alarm for the sunset at " + stopped->over() + " woke ";
  ASSERT_TRUE(
      waitUntil([&] { return late.wokeUs != 0 && late.app->err().find(said) != std::string::npos; },
                untilAfter(late.atUs, seconds(30))))
      << late.app->err();
  ASSERT_TRUE(late.sentOn);
  // The Notify call would have gone out in the same callback as that line.
  waitUntil([] { return false; }, seconds(1));
  EXPECT_EQ(notifyCallFrom(desktop.notifyCalls(), late.app->pid(), bodyFor(stopped->over())), "")
      << desktop.notifyCalls();
  EXPECT_TRUE(late.app->running() && early.app->running());
}

}  // namespace
}  // namespace gloamer
