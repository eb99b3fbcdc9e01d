#include <cmath>

#include "app/glib/gobject_ptr.h"
#include "app/home_screen/home_screen.h"
#include "app/number_text.h"
#include "app/settings/preference_store.h"

namespace gloamer {

namespace {

// The state may leave the screen while the store works; its cancellable,
// held by the caller, tells whether it is still there to be resumed into.
void throwIfDisposed(const GObjectPtr<GCancellable>& cancellable) {
  if (g_cancellable_is_cancelled(cancellable.get()) != FALSE) {
    throw Cancelled();
  }
}

}  // namespace

Task<> HomeScreenState::loadPrefs() {
  PreferenceStore& prefs = preferences();
  const auto alive = GObjectPtr<GCancellable>::ref(cancellable());
  co_await prefs.open();
  throwIfDisposed(alive);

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
  const auto alive = GObjectPtr<GCancellable>::ref(cancellable());
  co_await prefs.open();
  throwIfDisposed(alive);

  const auto lat = readNumber(latController->text());
  const auto lng = readNumber(lngController->text());
  // JSON has no form for not-a-number or the infinities: a stored one would
  // make every later write fail, so such a coordinate is not stored at all.
  if (lat && std::isfinite(*lat)) {
    co_await prefs.setDouble("lat", *lat);
    throwIfDisposed(alive);
  }
  if (lng && std::isfinite(*lng)) {
    co_await prefs.setDouble("lng", *lng);
    throwIfDisposed(alive);
  }
  const std::string sunset = sunsetController->text();
  if (!sunset.empty()) {
    co_await prefs.setString("sunset_time", sunset);
    throwIfDisposed(alive);
  }
  co_await prefs.setBool("alarm_enabled", alarmEnabled);
  throwIfDisposed(alive);
  co_await prefs.setInt("minutes_before", minutesBefore);
  // The caller goes on with the state after this.
  throwIfDisposed(alive);
}

}  // namespace gloamer
