#include "app/shell/services.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/alarm/clock.h"
#include "app/alarm/notification_client.h"
#include "app/location/location_client.h"
#include "app/location/location_variant.h"
#include "app/settings/preference_store.h"
#include "app/shell/short_name.h"

namespace gloamer {

Services::Services() : clock(&systemClock()) {}
Services::~Services() = default;
Services::Services(Services&&) noexcept = default;
Services& Services::operator=(Services&&) noexcept = default;

Services& services() {
  // Never destroyed: clients may still be referenced while the process exits.
  static auto* instance = new Services();
  return *instance;
}

std::vector<ServiceBinding> defaultServiceBindings() {
  return {
      {"desktop notifications",
       [](Services& s) { s.notifications = std::make_unique<NotificationClient>(); }},
      {"location",
       [](Services& s) {
         const bool gnome = useGnomeLocationVariant(std::getenv("XDG_CURRENT_DESKTOP"),
                                                    std::getenv("GNOME_SHELL_SESSION_MODE"));
         s.location = std::make_unique<LocationClient>(
             gnome ? LocationClient::Variant::Gnome : LocationClient::Variant::Generic,
             &readShortName);
       }},
      // The clients read the short name when they first need it; this
      // binding tells at start when the version record cannot be read.
      {"package information", [](Services&) { readShortName(); }},
      // The store finds its directory afresh at each opening; this binding
      // only tells at start when there is no data home at all.
      {"application directories", [](Services&) { resolveDataHome(); }},
      {"preference store",
       [](Services& s) { s.preferences = std::make_unique<PreferenceStore>(); }},
  };
}

int bindServices(Services& target, const std::vector<ServiceBinding>& bindings) {
  int failed = 0;
  for (const auto& binding : bindings) {
    try {
      binding.bind(target);
    } catch (const std::exception& e) {
      ++failed;
      std::fprintf(stderr,
                   "gloamer: could not register the %s service: %s. The app may not work as "
                   "expected.\n",
                   binding.component, e.what());
    }
  }
  return failed;
}

}  // namespace gloamer
