/*
 * Builds the screen's state, starts its two opening tasks and winds it down. Disposal cancels
 * outside work first, then the pending alarm, and only then frees the text holders. The
 * cancellable itself stays valid until the destructor, so it can still be asked after dispose
 * whether the state has left.
 */
#include "app/home_screen.h"

#include "app/alarm/notification_client.h"
#include "app/alarm/wall_clock_timer.h"
#include "app/home_screen_widgets.h"
#include "app/services.h"

namespace gloamer {

std::unique_ptr<ScreenState> HomeScreen::createState() {
  return std::make_unique<_HomeScreenState>();
}

_HomeScreenState::_HomeScreenState()
    : _latController(std::make_unique<TextHolder>()),
      _lngController(std::make_unique<TextHolder>()),
      _sunsetController(std::make_unique<TextHolder>()),
      _minutesController(std::make_unique<TextHolder>("30")),
      _notifications(services().notifications.get()),
      _cancellable(g_cancellable_new()) {}

// The member is a raw pointer, so the reference taken in the constructor is given back by hand
// here.
_HomeScreenState::~_HomeScreenState() { g_object_unref(_cancellable); }

void _HomeScreenState::initState() {
  spawn(_initNotifications());
  spawn(_loadPrefs());
}

void _HomeScreenState::dispose() {
  g_cancellable_cancel(_cancellable);
  // A pending alarm must never fire into a state that has left the screen.
  if (_alarmTimer) {
    _alarmTimer->cancel();
  }
  _latController.reset();
  _lngController.reset();
  _sunsetController.reset();
  _minutesController.reset();
}

void _HomeScreenState::_showSnack(const std::string& message) { snackArea()->show(message); }

}  // namespace gloamer
