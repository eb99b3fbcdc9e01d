#pragma once

// The sunset alarm: the switch, its one timer, what the pending alarm was set
// with and what became of the last one, as one state value. Each transition
// is a member; one setter moves the state and drives the timer with it, so
// nothing else arms or cancels. Every message about the alarm is its own; its
// owner shows what it says and rebuilds when it reports a change.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/alarm/alarm_time.h"
#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"

namespace gloamer {

class Clock;
class NotificationClient;
class WallClockTimer;

class SunsetAlarm {
 public:
  enum class State {
    Off,      // the switch is off; nothing pending
    Unarmed,  // on, and the sunset text gives no alarm (or none was armed yet)
    Armed,    // on, its timer pending
    // Spent, the switch still on: the timer went off and either raised the
    // alert, or woke after the sunset it announces and told it was missed.
    Alerted,
    Missed,
  };

  // What an arming reads, as it stands at that moment.
  struct Inputs {
    std::string sunsetText;
    int64_t minutesBefore = 0;
  };

  // What the owner hands over. Every function is called on the UI thread,
  // and none after dispose().
  struct Surroundings {
    // Null: every alert is lost, and shown by showLostAlert.
    NotificationClient* notifications = nullptr;
    // Null: the system's clock.
    const Clock* clock = nullptr;
    std::function<Inputs()> read;
    std::function<void(const std::string& message)> say;
    // The window's own showing of an alert the desktop did not show in
    // time, and its withdrawal once the desktop showed that one after all.
    std::function<void(const std::string& alert)> showLostAlert;
    std::function<void(const std::string& alert)> withdrawLostAlert;
    // Whether the window has the focus, where a resident notification would
    // show no banner.
    std::function<bool()> windowHasFocus;
    // The state changed: what the owner shows of it is out of date.
    std::function<void()> changed;
  };

  // How a move tells of itself: typed edits quietly, since every keystroke
  // moves it and the subtitle follows; a lookup confirms it as arming does.
  enum class Move { Quietly, Confirmed };

  explicit SunsetAlarm(Surroundings surroundings);
  ~SunsetAlarm();
  SunsetAlarm(const SunsetAlarm&) = delete;
  SunsetAlarm& operator=(const SunsetAlarm&) = delete;

  State state() const { return state_; }
  bool on() const { return state_ != State::Off; }

  // The person turns the switch: recorded at once, and off cancels at once.
  // Then save runs; once it is done, on arms and off says so, unless the
  // switch was turned again or restored meanwhile: its last position decides.
  Task<> turn(bool value, std::function<Task<>()> save);
  // The switch as the stored settings have it: nothing is said or armed, and
  // off cancels. A turn still waiting for its save has no say after this.
  void restore(bool value);
  // While on, arms for the inputs as they stand, replacing a pending alarm,
  // with the permission message first and the confirmation last. A text with
  // no time leaves everything as it is. Throws AlarmTimeError for one whose
  // time cannot be read. Off, it does nothing.
  void arm();
  // While on, follows the inputs as they stand: arms for them, or cancels
  // when they give no alarm, from any state but off.
  void move(Move how);
  // The owner goes: nothing pending, nothing more runs or is said.
  void dispose();

  // The alert time the switch's subtitle names: the moment the pending timer
  // fires, else the inputs' minutes-of-day arithmetic, or an em dash.
  std::string displayTime() const;
  // What the pending or last armed alarm was set with.
  const std::optional<AlarmSetting>& setting() const { return setting_; }
  // The last timer armed, kept after it fired or was cancelled.
  std::shared_ptr<const WallClockTimer> timer() const { return timer_; }

 private:
  // The one setter: leaving Armed cancels the timer, entering it arms one
  // for the setting given; either way the owner hears of the change.
  void become(State next, const AlarmSetting* arming = nullptr);
  void armFor(const AlarmSetting& setting, Move how);
  void fire();
  Task<> alert(std::string title, std::string body);
  bool disposed() const;

  Surroundings surroundings_;
  const Clock& clock_;
  State state_ = State::Off;
  std::optional<AlarmSetting> setting_;
  std::shared_ptr<WallClockTimer> timer_;
  // Counts the switch's turns and restorings, so that a turn can tell after
  // its save whether it is still the last.
  uint64_t turns_ = 0;
  // Cancelled on dispose: alerts and turns still waiting resume into nothing.
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace gloamer
