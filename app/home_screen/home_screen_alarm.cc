#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "app/alarm/alarm_time.h"
#include "app/alarm/clock.h"
#include "app/alarm/notification_client.h"
#include "app/alarm/wall_clock_timer.h"
#include "app/home_screen/home_screen.h"
#include "app/home_screen/home_screen_widgets.h"
#include "app/text/number_text.h"

namespace gloamer {

namespace {

constexpr int64_t kSunsetNotification = 1001;
constexpr const char* kLostAlertBanner = "lost-alert";

void clearUrgencyOnceActive(GtkWindow* window, GParamSpec* /*property*/, gpointer /*data*/) {
  if (gtk_window_is_active(window) == FALSE) {
    return;
  }
  gtk_window_set_urgency_hint(window, FALSE);
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&clearUrgencyOnceActive),
                                       nullptr);
}

// The window the content is in; null while it is in none.
GtkWindow* windowOf(GtkWidget* content) {
  GtkWidget* toplevel = content != nullptr ? gtk_widget_get_toplevel(content) : nullptr;
  return toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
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
      sunsetAlarm(sunsetController->text(), minutesBefore, clock_.nowUs());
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
    alarm = sunsetAlarm(sunsetController->text(), minutesBefore, clock_.nowUs());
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
    const int64_t firedAt = clock_.nowUs();
    if (wakesAfterItsSunset(firedAt, alarm.plan.alarmUs, alarm.minutesBefore)) {
      std::fprintf(stderr,
                   "gloamer: the alarm for the sunset at %s woke %lld s after its time; "
                   "no alert for a sunset that is over\n",
                   alarm.sunsetText.c_str(),
                   static_cast<long long>((firedAt - alarm.plan.alarmUs) / 1'000'000));
      return;
    }
    spawn(alert("Sunset in " + std::to_string(alarm.minutesBefore) + " min",
                "The sun sets at " + alarm.sunsetText + ". Time to get ready!"));
  });
}

Task<> HomeScreenState::alert(std::string title, std::string body) {
  co_await ownedBy(cancellable());
  std::string failure;
  SharedTask lateAnswer;
  try {
    if (notifications == nullptr) {
      throw std::runtime_error("desktop notifications are not available");
    }
    // Someone who switched the alarm on and walked away left this window
    // focused: the alert must still come up as a banner.
    GtkWindow* window = windowOf(widgets ? widgets->root : nullptr);
    const bool focused = window != nullptr && gtk_window_is_active(window) != FALSE;
    co_await notifications->show(kSunsetNotification, title, body, !focused);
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
  showLostAlert(lost);
  if (!lateAnswer) {
    co_return;
  }
  try {
    co_await lateAnswer;
  } catch (const std::exception&) {
    co_return;  // never shown: the window's alert stays
  }
  // The desktop shows it after all: the person is to see one alert, not two.
  withdrawLostAlert(lost);
}

// It stays until the person dismisses it: they may well be away now.
void HomeScreenState::showLostAlert(const std::string& alert) {
  bannerArea()->show(kLostAlertBanner, alert, true);
  askForAttention();
}

void HomeScreenState::withdrawLostAlert(const std::string& alert) {
  const auto shown = bannerArea()->shown();
  if (std::find(shown.begin(), shown.end(), BannerArea::Shown{kLostAlertBanner, alert, true}) !=
      shown.end()) {
    bannerArea()->withdraw(kLostAlertBanner);
  }
  GtkWindow* window = windowOf(widgets ? widgets->root : nullptr);
  if (window == nullptr) {
    return;
  }
  gtk_window_set_urgency_hint(window, FALSE);
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&clearUrgencyOnceActive),
                                       nullptr);
}

void HomeScreenState::askForAttention() {
  GtkWindow* window = windowOf(widgets ? widgets->root : nullptr);
  // A window the person is at needs no hint, and one set now would never be
  // cleared: the window would not become active again.
  if (window == nullptr || gtk_window_get_urgency_hint(window) != FALSE ||
      gtk_window_is_active(window) != FALSE) {
    return;
  }
  gtk_window_set_urgency_hint(window, TRUE);
  // Until the person comes to the window; the handler goes with the hint.
  g_signal_connect(window, "notify::is-active", G_CALLBACK(&clearUrgencyOnceActive), nullptr);
}

std::string HomeScreenState::alarmDisplayTime() const {
  if (alarmTimer && alarmTimer->pending()) {
    return localClockText(alarmTimerAtUs);
  }
  return gloamer::alarmDisplayTime(sunsetController->text(), minutesBefore, clock_.nowUs());
}

}  // namespace gloamer
