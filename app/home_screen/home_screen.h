#pragma once

// HomeScreen, the app's only screen, and HomeScreenState, the one record of
// all runtime state. Every operation of the app is a member of the state, in
// the sibling files of this one, one file for each job.

#include <gio/gio.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"
#include "app/ui/app_shell.h"
#include "app/ui/text_holder.h"

namespace gloamer {

class Clock;
class LocationClient;
class NotificationClient;
class PreferenceStore;
class SunsetAlarm;
struct SunsetLookupConfig;

// The clients the screen works through; any may be missing (null), and the
// operation that needs it then fails when it is used. Each outlives the screen.
struct HomeScreenClients {
  NotificationClient* notifications = nullptr;
  LocationClient* location = nullptr;
  PreferenceStore* preferences = nullptr;
  // Where the sunset lookup goes, and whom it trusts there.
  const SunsetLookupConfig* sunsetLookup = nullptr;
  // What the alarm and the lookup read "now" from; null for the system's clock.
  const Clock* clock = nullptr;
};

// The five stored settings: the key of each and, for the two that the state
// always holds, the value it takes when the key is absent, which the first
// frame shows as well. An absent coordinate or sunset time leaves its field
// as it is.
namespace stored {
inline constexpr const char* kLatitude = "lat";
inline constexpr const char* kLongitude = "lng";
inline constexpr const char* kSunsetTime = "sunset_time";
inline constexpr const char* kAlarmEnabled = "alarm_enabled";
inline constexpr const char* kMinutesBefore = "minutes_before";
inline constexpr bool kAlarmEnabledWhenAbsent = false;
inline constexpr int64_t kMinutesBeforeWhenAbsent = 30;
}  // namespace stored

class HomeScreen {
 public:
  static std::unique_ptr<ScreenState> createState(const HomeScreenClients& clients);
  // Every text the screen shows as it starts, run together.
  static std::string shownTexts();
};

class HomeScreenState final : public ScreenState {
 public:
  explicit HomeScreenState(const HomeScreenClients& clients);
  ~HomeScreenState() override;

  void initState() override;
  void afterFirstFrame() override;
  GtkWidget* createContent() override;
  void build() override;
  void dispose() override;

  void showSnack(const std::string& message);
  // The window's own alert for one the desktop did not show in time, and
  // its withdrawal once the desktop showed that one after all.
  void showLostAlert(const std::string& alert);
  void withdrawLostAlert(const std::string& alert);

  Task<> initNotifications();
  Task<> loadPrefs();
  Task<> savePrefs();
  Task<> fetchSunset();
  Task<> getGpsLocation();
  Task<> toggleAlarm(bool value);
  Task<> scheduleAlarm();
  std::string alarmDisplayTime() const;
  // The switch, its timer and its messages: the screen shows what it says.
  SunsetAlarm& alarm() const { return *alarm_; }

  // Field change handlers (user edits only).
  void onMinutesChanged(const std::string& text);
  void onLocationChanged(const std::string& text);
  void onSunsetChanged(const std::string& text);

  // The state record; fields in their declared order.
  std::unique_ptr<TextHolder> latController;
  std::unique_ptr<TextHolder> lngController;
  std::unique_ptr<TextHolder> sunsetController;
  std::unique_ptr<TextHolder> minutesController;
  NotificationClient* notifications;
  int64_t minutesBefore = stored::kMinutesBeforeWhenAbsent;
  bool isFetching = false;

  // The screen's widgets, created once by createContent.
  struct Widgets;
  std::unique_ptr<Widgets> widgets;

  // Cancelled on dispose, so that outside work still under way never resumes
  // into a state that has left the screen: each member that goes on with the
  // state after a wait binds to it with co_await ownedBy(cancellable()).
  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  struct Coordinates {
    std::optional<double> latitude;
    std::optional<double> longitude;
  };
  // The Latitude and Longitude fields by the number-reading rule; either may
  // be no number. What a caller needs beyond a number is its own to check.
  Coordinates coordinates() const;
  PreferenceStore& preferences() const;
  void tellSaveFailure(const std::string& failure);
  // Brings the stored settings into the state as the load does, but for
  // those in kept (by their order in stored::), which keep their values.
  void takeStoredSettings(const PreferenceStore& prefs, std::bitset<5> kept);
  std::unique_ptr<SunsetAlarm> makeAlarm();
  void askForAttention();

  LocationClient* location_;
  PreferenceStore* preferences_;
  const SunsetLookupConfig* sunsetLookup_;
  const Clock& clock_;
  std::unique_ptr<SunsetAlarm> alarm_;
  // A failed save has been told and no save has gone through since.
  bool saveFailureTold_ = false;
  // What the settings' load and saves keep between them: the five as text,
  // in the order of stored::, as the last of them found them; which of them
  // the person has changed since the start, which a settings file read only
  // after the load leaves as they are; and whether the screen holds no
  // file's settings yet.
  std::array<std::string, 5> settingsSeen_;
  std::bitset<5> settingsChanged_;
  bool settingsUnread_ = false;
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace gloamer
