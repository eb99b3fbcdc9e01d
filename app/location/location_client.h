#pragma once

// The location client over GeoClue 2 on the system bus. On a GNOME desktop
// the desktop's location-services switch is consulted first.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/async/gio_awaiter.h"
#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"

namespace gloamer {

// A failure of the location service; what() is the description the user sees.
class LocationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LocationClient {
 public:
  enum class Variant { Generic, Gnome };
  enum class Permission { Denied, DeniedForever, WhileInUse, Always, UnableToDetermine };
  enum class Accuracy { Lowest, Low, Medium, High, Best };
  struct Position {
    double latitude;
    double longitude;
  };

  // readShortName gives the application's short name, GeoClue's DesktopId,
  // on the first fix; when it throws, the identifier is empty.
  LocationClient(Variant variant, std::function<std::string()> readShortName);
  ~LocationClient();
  LocationClient(const LocationClient&) = delete;
  LocationClient& operator=(const LocationClient&) = delete;

  // Generic: always true. GNOME: the "enabled" key of org.gnome.system.location,
  // read afresh each time; throws LocationError when it cannot be read.
  Task<bool> serviceEnabled();
  // There is no permission store to ask here.
  Task<Permission> checkPermission();
  // Not supported here; throws LocationError at once, before any task.
  Task<Permission> requestPermission();

  // One fix through its own GeoClue client: waits without a time limit for
  // the first location. GeoClue is always asked for street level, whatever
  // accuracy is named; distanceFilter is the client's DistanceThreshold in
  // metres. Throws LocationError (also for a location that is no position on
  // the earth: a latitude beyond ±90, a longitude beyond ±180, NaN), or
  // Cancelled when cancellable fires or the client is destroyed meanwhile.
  Task<Position> currentPosition(Accuracy accuracy, uint32_t distanceFilter,
                                 GCancellable* cancellable);

  // The manager's properties (InUse, AvailableAccuracyLevel) as last seen
  // (GetAll and PropertiesChanged); other names are not kept.
  const std::map<std::string, VariantPtr>& managerProperties() const { return manager_; }

 private:
  Task<GObjectPtr<GDBusConnection>> systemBus(GCancellable* cancellable);
  void recordManagerProperties(GVariant* dict);

  Variant variant_;
  std::function<std::string()> readShortName_;
  GObjectPtr<GDBusConnection> bus_;
  std::optional<std::string> shortName_;
  guint managerSubscription_ = 0;
  std::map<std::string, VariantPtr> manager_;
  // Fixes still under way when the client goes end as cancelled.
  Lifetime lifetime_;
};

}  // namespace gloamer
