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
    const auto lat = prefs.getDouble("lat");
    const auto lng = prefs.getDouble("lng");
    const auto sunset = prefs.getString("sunset_time");
    alarmEnabled = prefs.getBool("alarm_enabled").value_or(false);
    minutesBefore = prefs.getInt("minutes_before").value_or(30);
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

  const auto lat = readNumber(latController->text());
  const auto lng = readNumber(lngController->text());
  // JSON has no form for not-a-number or the infinities: a stored one would
  // make every later write fail, so such a coordinate is not stored at all.
  if (lat && std::isfinite(*lat)) {
    co_await prefs.setDouble("lat", *lat);
  }
  if (lng && std::isfinite(*lng)) {
    co_await prefs.setDouble("lng", *lng);
  }
  const std::string sunset = sunsetController->text();
  if (!sunset.empty()) {
    co_await prefs.setString("sunset_time", sunset);
  }
  co_await prefs.setBool("alarm_enabled", alarmEnabled);
  co_await prefs.setInt("minutes_before", minutesBefore);
}

}  // namespace gloamer
