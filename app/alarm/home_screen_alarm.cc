/*
 * Connects the home screen's alarm switch to the planner, the timer and the notification client.
 * Switching on saves the setting, plans the alarm from the sunset text and arms _alarmTimer;
 * switching off cancels that timer. When the timer fires, its callback sends the alert through
 * _notifications, which may be null.
 */
#include <cstdio>
#include <stdexcept>

#include "app/alarm/alarm_time.h"
#include "app/alarm/notification_client.h"
#include "app/alarm/wall_clock_timer.h"
#include "app/home_screen.h"
#include "app/number_text.h"

namespace gloamer {

namespace {

// One fixed number for each sunset alert, so that a new one replaces the last instead of stacking
// up beside it.
constexpr int64_t kSunsetNotification = 1001;

}  // namespace

Task<> _HomeScreenState::_initNotifications() {
  if (_notifications == nullptr) {
    throw std::runtime_error("desktop notifications are not available");
  }
  co_await _notifications->initialize();
}

Task<> _HomeScreenState::_toggleAlarm(bool value) {
  setState([&] { _alarmEnabled = value; });
  co_await _savePrefs();
  if (value) {
    co_await _scheduleAlarm();
    co_return;
  }
  // The timer is null until an alarm has first been scheduled.
  if (_alarmTimer) {
    _alarmTimer->cancel();
  }
  _showSnack("Alarm cancelled.");
}

Task<> _HomeScreenState::_scheduleAlarm() {
  // There is no permission service for notifications on this desktop, so
  // permission is never granted ahead; the message still opens every call.
  _showSnack("Permissions not yet granted, requesting...");

  const std::string sunsetText(trimWhiteSpace(_sunsetController->text()));
  if (sunsetText.empty()) {
    co_return;
  }
  // Read once, so that the alarm time and the delay in the plan rest on the same instant.
  const int64_t now = wallClockNowUs();
  const std::optional<ClockPieces> sunset = readClockPieces(sunsetText);
  if (!sunset) {
    co_return;
  }
  const AlarmPlan plan = planAlarm(now, *sunset, _minutesBefore);
  const std::string alarmText = localClockText(plan.alarmUs);
  if (plan.wasInPast) {
    _showSnack("Alarm time is in the past. Will fire tomorrow.");
  }
  // Without this, a timer with another owner could still fire beside the new one. It comes after
  // the planning, which can throw.
  if (_alarmTimer) {
    _alarmTimer->cancel();
  }
  // The sunset text is captured as a copy, so later edits of the field do not change the alert.
  _alarmTimer = WallClockTimer::start(plan.delayUs, [this, sunsetText] {
    const std::string title = "Sunset in " + std::to_string(_minutesBefore) + " min";
    const std::string body = "The sun sets at " + sunsetText + ". Time to get ready!";
    if (_notifications == nullptr) {
      std::fprintf(stderr, "gloamer: no notification client for the sunset alert\n");
      return;
    }
    // The timer callback is no coroutine and cannot await the request, so it is started on its
    // own.
    spawn(_notifications->show(kSunsetNotification, title, body));
  });
  _showSnack("Alarm set for " + alarmText + " (app must stay open)");
}

std::string _HomeScreenState::_alarmDisplayTime() const {
  return alarmDisplayTime(_sunsetController->text(), _minutesBefore);
}

}  // namespace gloamer
