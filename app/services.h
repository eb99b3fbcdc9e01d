#pragma once

// The platform services that the registration step binds before the entry
// point runs. Each lives for the whole process.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gloamer {

class NotificationClient;
class LocationClient;
class PreferenceStore;

struct PackageInfo {
  std::string appName;  // the short name; empty when the record is unreadable
};

struct Services {
  std::unique_ptr<NotificationClient> notifications;
  std::unique_ptr<LocationClient> location;
  PackageInfo package;
  std::string dataHome;  // application directories: where the preference directory lies
  std::unique_ptr<PreferenceStore> preferences;

  Services();
  ~Services();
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
