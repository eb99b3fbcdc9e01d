#include "app/location/location_client.h"

#include <coroutine>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <utility>

#include "app/async/gio_awaiter.h"
#include "app/async/gio_calls.h"
#include "app/text/number_text.h"

namespace gloamer {

namespace {

constexpr const char* kBusName = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// GeoClue's accuracy scale: 6 is street level.
constexpr guint32 kStreetLevel = 6;

constexpr const char* kSwitchSchema = "org.gnome.system.location";
constexpr const char* kSwitchKey = "enabled";

// One method call to GeoClue; the reply must have replyType. An error reply
// is told by its name, then ": " and its message when it carries one.
Task<VariantPtr> call(GDBusConnection* bus, std::string path, const char* interface,
                      const char* method, GVariant* parameters, const GVariantType* replyType,
                      GCancellable* cancellable, int timeoutMs = -1) {
  try {
    co_return co_await dbusCall(bus, {kBusName, path.c_str(), interface, method}, parameters,
                                replyType, cancellable, timeoutMs);
  } catch (const DBusErrorReply& e) {
    throw LocationError(e.replyMessage().empty() ? e.name() : e.name() + ": " + e.replyMessage());
  } catch (const DBusReplyTypeError& e) {
    throw LocationError(std::string(method) + " returned type " + e.replyType() +
                        ", not the expected " + e.expectedType());
  } catch (const GioError& e) {
    // The bus itself failed, or the call timed out: no reply at all.
    throw LocationError(e.what());
  }
}

Task<VariantPtr> getAll(GDBusConnection* bus, std::string path, const char* interface,
                        GCancellable* cancellable) {
  VariantPtr reply =
      co_await call(bus, path, kPropertiesInterface, "GetAll", g_variant_new("(s)", interface),
                    G_VARIANT_TYPE("(a{sv})"), cancellable);
  co_return VariantPtr(g_variant_get_child_value(reply.get(), 0));
}

double requireDouble(GVariant* properties, const char* name, const std::string& path) {
  VariantPtr value(g_variant_lookup_value(properties, name, nullptr));
  if (!value) {
    throw LocationError("The location " + path + " has no " + name);
  }
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE)) {
    throw LocationError(std::string(name) + " of the location " + path + " is not a double");
  }
  return g_variant_get_double(value.get());
}

// A position on the earth; NaN fails both comparisons, so it is refused too.
void requireDegrees(double value, const char* name, int limit, const std::string& path) {
  if (!(value >= -limit && value <= limit)) {
    throw LocationError(std::string(name) + " " + writeNumber(value) + " of the location " + path +
                        " is not within -" + std::to_string(limit) + " to " +
                        std::to_string(limit) + " degrees");
  }
}

Task<LocationClient::Position> readLocation(GDBusConnection* bus, std::string path,
                                            GCancellable* cancellable) {
  VariantPtr properties = co_await getAll(bus, path, kLocationInterface, cancellable);
  const double latitude = requireDouble(properties.get(), "Latitude", path);
  const double longitude = requireDouble(properties.get(), "Longitude", path);
  requireDouble(properties.get(), "Accuracy", path);
  requireDegrees(latitude, "Latitude", 90, path);
  requireDegrees(longitude, "Longitude", 180, path);
  co_return LocationClient::Position{latitude, longitude};
}

// Changes of the client's properties, in arrival order, for the one
// conversation that waits on them.
struct ChangeQueue {
  std::deque<VariantPtr> changes;
  std::coroutine_handle<> waiter;
  bool cancelled = false;

  void wake() {
    if (waiter) {
      std::exchange(waiter, nullptr).resume();
    }
  }
};

using QueueRef = std::shared_ptr<ChangeQueue>;

void freeQueueRef(gpointer data) { delete static_cast<QueueRef*>(data); }

// Holds the queue by plain pointer: the conversation that owns the queue
// outlives the wait, and GCC 12 may destroy an awaiter temporary twice.
struct NextChange {
  ChangeQueue* queue;
  bool await_ready() const noexcept { return queue->cancelled || !queue->changes.empty(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { queue->waiter = awaiting; }
  VariantPtr await_resume() {
    if (queue->cancelled) {
      throw Cancelled();
    }
    VariantPtr change = std::move(queue->changes.front());
    queue->changes.pop_front();
    return change;
  }
};

void onClientChanged(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                     const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters,
                     gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
    return;
  }
  // A copy: the wait may end inside wake() and drop the subscription's own.
  QueueRef queue = *static_cast<QueueRef*>(data);
  queue->changes.emplace_back(g_variant_get_child_value(parameters, 1));
  queue->wake();
}

void onCancelled(GCancellable* /*cancellable*/, gpointer data) {
  QueueRef queue = *static_cast<QueueRef*>(data);
  queue->cancelled = true;
  // Resuming here would unwind into g_cancellable_disconnect inside this
  // very handler, which deadlocks; resume from the main loop instead.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer ref) -> gboolean {
        (*static_cast<QueueRef*>(ref))->wake();
        return G_SOURCE_REMOVE;
      },
      new QueueRef(std::move(queue)), freeQueueRef);
}

// Everything one conversation has to undo however it ends.
struct Conversation {
  GObjectPtr<GDBusConnection> busRef;
  GDBusConnection* bus;
  std::string clientPath;
  GCancellable* cancellable;
  QueueRef queue = std::make_shared<ChangeQueue>();
  guint subscription = 0;
  gulong cancelHandler = 0;
  bool started = false;

  Conversation(GDBusConnection* connection, std::string path, GCancellable* c)
      : busRef(GObjectPtr<GDBusConnection>::ref(connection)),
        bus(connection),
        clientPath(std::move(path)),
        cancellable(c) {}
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  void subscribe() {
    subscription = g_dbus_connection_signal_subscribe(
        bus, kBusName, kPropertiesInterface, "PropertiesChanged", clientPath.c_str(),
        kClientInterface, G_DBUS_SIGNAL_FLAGS_NONE, onClientChanged, new QueueRef(queue),
        freeQueueRef);
    if (cancellable != nullptr) {
      cancelHandler = g_cancellable_connect(cancellable, G_CALLBACK(onCancelled),
                                            new QueueRef(queue), freeQueueRef);
    }
  }

  void unsubscribe() {
    if (subscription != 0) {
      g_dbus_connection_signal_unsubscribe(bus, std::exchange(subscription, 0));
    }
    if (cancelHandler != 0) {
      g_cancellable_disconnect(cancellable, std::exchange(cancelHandler, 0));
    }
  }

  ~Conversation() {
    unsubscribe();
    // A client left running would keep GeoClue's sources busy for as long as
    // this process stays connected, so a failed or abandoned fix stops it too.
    if (started) {
      spawn(stopAbandoned(busRef, clientPath));
    }
  }

  // Runs on by itself, holding the bus until the call is answered: the bus
  // may be closed with its last reference, and the Stop with it.
  static Task<> stopAbandoned(GObjectPtr<GDBusConnection> bus, std::string path) {
    try {
      co_await dbusCall(bus.get(), {kBusName, path.c_str(), kClientInterface, "Stop"}, nullptr,
                        nullptr, nullptr);
    } catch (const std::exception&) {
      // Nobody is left to tell.
    }
  }
};

// Applies one change of the client's properties to the remembered location.
Task<> applyChange(GDBusConnection* bus, GVariant* changed,
                   std::optional<LocationClient::Position>& latest, GCancellable* cancellable) {
  VariantPtr location(g_variant_lookup_value(changed, "Location", nullptr));
  if (!location) {
    co_return;
  }
  if (!g_variant_is_of_type(location.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    throw LocationError(std::string("The client's Location is of type ") +
                        g_variant_get_type_string(location.get()) + ", not an object path");
  }
  const std::string path = g_variant_get_string(location.get(), nullptr);
  if (path == "/") {
    latest.reset();
    co_return;
  }
  latest = co_await readLocation(bus, path, cancellable);
}

// The desktop's location switch. g_settings_new aborts on a missing schema or
// key, so both are looked up first and reported in words of our own.
bool readLocationSwitch() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GPtr<GSettingsSchema, g_settings_schema_unref> schema(
      source != nullptr ? g_settings_schema_source_lookup(source, kSwitchSchema, TRUE) : nullptr);
  const std::string name = kSwitchSchema;
  if (!schema) {
    throw LocationError("GSettings schema " + name + " not installed");
  }
  if (!g_settings_schema_has_key(schema.get(), kSwitchKey)) {
    throw LocationError(std::string("Key ") + kSwitchKey + " not in GSettings schema " + name);
  }
  if (g_settings_schema_get_path(schema.get()) == nullptr) {
    throw LocationError("No path provided for relocatable schema " + name);
  }
  GPtr<GSettingsSchemaKey, g_settings_schema_key_unref> key(
      g_settings_schema_get_key(schema.get(), kSwitchKey));
  const GVariantType* type = g_settings_schema_key_get_value_type(key.get());
  if (!g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN)) {
    g_autofree gchar* typeString = g_variant_type_dup_string(type);
    throw LocationError(std::string("Key ") + kSwitchKey + " of GSettings schema " + name +
                        " has type " + typeString + ", not a boolean");
  }
  GObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
  return g_settings_get_boolean(settings.get(), kSwitchKey) != FALSE;
}

}  // namespace

LocationClient::LocationClient(Variant variant, std::function<std::string()> readShortName)
    : variant_(variant), readShortName_(std::move(readShortName)) {}

LocationClient::~LocationClient() {
  if (managerSubscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), managerSubscription_);
  }
}

Task<bool> LocationClient::serviceEnabled() {
  co_return variant_ == Variant::Generic || readLocationSwitch();
}

Task<LocationClient::Permission> LocationClient::checkPermission() {
  co_return Permission::UnableToDetermine;
}

Task<LocationClient::Permission> LocationClient::requestPermission() {
  throw LocationError("Requesting location permission is not supported on Linux");
}

Task<GObjectPtr<GDBusConnection>> LocationClient::systemBus(GCancellable* cancellable) {
  if (!bus_) {
    // The shared system connection: DBUS_SYSTEM_BUS_ADDRESS when set.
    GObjectPtr<GDBusConnection> bus;
    try {
      bus = co_await busGet(G_BUS_TYPE_SYSTEM, cancellable);
    } catch (const GioError& e) {
      throw LocationError(e.what());
    }
    if (!bus_) {
      bus_ = bus;
    }
  }
  co_return bus_;
}

void LocationClient::recordManagerProperties(GVariant* dict) {
  // Only the manager's own properties: the service may announce any number
  // of other names, and each kept would stay for the rest of the run.
  static constexpr const char* kKept[] = {"InUse", "AvailableAccuracyLevel"};
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    VariantPtr owned(value);
    for (const char* kept : kKept) {
      if (std::strcmp(name, kept) == 0) {
        manager_[kept] = std::move(owned);
        break;
      }
    }
  }
}

Task<LocationClient::Position> LocationClient::currentPosition(Accuracy /*accuracy*/,
                                                               uint32_t distanceFilter,
                                                               GCancellable* cancellable) {
  // Its caller or this client may go away while the fix waits; either ends
  // it, and every call below, given both, then ends in Cancelled before this
  // client is touched again.
  const EitherCancellable either(cancellable, lifetime_.cancellable());
  cancellable = either.get();
  if (!shortName_) {
    try {
      shortName_ = readShortName_();
    } catch (const std::exception&) {
      shortName_.emplace();
    }
  }
  const std::string shortName = *shortName_;
  const GObjectPtr<GDBusConnection> busRef = co_await systemBus(cancellable);
  GDBusConnection* bus = busRef.get();

  if (managerSubscription_ == 0) {
    managerSubscription_ = g_dbus_connection_signal_subscribe(
        bus, kBusName, kPropertiesInterface, "PropertiesChanged", kManagerPath, kManagerInterface,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, gpointer self) {
          if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
            VariantPtr changed(g_variant_get_child_value(parameters, 1));
            static_cast<LocationClient*>(self)->recordManagerProperties(changed.get());
          }
        },
        this, nullptr);
  }
  VariantPtr manager = co_await getAll(bus, kManagerPath, kManagerInterface, cancellable);
  recordManagerProperties(manager.get());

  VariantPtr client = co_await call(bus, kManagerPath, kManagerInterface, "GetClient", nullptr,
                                    G_VARIANT_TYPE("(o)"), cancellable);
  const gchar* clientPath = nullptr;
  g_variant_get(client.get(), "(&o)", &clientPath);
  Conversation conversation(bus, clientPath, cancellable);

  const auto set = [&](const char* property, GVariant* value) {
    return call(bus, conversation.clientPath, kPropertiesInterface, "Set",
                g_variant_new("(ssv)", kClientInterface, property, value), G_VARIANT_TYPE_UNIT,
                cancellable);
  };
  co_await set("DesktopId", g_variant_new_string(shortName.c_str()));
  co_await set("RequestedAccuracyLevel", g_variant_new_uint32(kStreetLevel));
  co_await set("DistanceThreshold", g_variant_new_uint32(distanceFilter));

  conversation.subscribe();
  // Start may wait for the desktop's agent to ask the user, however long that takes.
  co_await call(bus, conversation.clientPath, kClientInterface, "Start", nullptr,
                G_VARIANT_TYPE_UNIT, cancellable, G_MAXINT);
  conversation.started = true;

  std::optional<Position> latest;
  VariantPtr properties =
      co_await getAll(bus, conversation.clientPath, kClientInterface, cancellable);
  co_await applyChange(bus, properties.get(), latest, cancellable);
  while (!latest) {
    VariantPtr changed = co_await NextChange{conversation.queue.get()};
    co_await applyChange(bus, changed.get(), latest, cancellable);
  }

  conversation.unsubscribe();
  conversation.started = false;
  co_await call(bus, conversation.clientPath, kClientInterface, "Stop", nullptr,
                G_VARIANT_TYPE_UNIT, cancellable);
  co_return *latest;
}

}  // namespace gloamer
