#include "app/alarm/sunset_alarm.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/alarm/clock.h"
#include "app/alarm/notification_client.h"
#include "app/alarm/wall_clock_timer.h"

namespace gloamer {

namespace {

constexpr int64_t kSunsetNotification = 1001;

}  // namespace

SunsetAlarm::SunsetAlarm(Surroundings surroundings)
    : surroundings_(std::move(surroundings)),
      clock_(surroundings_.clock != nullptr ? *surroundings_.clock : systemClock()),
      cancellable_(g_cancellable_new()) {}

SunsetAlarm::~SunsetAlarm() { dispose(); }

bool SunsetAlarm::disposed() const {
  return g_cancellable_is_cancelled(cancellable_.get()) != FALSE;
}

void SunsetAlarm::become(State next, const AlarmSetting* arming) {
  std::shared_ptr<WallClockTimer> started;
  if (next == State::Armed) {
    // Made before the pending one goes: a timer that cannot be made leaves
    // the alarm as it was.
    started = WallClockTimer::start(arming->plan.delayUs, [this] { fire(); });
  }
  if (state_ == State::Armed) {
    timer_->cancel();
  }
  if (started) {
    timer_ = std::move(started);
    setting_ = *arming;
  }
  state_ = next;
  if (!disposed() && surroundings_.changed) {
    surroundings_.changed();
  }
}

Task<> SunsetAlarm::turn(bool value, std::function<Task<>()> save) {
  co_await ownedBy(cancellable_.get());
  restore(value);
  const uint64_t mine = turns_;
  co_await save();
  if (mine != turns_) {
    co_return;
  }
  if (value) {
    arm();
  } else {
    surroundings_.say("Alarm cancelled.");
  }
}

void SunsetAlarm::restore(bool value) {
  if (disposed()) {
    return;
  }
  ++turns_;
  if (!value && state_ != State::Off) {
    become(State::Off);
  } else if (value && state_ == State::Off) {
    become(State::Unarmed);
  }
}

void SunsetAlarm::arm() {
  if (!on() || disposed()) {
    return;
  }
  // There is no permission service for notifications on this desktop, so
  // permission is never granted ahead; the message still opens every arming.
  surroundings_.say("Permissions not yet granted, requesting...");
  const Inputs inputs = surroundings_.read();
  const std::optional<AlarmSetting> setting =
      alarmSetting(inputs.sunsetText, inputs.minutesBefore, clock_.nowUs());
  if (setting) {
    armFor(*setting, Move::Confirmed);
  }
}

void SunsetAlarm::move(Move how) {
  if (!on() || disposed()) {
    return;
  }
  const Inputs inputs = surroundings_.read();
  std::optional<AlarmSetting> setting;
  try {
    setting = alarmSetting(inputs.sunsetText, inputs.minutesBefore, clock_.nowUs());
  } catch (const AlarmTimeError&) {
    // A time half typed, or none that can be: no alarm until the text gives one.
  }
  if (setting) {
    armFor(*setting, how);
  } else if (state_ != State::Unarmed) {
    become(State::Unarmed);
  }
}

void SunsetAlarm::armFor(const AlarmSetting& setting, Move how) {
  // Worded first, so that an instant with no local time arms nothing.
  const std::string confirmation =
      "Alarm set for " + localClockText(setting.plan.alarmUs) + " (app must stay open)";
  if (how == Move::Confirmed && setting.plan.wasInPast) {
    surroundings_.say("Alarm time is in the past. Will fire tomorrow.");
  }
  become(State::Armed, &setting);
  if (how == Move::Confirmed) {
    surroundings_.say(confirmation);
  }
}

void SunsetAlarm::dispose() {
  if (disposed()) {
    return;
  }
  g_cancellable_cancel(cancellable_.get());
  become(State::Off);
}

void SunsetAlarm::fire() {
  const AlarmSetting setting = *setting_;
  const int64_t firedAt = clock_.nowUs();
  if (wakesAfterItsSunset(firedAt, setting.plan.alarmUs, setting.minutesBefore)) {
    std::fprintf(stderr,
                 "gloamer: the alarm for the sunset at %s woke %lld s after its time; "
                 "no alert for a sunset that is over\n",
                 setting.sunsetText.c_str(),
                 static_cast<long long>((firedAt - setting.plan.alarmUs) / 1'000'000));
    become(State::Missed);
    surroundings_.say("The alert for the sunset at " + setting.sunsetText +
                      " was missed: the computer was asleep or the app was stopped when it "
                      "was due.");
    return;
  }
  become(State::Alerted);
  spawn(alert("Sunset in " + std::to_string(setting.minutesBefore) + " min",
              "The sun sets at " + setting.sunsetText + ". Time to get ready!"));
}

Task<> SunsetAlarm::alert(std::string title, std::string body) {
  co_await ownedBy(cancellable_.get());
  std::string failure;
  SharedTask lateAnswer;
  try {
    if (surroundings_.notifications == nullptr) {
      throw std::runtime_error("desktop notifications are not available");
    }
    // Someone who switched the alarm on and walked away left the window
    // focused: the alert must still come up as a banner.
    const bool focused = surroundings_.windowHasFocus && surroundings_.windowHasFocus();
    co_await surroundings_.notifications->show(kSunsetNotification, title, body, !focused);
    co_return;
  } catch (const NotificationTimedOut& e) {
    failure = e.what();
    lateAnswer = e.lateAnswer();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The desktop has not shown it: the window is all that is left to say it.
  std::fprintf(stderr, "gloamer: the sunset alert could not be shown: %s\n", failure.c_str());
  const std::string lost = title + ": " + body;
  surroundings_.showLostAlert(lost);
  if (!lateAnswer) {
    co_return;
  }
  try {
    co_await lateAnswer;
  } catch (const std::exception&) {
    co_return;  // never shown: the window's alert stays
  }
  // The desktop shows it after all: the person is to see one alert, not two.
  surroundings_.withdrawLostAlert(lost);
}

std::string SunsetAlarm::displayTime() const {
  if (state_ == State::Armed) {
    return localClockText(setting_->plan.alarmUs);
  }
  const Inputs inputs = surroundings_.read();
  return alarmDisplayTime(inputs.sunsetText, inputs.minutesBefore, clock_.nowUs());
}

}  // namespace gloamer
