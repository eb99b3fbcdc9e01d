#include <cstdio>
#include <stdexcept>

#include "app/alarm/alarm_time.h"
#include "app/alarm/notification_client.h"
#include "app/alarm/wall_clock_timer.h"
#include "app/home_screen/home_screen.h"
#include "app/home_screen/home_screen_widgets.h"
#include "app/number_text.h"

namespace gloamer {

namespace {

constexpr int64_t kSunsetNotification = 1001;

bool isActiveWindow(GtkWidget* content) {
  GtkWidget* toplevel = content != nullptr ? gtk_widget_get_toplevel(content) : nullptr;
  return toplevel != nullptr && GTK_IS_WINDOW(toplevel) &&
         gtk_window_is_active(GTK_WINDOW(toplevel)) != FALSE;
}

}  // namespace

Task<> HomeScreenState::initNotifications() {
  if (notifications == nullptr) {
    throw std::runtime_error("desktop notifications are not available");
  }
  co_await notifications->initialize();
}

Task<> HomeScreenState::toggleAlarm(bool value) {
  co_await ownedBy(cancellable());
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
  const std::optional<SunsetAlarm> alarm =
      sunsetAlarm(sunsetController->text(), minutesBefore, wallClockNowUs());
  if (!alarm) {
    co_return;
  }
  if (alarm->plan.wasInPast) {
    showSnack("Alarm time is in the past. Will fire tomorrow.");
  }
  setState([&] { arm(*alarm); });
  showSnack("Alarm set for " + localClockText(alarm->plan.alarmUs) + " (app must stay open)");
}

void HomeScreenState::moveAlarm() {
  if (!alarmEnabled) {
    return;
  }
  std::optional<SunsetAlarm> alarm;
  try {
    alarm = sunsetAlarm(sunsetController->text(), minutesBefore, wallClockNowUs());
  } catch (const AlarmTimeError&) {
    // A time half typed, or none that can be: no alarm until the text gives one.
  }
  setState([&] {
    if (alarm) {
      arm(*alarm);
    } else if (alarmTimer) {
      alarmTimer->cancel();
    }
  });
}

void HomeScreenState::arm(const SunsetAlarm& alarm) {
  if (alarmTimer) {
    alarmTimer->cancel();
  }
  alarmTimerAtUs = alarm.plan.alarmUs;
  alarmTimer = WallClockTimer::start(alarm.plan.delayUs, [this, alarm] {
    // The subtitle goes back to the clock arithmetic once nothing is pending.
    setState([] {});
    const int64_t firedAt = wallClockNowUs();
    if (wakesAfterItsSunset(firedAt, alarm.plan.alarmUs, alarm.minutesBefore)) {
      std::fprintf(stderr,
                   "gloamer: the alarm for the sunset at %s woke %lld s after its time; "
                   "no alert for a sunset that is over\n",
                   alarm.sunsetText.c_str(),
                   static_cast<long long>((firedAt - alarm.plan.alarmUs) / 1'000'000));
      return;
    }
    const std::string title = "Sunset in " + std::to_string(alarm.minutesBefore) + " min";
    const std::string body = "The sun sets at " + alarm.sunsetText + ". Time to get ready!";
    if (notifications == nullptr) {
      std::fprintf(stderr, "gloamer: no notification client for the sunset alert\n");
      return;
    }
    // Someone who switched the alarm on and walked away left this window
    // focused: the alert must still come up as a banner.
    const bool focused = widgets && isActiveWindow(widgets->root);
    spawn(notifications->show(kSunsetNotification, title, body, !focused));
  });
}

std::string HomeScreenState::alarmDisplayTime() const {
  if (alarmTimer && alarmTimer->pending()) {
    return localClockText(alarmTimerAtUs);
  }
  return gloamer::alarmDisplayTime(sunsetController->text(), minutesBefore, wallClockNowUs());
}

}  // namespace gloamer
