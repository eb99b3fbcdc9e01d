/*
 * Fills the coordinate fields from one position fix and saves them, after the location switch and
 * permission checks; a refusal or failure before the fix leaves the fields alone and is told in a
 * snack.
 */
#include <exception>
#include <stdexcept>
#include <string>

#include "app/home_screen/home_screen.h"
#include "app/location/location_client.h"
#include "app/text/number_text.h"

namespace gloamer {

// No busy state: every press runs a conversation of its own, and each one
// that ends writes the fields and saves.
Task<> HomeScreenState::getGpsLocation() {
  co_await ownedBy(cancellable());
  try {
    if (location_ == nullptr) {
      throw std::runtime_error("the location service is not available");
    }
    if (!co_await location_->serviceEnabled()) {
      showSnack("Location services are disabled.");
      co_return;
    }
    auto permission = co_await location_->checkPermission();
    // The client here answers UnableToDetermine, which passes as consent; the user may still be
    // asked during GeoClue's Start.
    if (permission == LocationClient::Permission::Denied) {
      permission = co_await location_->requestPermission();
      if (permission == LocationClient::Permission::Denied) {
        showSnack("Location permission denied.");
        co_return;
      }
    }
    // The client ignores the accuracy and requests street level; 0 becomes GeoClue's
    // DistanceThreshold.
    const LocationClient::Position position =
        co_await location_->currentPosition(LocationClient::Accuracy::High, 0, cancellable());
    setState([&] {
      latController->setText(writeNumber(position.latitude));
      lngController->setText(writeNumber(position.longitude));
    });
    // Needed because onLocationChanged hears user edits only, not setText.
    co_await savePrefs();
    showSnack("Location updated.");
  } catch (const std::exception& e) {
    showSnack(std::string("GPS error: ") + e.what());
  }
}

}  // namespace gloamer
