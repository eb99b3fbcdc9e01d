#pragma once

// HomeScreen, the app's only screen, and _HomeScreenState, the one record of
// all runtime state. Every operation of the app is a member of the state; the
// members are defined beside the subsystem they belong to:
//   home_screen.cc             construction, initState, dispose, _showSnack
//   home_screen_build.cc       createContent, build, the fields' handlers
//   settings/home_screen_prefs.cc    _loadPrefs, _savePrefs
//   lookup/home_screen_sunset.cc     _fetchSunset
//   lookup/home_screen_location.cc   _getGpsLocation
//   alarm/home_screen_alarm.cc       _toggleAlarm, _scheduleAlarm, _alarmDisplayTime,
//                                    _initNotifications

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/async/task.h"
#include "app/ui/app_shell.h"
#include "app/ui/text_holder.h"

namespace gloamer {

class NotificationClient;
class WallClockTimer;

class HomeScreen {
 public:
  static std::unique_ptr<ScreenState> createState();
};

// NOLINTNEXTLINE(bugprone-reserved-identifier): the screen's state keeps its established name.
class _HomeScreenState final : public ScreenState {
 public:
  _HomeScreenState();
  ~_HomeScreenState() override;

  void initState() override;
  GtkWidget* createContent() override;
  void build() override;
  void dispose() override;

  void _showSnack(const std::string& message);

  Task<> _initNotifications();
  Task<> _loadPrefs();
  Task<> _savePrefs();
  Task<> _fetchSunset();
  Task<> _getGpsLocation();
  Task<> _toggleAlarm(bool value);
  Task<> _scheduleAlarm();
  std::string _alarmDisplayTime() const;

  // Field change handlers (user edits only).
  void _onMinutesChanged(const std::string& text);
  void _onLocationOrSunsetChanged(const std::string& text);

  // The state record; fields in their declared order.
  std::unique_ptr<TextHolder> _latController;
  std::unique_ptr<TextHolder> _lngController;
  std::unique_ptr<TextHolder> _sunsetController;
  std::unique_ptr<TextHolder> _minutesController;
  NotificationClient* _notifications;
  bool _alarmEnabled = false;
  int64_t _minutesBefore = 30;
  bool _isFetching = false;
  std::shared_ptr<WallClockTimer> _alarmTimer;

  // The screen's widgets, created once by createContent.
  struct Widgets;
  std::unique_ptr<Widgets> _widgets;

  // Cancelled on dispose, so that outside work still under way never resumes
  // into a state that has left the screen.
  GCancellable* cancellable() const { return _cancellable; }

 private:
  GCancellable* _cancellable;
};

}  // namespace gloamer
