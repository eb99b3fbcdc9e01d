#pragma once

// The built program on a desktop the alarm cases share, as the alarm's users
// meet it: a display with a window manager, each app started and set there by
// the user's input, and every Notify call on the session bus as dbus-monitor
// prints it. Each app runs on a wall clock moved so that the minute its case
// arms it for comes a few seconds after it starts.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bundle_harness.h"
#include "tests/support/https_server.h"

namespace gloamer::testing {

// "HH:MM" of an instant in local time.
std::string clockText(int64_t instantUs);
// The alert's body for a sunset text.
std::string bodyFor(const std::string& sunset);
// The lines of the Notify call with this body that dbus-monitor printed as
// sent by process pid, or "" when there was none.
std::string notifyCallFrom(const std::string& monitorLog, GPid pid, const std::string& body);

// An alarm minute brought near: the programs' clock is moved by offsetUs, so
// it reads movedUs, a whole local minute, at the real instant realUs().
struct AlarmMoment {
  int64_t movedUs;
  int64_t offsetUs;
  int64_t realUs() const { return movedUs - offsetUs; }
  // From now until slack after the moment: how long to wait for its alerts.
  std::chrono::milliseconds untilPast(std::chrono::seconds slack) const;
};

// A Notify call looked for, and when it was first seen on the real clock.
struct SeenCall {
  std::string call;
  int64_t atUs = 0;
  bool seen() const { return !call.empty(); }
};

// Whether an alert seen at seenUs on the real clock came in the second after
// momentUs (also real): neither early nor late.
::testing::AssertionResult cameInTheSecondAfter(int64_t seenUs, int64_t momentUs);

class AlarmDesktop {
 public:
  // Throws when the window manager does not start.
  AlarmDesktop();
  ~AlarmDesktop();
  AlarmDesktop(const AlarmDesktop&) = delete;
  AlarmDesktop& operator=(const AlarmDesktop&) = delete;

  // The desktop of this test program, made before the first case and closed
  // after the last.
  static AlarmDesktop& shared();

  // How long the user takes at most to start one app and arm it: the time a
  // case leaves before its alarm minute for each app it arms.
  static constexpr std::chrono::seconds kArming{12};

  // A minute for the next case's alarms that comes lead from now on the moved
  // clock, ten minutes from any other this desktop gave, so that no two
  // cases' alerts carry the same sunset text.
  AlarmMoment momentIn(std::chrono::seconds lead);

  // The moved clock of an app and what to add to its environment.
  struct Program {
    int64_t clockOffsetUs;
    std::map<std::string, std::string> env;
  };

  // Starts the app and, as its user, types the sunset and the minutes and
  // switches the alarm on; returns once the app has confirmed the alarm.
  // The window that was set last has the focus. Throws when the user's
  // steps fail.
  std::unique_ptr<Launched> armed(const std::string& sunset, int minutes, const Program& program);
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
  // Looks for pid's Notify call with this body unless it was seen already;
  // returns whether it has been seen.
  bool lookFor(SeenCall& call, GPid pid, const std::string& body) const;
  // Where every app's sunset lookups go.
  HttpsServer& forecastServer() { return forecast_; }

  // Work that a case begins before the first case runs, when that case is to
  // run: a case whose apps wait a long while starts them there, and the other
  // cases run meanwhile. The case takes what begin made (none when it was not
  // begun ahead, as when it runs again).
  using Begin = std::function<std::shared_ptr<void>(AlarmDesktop&)>;
  static void beginAhead(const std::string& testName, Begin begin);
  template <typename T>
  std::shared_ptr<T> takeAhead(const std::string& testName) {
    const auto found = ahead_.extract(testName);
    return found.empty() ? nullptr : std::static_pointer_cast<T>(found.mapped());
  }
  void beginSelectedAhead();

 private:
  PrivateXServer display_;
  Launched windowManager_;
  void drive(GPid app, const std::vector<std::string>& args);

  Launched monitor_;
  HttpsServer forecast_;
  std::string forecastAuthority_;
  TestBundle bundle_;
  int64_t lastMinuteUs_ = 0;
  std::map<GPid, std::unique_ptr<ScratchDir>> homes_;
  std::map<GPid, std::vector<std::string>> messages_;
  // Last, so that the apps it holds go before the desktop does.
  std::map<std::string, std::shared_ptr<void>> ahead_;
};

}  // namespace gloamer::testing
