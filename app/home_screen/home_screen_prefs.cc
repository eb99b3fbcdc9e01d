#include <cmath>
#include <cstdio>

#include "app/home_screen/home_screen.h"
#include "app/settings/preference_store.h"
#include "app/text/number_text.h"

namespace gloamer {

namespace {

constexpr const char* kSaveFailureBanner = "save-failure";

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
  try {
    co_await prefs.open();
  } catch (const PreferencesUnreadable& e) {
    // Left untouched for the person to mend; every save fails until then,
    // and this says so once for all of them.
    std::fprintf(stderr, "gloamer: %s\n", e.what());
    saveFailureTold_ = true;
    bannerArea()->show(kSaveFailureBanner,
                       "The settings could not be read and will not be saved until the file is "
                       "mended or removed: " +
                           std::string(e.what()),
                       false);
    co_return;
  }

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
  try {
    co_await prefs.open();
  } catch (const PreferencesUnavailable& e) {
    std::fprintf(stderr, "Error saving preferences to disk: %s\n", e.what());
    tellSaveFailure(e.what());
    co_return;
  }

  const auto [lat, lng] = coordinates();
  bool saved = true;
  // JSON has no form for not-a-number or the infinities: a stored one would
  // make every later write fail, so such a coordinate is not stored at all.
  if (lat && std::isfinite(*lat)) {
    saved = co_await prefs.setDouble(stored::kLatitude, *lat) && saved;
  }
  if (lng && std::isfinite(*lng)) {
    saved = co_await prefs.setDouble(stored::kLongitude, *lng) && saved;
  }
  const std::string sunset = sunsetController->text();
  if (!sunset.empty()) {
    saved = co_await prefs.setString(stored::kSunsetTime, sunset) && saved;
  }
  saved = co_await prefs.setBool(stored::kAlarmEnabled, alarmEnabled) && saved;
  saved = co_await prefs.setInt(stored::kMinutesBefore, minutesBefore) && saved;
  if (saved) {
    saveFailureTold_ = false;
    bannerArea()->withdraw(kSaveFailureBanner);
  } else {
    tellSaveFailure(prefs.lastWriteFailure());
  }
}

// Shown until a save goes through, so that the window never looks saved
// while it is not; told once, since typing into a store that cannot be
// written fails at every key.
void HomeScreenState::tellSaveFailure(const std::string& failure) {
  if (saveFailureTold_) {
    return;
  }
  saveFailureTold_ = true;
  bannerArea()->show(kSaveFailureBanner, "Error saving preferences to disk: " + failure, false);
}

}  // namespace gloamer
