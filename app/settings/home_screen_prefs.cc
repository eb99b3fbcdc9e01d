#include <cmath>
#include <stdexcept>

#include "app/glib/gobject_ptr.h"
#include "app/home_screen.h"
#include "app/number_text.h"
#include "app/services.h"
#include "app/settings/preference_store.h"

namespace gloamer {

namespace {

PreferenceStore& preferences() {
  PreferenceStore* store = services().preferences.get();
  if (store == nullptr) {
    throw std::runtime_error("the preference store is not available");
  }
  return *store;
}

// The state may leave the screen while the store works; its cancellable,
// held by the caller, tells whether it is still there to be resumed into.
void throwIfDisposed(const GObjectPtr<GCancellable>& cancellable) {
  if (g_cancellable_is_cancelled(cancellable.get()) != FALSE) {
    throw Cancelled();
  }
}

}  // namespace

Task<> _HomeScreenState::_loadPrefs() {
  PreferenceStore& prefs = preferences();
  const auto alive = GObjectPtr<GCancellable>::ref(cancellable());
  co_await prefs.open();
  throwIfDisposed(alive);

  setState([&] {
    const auto lat = prefs.getDouble("lat");
    const auto lng = prefs.getDouble("lng");
    const auto sunset = prefs.getString("sunset_time");
    _alarmEnabled = prefs.getBool("alarm_enabled").value_or(false);
    _minutesBefore = prefs.getInt("minutes_before").value_or(30);
    if (lat) {
      _latController->setText(writeNumber(*lat));
    }
    if (lng) {
      _lngController->setText(writeNumber(*lng));
    }
    if (sunset) {
      _sunsetController->setText(*sunset);
    }
    _minutesController->setText(std::to_string(_minutesBefore));
  });

  if (_alarmEnabled && !_sunsetController->text().empty()) {
    spawn(_scheduleAlarm());
  }
}

Task<> _HomeScreenState::_savePrefs() {
  PreferenceStore& prefs = preferences();
  const auto alive = GObjectPtr<GCancellable>::ref(cancellable());
  co_await prefs.open();
  throwIfDisposed(alive);

  const auto lat = readNumber(_latController->text());
  const auto lng = readNumber(_lngController->text());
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
  const std::string sunset = _sunsetController->text();
  if (!sunset.empty()) {
    co_await prefs.setString("sunset_time", sunset);
    throwIfDisposed(alive);
  }
  co_await prefs.setBool("alarm_enabled", _alarmEnabled);
  throwIfDisposed(alive);
  co_await prefs.setInt("minutes_before", _minutesBefore);
  // The caller goes on with the state after this.
  throwIfDisposed(alive);
}

}  // namespace gloamer
