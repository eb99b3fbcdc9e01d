/*
 * Runs the home screen's state from construction to disposal, on the clients it is given. Loading
 * the settings is spawned at initialisation and the notification setup only after the first frame.
 * Disposal cancels outside work, then stops the alarm, then frees the text fields.
 */
#include "app/home_screen/home_screen.h"

#include <stdexcept>

#include "app/alarm/clock.h"
#include "app/alarm/notification_client.h"
#include "app/alarm/sunset_alarm.h"
#include "app/home_screen/home_screen_widgets.h"
#include "app/settings/preference_store.h"
#include "app/text/number_text.h"

namespace gloamer {

std::unique_ptr<ScreenState> HomeScreen::createState(const HomeScreenClients& clients) {
  return std::make_unique<HomeScreenState>(clients);
}

// Members initialise in the order the class declares them, so whatever makeAlarm() reads must be
// declared before alarm_. A null clock falls back to systemClock().
HomeScreenState::HomeScreenState(const HomeScreenClients& clients)
    : latController(std::make_unique<TextHolder>()),
      lngController(std::make_unique<TextHolder>()),
      sunsetController(std::make_unique<TextHolder>()),
      minutesController(
          std::make_unique<TextHolder>(std::to_string(stored::kMinutesBeforeWhenAbsent))),
      notifications(clients.notifications),
      location_(clients.location),
      preferences_(clients.preferences),
      sunsetLookup_(clients.sunsetLookup),
      clock_(clients.clock != nullptr ? *clients.clock : systemClock()),
      alarm_(makeAlarm()),
      cancellable_(g_cancellable_new()) {}

HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::initState() { spawn(loadPrefs()); }

// The connection to the notification server shows nothing; the settings
// do, so they load first.
void HomeScreenState::afterFirstFrame() { spawn(initNotifications()); }

void HomeScreenState::dispose() {
  g_cancellable_cancel(cancellable_.get());
  // A pending alarm must never fire into a state that has left the screen.
  alarm_->dispose();
  // The holders are null from here on, so coordinates() must not be called after disposal.
  latController.reset();
  lngController.reset();
  sunsetController.reset();
  minutesController.reset();
}

// Parsed afresh from the fields on each call, so nothing cached can go stale.
HomeScreenState::Coordinates HomeScreenState::coordinates() const {
  return {readNumber(latController->text()), readNumber(lngController->text())};
}

// A missing store is accepted at construction and throws only here, on first use.
PreferenceStore& HomeScreenState::preferences() const {
  if (preferences_ == nullptr) {
    throw std::runtime_error("the preference store is not available");
  }
  return *preferences_;
}

void HomeScreenState::showSnack(const std::string& message) { snackArea()->show(message); }

}  // namespace gloamer
