#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>

#include "app/alarm/sunset_alarm.h"
#include "app/home_screen/home_screen.h"
#include "app/settings/preference_store.h"
#include "app/text/number_text.h"

namespace gloamer {

namespace {

constexpr const char* kSaveFailureBanner = "save-failure";

// The five settings in the order of stored::, for the sets of them.
enum Setting : size_t { kLatitude, kLongitude, kSunsetTime, kAlarmEnabled, kMinutesBefore };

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

std::array<std::string, 5> settingsOf(const HomeScreenState& s) {
  return {s.latController->text(), s.lngController->text(), s.sunsetController->text(),
          s.alarm().on() ? "on" : "off", std::to_string(s.minutesBefore)};
}

}  // namespace

Task<> HomeScreenState::loadPrefs() {
  PreferenceStore& prefs = preferences();
  settingsSeen_ = settingsOf(*this);
  // Until a file's settings are taken; a save that finds the file readable
  // after a failed opening takes them then.
  settingsUnread_ = true;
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
  takeStoredSettings(prefs, {});
}

void HomeScreenState::takeStoredSettings(const PreferenceStore& prefs, std::bitset<5> kept) {
  const auto unless = [&](Setting setting, auto read) -> decltype(read()) {
    return kept[setting] ? std::nullopt : readOnItsOwn(read);
  };
  setState([&] {
    const auto lat = unless(kLatitude, [&] { return prefs.getDouble(stored::kLatitude); });
    const auto lng = unless(kLongitude, [&] { return prefs.getDouble(stored::kLongitude); });
    const auto sunset = unless(kSunsetTime, [&] { return prefs.getString(stored::kSunsetTime); });
    if (!kept[kAlarmEnabled]) {
      alarm_->restore(readOnItsOwn([&] {
                        return prefs.getBool(stored::kAlarmEnabled);
                      }).value_or(stored::kAlarmEnabledWhenAbsent));
    }
    if (!kept[kMinutesBefore]) {
      minutesBefore = readOnItsOwn([&] {
                        return prefs.getInt(stored::kMinutesBefore);
                      }).value_or(stored::kMinutesBeforeWhenAbsent);
    }
    if (lat) {
      latController->setText(writeNumber(*lat));
    }
    if (lng) {
      lngController->setText(writeNumber(*lng));
    }
    if (sunset) {
      sunsetController->setText(*sunset);
    }
    if (!kept[kMinutesBefore]) {
      minutesController->setText(std::to_string(minutesBefore));
    }
  });
  settingsSeen_ = settingsOf(*this);
  settingsUnread_ = !prefs.hasReadFile();

  // A switch the person has turned is theirs, and armed or not by its turn.
  if (!kept[kAlarmEnabled] && alarm_->on() && !sunsetController->text().empty()) {
    spawn(scheduleAlarm());
  }
}

Task<> HomeScreenState::savePrefs() {
  PreferenceStore& prefs = preferences();
  // Every change of a setting starts a save at once, so what differs from
  // what the last save saw is the person's.
  const auto now = settingsOf(*this);
  for (size_t i = 0; i < now.size(); ++i) {
    settingsChanged_[i] = settingsChanged_[i] || now[i] != settingsSeen_[i];
  }
  settingsSeen_ = now;
  co_await ownedBy(cancellable());
  try {
    co_await prefs.open();
    prefs.readAppearedFile();
  } catch (const PreferencesUnavailable& e) {
    std::fprintf(stderr, "Error saving preferences to disk: %s\n", e.what());
    tellSaveFailure(e.what());
    co_return;
  }
  if (settingsUnread_ && prefs.hasReadFile()) {
    // Mended, or there at last: its settings count as at the start, but for
    // those the person has changed meanwhile.
    showSnack("The settings were read after all.");
    takeStoredSettings(prefs, settingsChanged_);
  }

  const auto [lat, lng] = coordinates();
  // JSON has no form for not-a-number or the infinities: a stored one would
  // make every later write fail, so such a coordinate is not stored at all.
  if (lat && std::isfinite(*lat)) {
    prefs.putDouble(stored::kLatitude, *lat);
  }
  if (lng && std::isfinite(*lng)) {
    prefs.putDouble(stored::kLongitude, *lng);
  }
  const std::string sunset = sunsetController->text();
  if (!sunset.empty()) {
    prefs.putString(stored::kSunsetTime, sunset);
  }
  prefs.putBool(stored::kAlarmEnabled, alarm_->on());
  prefs.putInt(stored::kMinutesBefore, minutesBefore);
  // One replacement of the file for all five: nothing reads it between them.
  if (co_await prefs.write()) {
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
