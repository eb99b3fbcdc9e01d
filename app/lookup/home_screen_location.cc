/*
 * Runs one location request as a coroutine: service check, permission check, position, then the
 * two fields and the save. Each step is awaited before the next, and a refusal ends the run early
 * with a message.
 */
#include <exception>
#include <stdexcept>
#include <string>

#include "app/home_screen.h"
#include "app/lookup/location_client.h"
#include "app/number_text.h"
#include "app/services.h"

namespace gloamer {

// No busy state: every press runs a conversation of its own, and each one
// that ends writes the fields and saves.
Task<> _HomeScreenState::_getGpsLocation() {
  try {
    LocationClient* location = services().location.get();
    if (location == nullptr) {
      // Lands in the last catch below and shows as "GPS error: the location service is not
      // available".
      throw std::runtime_error("the location service is not available");
    }
    if (!co_await location->serviceEnabled()) {
      _showSnack("Location services are disabled.");
      co_return;
    }
    auto permission = co_await location->checkPermission();
    // LocationClient answers UnableToDetermine, which goes straight on to the position.
    if (permission == LocationClient::Permission::Denied) {
      permission = co_await location->requestPermission();
      if (permission == LocationClient::Permission::Denied) {
        _showSnack("Location permission denied.");
        co_return;
      }
    }
    const LocationClient::Position position =
        co_await location->currentPosition(LocationClient::Accuracy::High, 0, cancellable());
    setState([&] {
      _latController->setText(writeNumber(position.latitude));
      _lngController->setText(writeNumber(position.longitude));
    });
    co_await _savePrefs();
    _showSnack("Location updated.");
  } catch (const Cancelled&) {
    // Caught ahead of std::exception so that a cancelled wait shows no "GPS error".
    throw;
  } catch (const std::exception& e) {
    _showSnack(std::string("GPS error: ") + e.what());
  }
}

}  // namespace gloamer
