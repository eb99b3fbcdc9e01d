#include <stdexcept>

#include "app/alarm/notification_client.h"
#include "app/home_screen.h"

namespace gloamer {

Task<> _HomeScreenState::_initNotifications() {
  if (_notifications == nullptr) {
    throw std::runtime_error("desktop notifications are not available");
  }
  co_await _notifications->initialize();
}

Task<> _HomeScreenState::_toggleAlarm(bool value) {
  setState([&] { _alarmEnabled = value; });
  co_return;
}

Task<> _HomeScreenState::_scheduleAlarm() { co_return; }

std::string _HomeScreenState::_alarmDisplayTime() const { return "\u2014"; }

}  // namespace gloamer
