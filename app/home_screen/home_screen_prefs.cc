#include <cmath>
#include <cstdio>

#include "app/home_screen/home_screen.h"
#include "app/number_text.h"
#include "app/settings/preference_store.h"

namespace gloamer {

namespace {

// A stored member read on its own: one of another kind is passed over with
// a line on the error output, so that it costs no other member its value,
// and the next save writes the member afresh.
template <typename Read>
auto readOnItsOwn(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const PreferenceKindError& e) {
    std::fprintf(stderr, "gloamer: passing over a stored setting: %s\n", e.what());
    return std::nullopt;
  }
}

}  // namespace

Task<> HomeScreenState::loadPrefs() {
  PreferenceStore& prefs = preferences();
  co_await ownedBy(cancellable());
  co_await prefs.open();

  setState([&] {
    const auto lat = readOnItsOwn([&] { return prefs.getDouble(stored::kLatitude); });
    const auto lng = readOnItsOwn([&] { return prefs.getDouble(stored::kLongitude); });
    const auto sunset = readOnItsOwn([&] { return prefs.getString(stored::kSunsetTime); });
    alarmEnabled = readOnItsOwn([&] {
                     return prefs.getBool(stored::kAlarmEnabled);
                   }).value_or(stored::kAlarmEnabledWhenAbsent);
    minutesBefore = readOnItsOwn([&] {
                      return prefs.getInt(stored::kMinutesBefore);
                    }).value_or(stored::kMinutesBeforeWhenAbsent);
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
