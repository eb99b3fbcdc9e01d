#include <cmath>

#include "app/home_screen/home_screen.h"
#include "app/number_text.h"
#include "app/settings/preference_store.h"

namespace gloamer {

Task<> HomeScreenState::loadPrefs() {
  PreferenceStore& prefs = preferences();
  co_await ownedBy(cancellable());
  co_await prefs.open();

  setState([&] {
    const auto lat = prefs.getDouble(stored::kLatitude);
    const auto lng = prefs.getDouble(stored::kLongitude);
    const auto sunset = prefs.getString(stored::kSunsetTime);
    alarmEnabled = prefs.getBool(stored::kAlarmEnabled).value_or(stored::kAlarmEnabledWhenAbsent);
    minutesBefore = prefs.getInt(stored::kMinutesBefore).value_or(stored::kMinutesBeforeWhenAbsent);
    if (lat) {
      latController->setText(writeNumber(*lat));
    }
    if (lng) {
      lngController->setText(writeNumber(*lng));
    }
    if (sunset) {
      sunsetController->setText(*sunset);
    }
    minutesController->setText(std::to_string(minutesBefore));
  });

  if (alarmEnabled && !sunsetController->text().empty()) {
    spawn(scheduleAlarm());
  }
}

Task<> HomeScreenState::savePrefs() {
  PreferenceStore& prefs = preferences();
  co_await ownedBy(cancellable());
  co_await prefs.open();

  const auto [lat, lng] = coordinates();
  // JSON has no form for not-a-number or the infinities: a stored one would
  // make every later write fail, so such a coordinate is not stored at all.
  if (lat && std::isfinite(*lat)) {
    co_await prefs.setDouble(stored::kLatitude, *lat);
  }
  if (lng && std::isfinite(*lng)) {
    co_await prefs.setDouble(stored::kLongitude, *lng);
  }
  const std::string sunset = sunsetController->text();
  if (!sunset.empty()) {
    co_await prefs.setString(stored::kSunsetTime, sunset);
  }
  co_await prefs.setBool(stored::kAlarmEnabled, alarmEnabled);
  co_await prefs.setInt(stored::kMinutesBefore, minutesBefore);
}

}  // namespace gloamer
