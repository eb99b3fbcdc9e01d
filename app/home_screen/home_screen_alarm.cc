/*
 * Switches the sunset alarm on and off, and turns the sunset field into a timer that raises a
 * desktop notification. Switching on saves the settings and then schedules; switching off saves
 * and cancels the timer. Scheduling plans the alarm from the current clock, the sunset text and
 * minutesBefore, then replaces the pending timer with one whose callback carries the sunset text
 * and the planned moment.
 */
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

// Null content counts as inactive. gtk_widget_get_toplevel gives the topmost ancestor, which is
// not a window while the content is unattached, hence the type check before the cast.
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
  // This comes before the save because savePrefs writes alarmEnabled as it finds it.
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
    // The earlier timer is cancelled before its pointer is overwritten, since afterwards neither
    // toggleAlarm nor dispose could reach it.
    alarmTimer->cancel();
  }
  const int64_t alarmUs = plan.alarmUs;
  // An edit can change minutesBefore while the timer runs, so the lateness check gets the minutes
  // that alarmUs was planned with.
  const int64_t minutesAtArming = minutesBefore;
  alarmTimer = WallClockTimer::start(plan.delayUs, [this, sunsetText, alarmUs, minutesAtArming] {
    const int64_t firedAt = wallClockNowUs();
    if (wakesAfterItsSunset(firedAt, alarmUs, minutesAtArming)) {
      // The times are in microseconds and the division drops the fraction: 90,500,000 late prints
      // as 90 s.
      std::fprintf(stderr,
                   "gloamer: the alarm for the sunset at %s woke %lld s after its time; "
                   "no alert for a sunset that is over\n",
                   sunsetText.c_str(), static_cast<long long>((firedAt - alarmUs) / 1'000'000));
      return;
    }
    const std::string title = "Sunset in " + std::to_string(minutesBefore) + " min";
    const std::string body = "The sun sets at " + sunsetText + ". Time to get ready!";
    if (notifications == nullptr) {
      std::fprintf(stderr, "gloamer: no notification client for the sunset alert\n");
      return;
    }
    // Someone who switched the alarm on and walked away left this window
    // focused: the alert must still come up as a banner.
    const bool focused = widgets && isActiveWindow(widgets->root);
    spawn(notifications->show(kSunsetNotification, title, body, !focused));
  });
  showSnack("Alarm set for " + alarmText + " (app must stay open)");
}

std::string HomeScreenState::alarmDisplayTime() const {
  // The prefix is needed: inside the class the bare name finds this member, which takes no
  // arguments.
  return gloamer::alarmDisplayTime(sunsetController->text(), minutesBefore);
}

}  // namespace gloamer
