#include <stdexcept>

#include "app/alarm/notification_client.h"
#include "app/alarm/sunset_alarm.h"
#include "app/home_screen/home_screen.h"
#include "app/home_screen/home_screen_widgets.h"

namespace gloamer {

namespace {

void clearUrgencyOnceActive(GtkWindow* window, GParamSpec* /*property*/, gpointer /*data*/) {
  if (gtk_window_is_active(window) == FALSE) {
    return;
  }
  gtk_window_set_urgency_hint(window, FALSE);
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&clearUrgencyOnceActive),
                                       nullptr);
}

bool isActiveWindow(GtkWidget* content) {
  GtkWidget* toplevel = content != nullptr ? gtk_widget_get_toplevel(content) : nullptr;
  return toplevel != nullptr && GTK_IS_WINDOW(toplevel) &&
         gtk_window_is_active(GTK_WINDOW(toplevel)) != FALSE;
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
      .showLostAlert = [this](const std::string& title,
                              const std::string& body) { showLostAlert(title, body); },
      .windowHasFocus = [this] { return widgets && isActiveWindow(widgets->root); },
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

void HomeScreenState::showLostAlert(const std::string& title, const std::string& body) {
  showSnack(title + ": " + body);
  askForAttention();
}

void HomeScreenState::askForAttention() {
  GtkWidget* toplevel = widgets ? gtk_widget_get_toplevel(widgets->root) : nullptr;
  if (toplevel == nullptr || !GTK_IS_WINDOW(toplevel)) {
    return;
  }
  GtkWindow* window = GTK_WINDOW(toplevel);
  if (gtk_window_get_urgency_hint(window) != FALSE) {
    return;
  }
  gtk_window_set_urgency_hint(window, TRUE);
  // Until the person comes to the window; the handler goes with the hint.
  g_signal_connect(window, "notify::is-active", G_CALLBACK(&clearUrgencyOnceActive), nullptr);
}

}  // namespace gloamer
