#include <algorithm>
#include <stdexcept>

#include "app/alarm/notification_client.h"
#include "app/alarm/sunset_alarm.h"
#include "app/home_screen/home_screen.h"
#include "app/home_screen/home_screen_widgets.h"

namespace gloamer {

namespace {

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

std::unique_ptr<SunsetAlarm> HomeScreenState::makeAlarm() {
  return std::make_unique<SunsetAlarm>(SunsetAlarm::Surroundings{
      .notifications = notifications,
      .clock = &clock_,
      .read =
          [this] {
            return SunsetAlarm::Inputs{sunsetController->text(), minutesBefore};
          },
      .say = [this](const std::string& message) { showSnack(message); },
      .showLostAlert = [this](const std::string& alert) { showLostAlert(alert); },
      .withdrawLostAlert = [this](const std::string& alert) { withdrawLostAlert(alert); },
      .windowHasFocus =
          [this] {
            GtkWindow* window = windowOf(widgets ? widgets->root : nullptr);
            return window != nullptr && gtk_window_is_active(window) != FALSE;
          },
      .changed = [this] { setState([] {}); },
  });
}

Task<> HomeScreenState::initNotifications() {
  if (notifications == nullptr) {
    throw std::runtime_error("desktop notifications are not available");
  }
  co_await notifications->initialize();
}

Task<> HomeScreenState::toggleAlarm(bool value) {
  return alarm_->turn(value, [this] { return savePrefs(); });
}

Task<> HomeScreenState::scheduleAlarm() {
  alarm_->arm();
  co_return;
}

std::string HomeScreenState::alarmDisplayTime() const { return alarm_->displayTime(); }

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

}  // namespace gloamer
