#pragma once

// The platform services that the registration step binds before the entry
// point runs. The process's own set lives for the whole process; the app
// root is handed the clients of a set.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gloamer {

class Clock;
class NotificationClient;
class LocationClient;
class PreferenceStore;

struct Services {
  std::unique_ptr<NotificationClient> notifications;
  std::unique_ptr<LocationClient> location;
  std::unique_ptr<PreferenceStore> preferences;
  // The clock the alarm reads; the system's unless a test moved it.
  const Clock* clock;

  Services();
  ~Services();
  Services(Services&&) noexcept;
  Services& operator=(Services&&) noexcept;
};

Services& services();

struct ServiceBinding {
  const char* component;
  std::function<void(Services&)> bind;
};

// The five bindings in their order: notifications, location, package
// information, application directories, preference store.
std::vector<ServiceBinding> defaultServiceBindings();

// Runs each binding under its own guard: a failing one prints one line to
// stderr and the next still runs. Returns how many failed.
int bindServices(Services& target, const std::vector<ServiceBinding>& bindings);

}  // namespace gloamer
