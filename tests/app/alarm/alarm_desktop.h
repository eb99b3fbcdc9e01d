#pragma once

// The built program on a desktop of its own, as the alarm's users meet it:
// a display with a window manager, each app started and set there by the
// user's input, and every Notify call on the session bus as dbus-monitor
// prints it.

#include <chrono>
#include <cstdint>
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

  // Starts the program and, as its user, types the sunset and the minutes and
  // switches the alarm on; returns once the app has confirmed the alarm.
  // The window that was set last has the focus. Throws when the user's
  // steps fail.
  std::unique_ptr<Launched> armed(const std::string& sunset, int minutes);

  std::string notifyCalls() const { return monitor_.out(); }

 private:
  PrivateXServer display_;
  Launched windowManager_;
  Launched monitor_;
  std::vector<std::unique_ptr<ScratchDir>> homes_;
};

}  // namespace gloamer::testing
