#pragma once

// The built program on a desktop of its own, as the alarm's users meet it:
// a display with a window manager, each app started and set there by the
// user's input, and every Notify call on the session bus as dbus-monitor
// prints it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bundle_harness.h"

namespace gloamer::testing {

// The local wall-clock minute at least `lead` ahead of now, at its start, in
// microseconds since the epoch.
int64_t wholeMinuteAhead(std::chrono::seconds lead);
// "HH:MM" of an instant in local time.
std::string clockText(int64_t instantUs);
// The alert's body for a sunset text.
std::string bodyFor(const std::string& sunset);
// The lines of the Notify call with this body that dbus-monitor printed as
// sent by process pid, or "" when there was none.
std::string notifyCallFrom(const std::string& monitorLog, GPid pid, const std::string& body);

class AlarmDesktop {
 public:
  // Throws when the window manager does not start.
  AlarmDesktop();

  // Which program to start (the built one unless given) and what to add to
  // its environment.
  struct Program {
    std::string path;
    std::map<std::string, std::string> env;
  };

  // Starts the program and, as its user, types the sunset and the minutes and
  // switches the alarm on; returns once the app has confirmed the alarm.
  // The window that was set last has the focus. Throws when the user's
  // steps fail.
  std::unique_ptr<Launched> armed(const std::string& sunset, int minutes,
                                  const Program& program = {});
  // As the user of app: types new minutes (and waits for the subtitle to name
  // them), or a position and a click on the fetch button (and returns the
  // lookup's "Sunset: " message), or only looks at the window for a while.
  // Throws when the steps fail.
  void changeMinutes(const Launched& app, int minutes);
  std::string fetchSunset(const Launched& app, const std::string& latitude,
                          const std::string& longitude);
  void watch(const Launched& app, std::chrono::seconds time);
  // Every message the user saw app's window show during those steps, in order.
  const std::vector<std::string>& messagesOf(const Launched& app) const;

  // The settings file of an app this desktop started.
  std::filesystem::path settingsFileOf(const Launched& app) const;

  std::string notifyCalls() const { return monitor_.out(); }

 private:
  PrivateXServer display_;
  Launched windowManager_;
  void drive(GPid app, const std::vector<std::string>& args);

  Launched monitor_;
  std::map<GPid, std::unique_ptr<ScratchDir>> homes_;
  std::map<GPid, std::vector<std::string>> messages_;
};

}  // namespace gloamer::testing
