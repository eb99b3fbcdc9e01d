#include "app/alarm/sunset_alarm.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "app/alarm/wall_clock_timer.h"
#include "app/async/gio_calls.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/local_zone.h"
#include "tests/support/run_task.h"

namespace gloamer {
namespace {

using State = SunsetAlarm::State;
using Move = SunsetAlarm::Move;
using Messages = std::vector<std::string>;
using testing::FixedClock;
using testing::runTask;
using testing::utcUs;

constexpr int64_t kMs = 1000;
constexpr int64_t kMinute = 60'000 * kMs;

const char* const kPermission = "Permissions not yet granted, requesting...";
const char* const kPast = "Alarm time is in the past. Will fire tomorrow.";
const char* const kCancelled = "Alarm cancelled.";
const char* const kMissed =
    "The alert for the sunset at 18:40 was missed: the computer was asleep or the app was "
    "stopped when it was due.";

std::string armed(const char* time) {
  return std::string("Alarm set for ") + time + " (app must stay open)";
}

bool pumpUntil(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred() && std::chrono::steady_clock::now() < deadline) {
    if (g_main_context_iteration(nullptr, FALSE) == FALSE) {
      g_usleep(1000);
    }
  }
  return pred();
}

Task<> savedAtOnce() { co_return; }

// The alarm with what a screen hands it: the inputs it reads, and everything
// it says, reports and shows, noted. No notification client: every alert is
// one the desktop did not show.
class Owner {
 public:
  Owner()
      : alarm_(SunsetAlarm::Surroundings{
            .notifications = nullptr,
            .clock = &testing::testClock(),
            .read =
                [this] {
                  return SunsetAlarm::Inputs{sunset, minutes};
                },
            .say = [this](const std::string& message) { said.push_back(message); },
            .showLostAlert = [this](const std::string& alert) { shown.push_back(alert); },
            .withdrawLostAlert = [](const std::string& /*alert*/) {},
            .windowHasFocus = [] { return false; },
            .changed = [this] { ++changes; },
        }) {}

  SunsetAlarm& alarm() { return alarm_; }
  bool pending() const { return alarm_.timer() && alarm_.timer()->pending(); }
  // What action says.
  Messages saying(const std::function<void()>& action) {
    said.clear();
    action();
    return said;
  }

  std::string sunset = "18:40";
  int64_t minutes = 30;
  Messages said;
  Messages shown;
  int changes = 0;

 private:
  SunsetAlarm alarm_;
};

// Noon in UTC, the sunset at 18:40 and 30 minutes: armed for 18:10.
const int64_t kNoon = utcUs(2027, 6, 15, 12, 0);
const int64_t kAlarm = utcUs(2027, 6, 15, 18, 10);

// Brings the alarm into a state the way a person gets there. A spent one was
// armed 50 ms before its moment and fired: on time, or with the clock past
// its sunset by more than the grace, as after a suspend.
void enter(Owner& owner, FixedClock& clock, State state) {
  SunsetAlarm& alarm = owner.alarm();
  switch (state) {
    case State::Off:
      return;
    case State::Unarmed:
      owner.sunset = "";
      runTask(alarm.turn(true, savedAtOnce));
      owner.sunset = "18:40";
      return;
    case State::Armed:
      runTask(alarm.turn(true, savedAtOnce));
      return;
    case State::Alerted:
    case State::Missed:
      clock.set(kAlarm - 50 * kMs);
      runTask(alarm.turn(true, savedAtOnce));
      if (state == State::Missed) {
        clock.set(kAlarm + 31 * kMinute + kMs);
      }
      ASSERT_TRUE(pumpUntil([&] { return alarm.state() != State::Armed; }));
      clock.set(kNoon);
      return;
  }
}

enum class Event { On, Off, RestoreOn, RestoreOff, Arm, TypedTime, TypedNoTime, LookedUp, Dispose };

// What a person, the load or a lookup does; every save goes through at once.
void happen(Owner& owner, Event event) {
  SunsetAlarm& alarm = owner.alarm();
  switch (event) {
    case Event::On:
      runTask(alarm.turn(true, savedAtOnce));
      return;
    case Event::Off:
      runTask(alarm.turn(false, savedAtOnce));
      return;
    case Event::RestoreOn:
      alarm.restore(true);
      return;
    case Event::RestoreOff:
      alarm.restore(false);
      return;
    case Event::Arm:
      alarm.arm();
      return;
    case Event::TypedTime:
      owner.sunset = "19:30";
      alarm.move(Move::Quietly);
      return;
    case Event::TypedNoTime:
      owner.sunset = "19:";
      alarm.move(Move::Quietly);
      return;
    case Event::LookedUp:
      owner.sunset = "19:30";
      alarm.move(Move::Confirmed);
      return;
    case Event::Dispose:
      alarm.dispose();
      return;
  }
}

// Every transition from each state: the state it leads to, whether a timer
// is then pending, and what it says.
TEST(SunsetAlarm, EachTransitionLeadsWhereItShouldAndSaysWhatItShould) {
  struct Case {
    const char* what;
    State from;
    Event event;
    State to;
    Messages says;
  };
  const Messages arming{kPermission, armed("18:10")};
  const Case cases[] = {
      {"off, switched on", State::Off, Event::On, State::Armed, arming},
      {"off, switched off again", State::Off, Event::Off, State::Off, {kCancelled}},
      {"off, restored on", State::Off, Event::RestoreOn, State::Unarmed, {}},
      {"off, asked to arm", State::Off, Event::Arm, State::Off, {}},
      {"off, a time typed", State::Off, Event::TypedTime, State::Off, {}},
      {"off, a lookup", State::Off, Event::LookedUp, State::Off, {}},
      {"unarmed, armed", State::Unarmed, Event::Arm, State::Armed, arming},
      {"unarmed, a time typed", State::Unarmed, Event::TypedTime, State::Armed, {}},
      {"unarmed, a lookup", State::Unarmed, Event::LookedUp, State::Armed, {armed("19:00")}},
      {"unarmed, switched off", State::Unarmed, Event::Off, State::Off, {kCancelled}},
      {"armed, armed again", State::Armed, Event::Arm, State::Armed, arming},
      {"armed, a time typed", State::Armed, Event::TypedTime, State::Armed, {}},
      {"armed, no time typed", State::Armed, Event::TypedNoTime, State::Unarmed, {}},
      {"armed, a lookup", State::Armed, Event::LookedUp, State::Armed, {armed("19:00")}},
      {"armed, switched off", State::Armed, Event::Off, State::Off, {kCancelled}},
      {"armed, restored off", State::Armed, Event::RestoreOff, State::Off, {}},
      {"armed, restored on", State::Armed, Event::RestoreOn, State::Armed, {}},
      {"armed, disposed", State::Armed, Event::Dispose, State::Off, {}},
      {"alerted, switched off", State::Alerted, Event::Off, State::Off, {kCancelled}},
      {"alerted, a time typed", State::Alerted, Event::TypedTime, State::Armed, {}},
      {"alerted, no time typed", State::Alerted, Event::TypedNoTime, State::Unarmed, {}},
      {"missed, switched on again", State::Missed, Event::On, State::Armed, arming},
      {"missed, a lookup", State::Missed, Event::LookedUp, State::Armed, {armed("19:00")}},
  };
  testing::LocalZone zone("UTC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedClock clock(kNoon);
    Owner owner;
    SunsetAlarm& alarm = owner.alarm();
    enter(owner, clock, c.from);
    ASSERT_EQ(alarm.state(), c.from);
    const auto before = alarm.timer();
    const int changes = owner.changes;
    const Messages said = owner.saying([&] { happen(owner, c.event); });
    EXPECT_EQ(alarm.state(), c.to);
    EXPECT_EQ(said, c.says);
    EXPECT_EQ(owner.pending(), c.to == State::Armed);
    EXPECT_TRUE(!before || before == alarm.timer() || !before->pending())
        << "never two timers pending";
    if (c.to != c.from && c.event != Event::Dispose) {
      EXPECT_GT(owner.changes, changes) << "a change the owner did not hear of";
    }
    if (c.to == State::Armed) {
      // The subtitle names the moment the timer fires.
      EXPECT_EQ(alarm.displayTime(), localClockText(kNoon + alarm.timer()->delayUs()));
      EXPECT_EQ(alarm.displayTime(), localClockText(alarm.setting()->plan.alarmUs));
    }
  }
}

// The alert says what the alarm was set with, whatever was typed after; one
// woken after its sunset says in the window which alert was missed, and only
// that; neither is armed again.
TEST(SunsetAlarm, ASpentAlarmAlertedWithWhatItWasSetWithOrToldItWasMissed) {
  testing::LocalZone zone("UTC");
  struct Case {
    const char* what;
    int64_t wokeAt;
    State ends;
    Messages said;
    Messages shown;
  };
  const int64_t sunset = kAlarm + 30 * kMinute;
  const Case cases[] = {
      {"on time",
       kAlarm,
       State::Alerted,
       {},
       {"Sunset in 30 min: The sun sets at 18:40. Time to get ready!"}},
      {"late, before its sunset",
       sunset - kMinute,
       State::Alerted,
       {},
       {"Sunset in 30 min: The sun sets at 18:40. Time to get ready!"}},
      {"within the grace after its sunset",
       sunset + kMinute,
       State::Alerted,
       {},
       {"Sunset in 30 min: The sun sets at 18:40. Time to get ready!"}},
      {"past the grace", sunset + kMinute + kMs, State::Missed, {kMissed}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedClock clock(kAlarm - 50 * kMs);
    Owner owner;
    runTask(owner.alarm().turn(true, savedAtOnce));
    // Typed without moving it, as if by a screen that does not follow.
    owner.sunset = "19:00";
    owner.minutes = 5;
    clock.set(c.wokeAt);
    const Messages said = owner.saying([&] {
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(pumpUntil([&] { return owner.alarm().state() != State::Armed; }));
      ASSERT_TRUE(pumpUntil([&] { return owner.shown.size() == c.shown.size(); }));
      const std::string stderrText = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(
          stderrText.find("gloamer: the alarm for the sunset at 18:40 woke ") != std::string::npos,
          c.ends == State::Missed)
          << stderrText;
    });
    EXPECT_EQ(owner.alarm().state(), c.ends);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(owner.shown, c.shown);
    EXPECT_FALSE(owner.pending());
    EXPECT_TRUE(owner.alarm().on());
    // Back to the minutes-of-day arithmetic of what the fields hold.
    EXPECT_EQ(owner.alarm().displayTime(), "18:55");
  }
}

// A switch turned while an earlier turn's save is still under way: the
// earlier one, once its save is done, arms nothing and says nothing, and
// the alarm ends as the switch's last position, or the load, left it.
TEST(SunsetAlarm, TheSwitchsLastPositionDecides) {
  testing::LocalZone zone("UTC");
  struct Case {
    const char* what;
    bool first;
    std::vector<Event> meanwhile;
    State ends;
    Messages said;  // from the first turn on
  };
  const Messages arming{kPermission, armed("18:10")};
  const Case cases[] = {
      {"on, then off", true, {Event::Off}, State::Off, {kCancelled}},
      {"off, then on", false, {Event::On}, State::Armed, arming},
      {"on, then the load's off", true, {Event::RestoreOff}, State::Off, {}},
      {"on, then the load's on and its arming",
       true,
       {Event::RestoreOn, Event::Arm},
       State::Armed,
       arming},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedClock clock(kNoon);
    Owner owner;
    SunsetAlarm& alarm = owner.alarm();
    if (!c.first) {
      runTask(alarm.turn(true, savedAtOnce));
    }
    std::binary_semaphore released(0);
    // The first turn's save waits until it is let go, on a thread of its own.
    const auto heldSave = [&] { return runInWorker([&] { released.acquire(); }, nullptr); };
    const Messages said = owner.saying([&] {
      Task<> first = alarm.turn(c.first, heldSave);
      EXPECT_EQ(alarm.on(), c.first) << "the switch is recorded at once";
      EXPECT_FALSE(owner.pending());
      for (const Event event : c.meanwhile) {
        happen(owner, event);
      }
      EXPECT_FALSE(first.done()) << "the save was not held";
      released.release();
      runTask(std::move(first));
    });
    EXPECT_EQ(alarm.state(), c.ends);
    EXPECT_EQ(owner.pending(), c.ends == State::Armed);
    EXPECT_EQ(said, c.said);
  }
}

// Disposed while a turn waits for its save: the turn ends there, and
// nothing more is said, reported or armed.
TEST(SunsetAlarm, NothingRunsAfterDisposal) {
  testing::LocalZone zone("UTC");
  FixedClock clock(kNoon);
  Owner owner;
  SunsetAlarm& alarm = owner.alarm();
  runTask(alarm.turn(true, savedAtOnce));
  std::binary_semaphore released(0);
  Task<> off = alarm.turn(false, [&] { return runInWorker([&] { released.acquire(); }, nullptr); });
  const int changes = owner.changes;
  owner.said.clear();
  alarm.dispose();
  alarm.restore(true);
  alarm.arm();
  alarm.move(Move::Confirmed);
  released.release();
  EXPECT_THROW(runTask(std::move(off)), Cancelled);
  EXPECT_FALSE(owner.pending());
  EXPECT_EQ(owner.said, Messages{});
  EXPECT_EQ(owner.changes, changes);
}

}  // namespace
}  // namespace gloamer
