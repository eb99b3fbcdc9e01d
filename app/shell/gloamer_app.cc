/*
 * Passes borrowed client pointers from a service set to the home screen through a state factory.
 */
#include "app/shell/gloamer_app.h"

#include "app/lookup/sunset_lookup_config.h"
#include "app/shell/services.h"

namespace gloamer {

GloamerApp::GloamerApp(const Services& services)
    : clients_{services.notifications.get(), services.location.get(), services.preferences.get(),
               &sunsetLookupConfig(), services.clock} {}

AppRootSettings GloamerApp::build() const {
  // The factory holds its own copy of the pointers, so it does not depend on this GloamerApp's
  // lifetime.
  return AppRootSettings{[clients = clients_] { return HomeScreen::createState(clients); }};
}

}  // namespace gloamer
