#include <cstdio>
#include <stdexcept>

#include "app/alarm/alarm_time.h"
#include "app/alarm/notification_client.h"
#include "app/alarm/wall_clock_timer.h"
#include "app/home_screen/home_screen.h"
#include "app/number_text.h"

namespace gloamer {

namespace {

constexpr int64_t kSunsetNotification = 1001;

}  // namespace

Task<> HomeScreenState::initNotifications() {
  if (notifications == nullptr) {
    throw std::runtime_error("desktop notifications are not available");
  }
  co_await notifications->initialize();
}

Task<> HomeScreenState::toggleAlarm(bool value) {
  setState([&] { alarmEnabled = value; });
  co_await savePrefs();
  if (value) {
    co_await scheduleAlarm();
    co_return;
  }
  if (alarmTimer) {
    alarmTimer->cancel();
  }
  showSnack("Alarm cancelled.");
}

Task<> HomeScreenState::scheduleAlarm() {
  // There is no permission service for notifications on this desktop, so
  // permission is never granted ahead; the message still opens every call.
  showSnack("Permissions not yet granted, requesting...");

  const std::string sunsetText(trimWhiteSpace(sunsetController->text()));
  if (sunsetText.empty()) {
    co_return;
  }
  const int64_t now = wallClockNowUs();
  const std::optional<ClockPieces> sunset = readClockPieces(sunsetText);
  if (!sunset) {
    co_return;
  }
  const AlarmPlan plan = planAlarm(now, *sunset, minutesBefore);
  const std::string alarmText = localClockText(plan.alarmUs);
  if (plan.wasInPast) {
    showSnack("Alarm time is in the past. Will fire tomorrow.");
  }
  if (alarmTimer) {
    alarmTimer->cancel();
  }
  alarmTimer = WallClockTimer::start(plan.delayUs, [this, sunsetText] {
    const std::string title = "Sunset in " + std::to_string(minutesBefore) + " min";
    const std::string body = "The sun sets at " + sunsetText + ". Time to get ready!";
    if (notifications == nullptr) {
      std::fprintf(stderr, "gloamer: no notification client for the sunset alert\n");
      return;
    }
    spawn(notifications->show(kSunsetNotification, title, body));
  });
  showSnack("Alarm set for " + alarmText + " (app must stay open)");
}

std::string HomeScreenState::alarmDisplayTime() const {
  return gloamer::alarmDisplayTime(sunsetController->text(), minutesBefore);
}

}  // namespace gloamer
