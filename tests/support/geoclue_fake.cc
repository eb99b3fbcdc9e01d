/*
 * Serves three D-Bus interfaces from one XML description through a single table of handlers.
 * Method calls and property reads are dispatched on the main context of the thread that builds the
 * object, so a client gets answers only while the test runs its main loop. The message filter runs
 * on GDBus's worker thread instead, which is why the call log has a lock and the other state has
 * none. Locations are made in setLocation, reached from publish with a signal or from a Start call
 * without one. What Start does must be scripted before the client calls it.
 */
#include "tests/support/geoclue_fake.h"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/gui_harness.h"

namespace gloamer::testing {

namespace {

// The order of the interfaces matters, since they are picked by index: 0 for the manager, 1 for
// the client, 2 for a location. GDBus checks calls against this description first, so a member
// that is not declared here never reaches the handlers.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <method name="GetClient"><arg name="client" type="o" direction="out"/></method>
    <property name="InUse" type="b" access="read"/>
    <property name="AvailableAccuracyLevel" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <method name="Start"/>
    <method name="Stop"/>
    <property name="Location" type="o" access="read"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
    <property name="DistanceThreshold" type="u" access="readwrite"/>
    <property name="Active" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/>
    <property name="Longitude" type="d" access="read"/>
    <property name="Accuracy" type="d" access="read"/>
  </interface>
</node>)";

constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";

}  // namespace

// Shared by the manager, the client and each location object; the handlers tell requests apart by
// member name and, for locations, by object path.
const GDBusInterfaceVTable FakeGeoclue::kVTable = {
    &FakeGeoclue::onMethodCall, &FakeGeoclue::onGetProperty, &FakeGeoclue::onSetProperty, {}};

FakeGeoclue::FakeGeoclue() : introspection_(g_dbus_node_info_new_for_xml(kIntrospection, nullptr)) {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address == nullptr) {
    throw std::runtime_error("DBUS_SYSTEM_BUS_ADDRESS is not set: run through scripts/test-env");
  }
  GError* error = nullptr;
  // A connection of its own, not the process-wide one from g_bus_get_sync, gives the fake a
  // separate unique name, so calls from code in the same process still travel over the bus. The
  // MESSAGE_BUS_CONNECTION flag makes GDBus send the Hello that a bus expects first.
  bus_ = GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus_) {
    // Copied before the error that owns the text is freed.
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot reach the test system bus: " + message);
  }
  g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
  // Added before the objects and the name exist, so that the log cannot miss an early call.
  filter_ = g_dbus_connection_add_filter(bus_.get(), &FakeGeoclue::logCall, this, nullptr);
  // Both objects are registered before the name is requested: a client that waits for the name
  // finds them in place.
  registrations_.push_back(g_dbus_connection_register_object(
      bus_.get(), kManagerPath, introspection_->interfaces[0], &kVTable, this, nullptr, nullptr));
  registrations_.push_back(g_dbus_connection_register_object(
      bus_.get(), kClientPath, introspection_->interfaces[1], &kVTable, this, nullptr, nullptr));
  // DO_NOT_QUEUE makes the request fail when another service holds the name, rather than wait for
  // its turn. No handler is given for a lost name, so a failure shows only as owned_ staying false
  // until pumpUntil times out.
  owner_ = g_bus_own_name_on_connection(
      bus_.get(), "org.freedesktop.GeoClue2", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      +[](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeGeoclue*>(self)->owned_ = true;
      },
      nullptr, this, nullptr);
  if (!pumpUntil([this] { return owned_; })) {
    throw std::runtime_error("the fake GeoClue could not own its name");
  }
}

// The name goes first, so that clients see the service leave before its objects do. registrations_
// also holds the locations added since construction, which makes this loop cover them too.
FakeGeoclue::~FakeGeoclue() {
  g_bus_unown_name(owner_);
  for (guint id : registrations_) {
    g_dbus_connection_unregister_object(bus_.get(), id);
  }
  // A filter may still be running on GDBus's worker after its removal; once
  // the connection is closed, none runs or will.
  g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  g_dbus_connection_remove_filter(bus_.get(), filter_);
  g_dbus_node_info_unref(introspection_);
}

// An empty errorName lets Start succeed again, because onMethodCall takes a non-empty name as the
// sign to fail. While a failure is set, the location given to locateOnStart is not applied.
void FakeGeoclue::failStart(std::string errorName, std::string message) {
  startErrorName_ = std::move(errorName);
  startErrorMessage_ = std::move(message);
}

// Returns a copy made under the lock, so the caller can walk it while the worker thread appends.
std::vector<std::string> FakeGeoclue::calls() const {
  std::lock_guard<std::mutex> lock(callsLock_);
  return calls_;
}

// The spaces around member make it match as a whole word: "Get" is not found in a logged "GetAll"
// call, while "Start" is found in "/org/freedesktop/GeoClue2/Client/1 Start ()".
bool FakeGeoclue::received(const std::string& member) const {
  for (const std::string& call : calls()) {
    if (call.find(" " + member + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Sees a call before it is dispatched to the main loop, so the call is already logged when its
// handler runs. Replies and signals are incoming too, hence the test of the type. Returning the
// message lets it continue; returning null would drop it.
GDBusMessage* FakeGeoclue::logCall(GDBusConnection* /*connection*/, GDBusMessage* message,
                                   gboolean incoming, gpointer self) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    auto* fake = static_cast<FakeGeoclue*>(self);
    GVariant* body = g_dbus_message_get_body(message);
    // A call without arguments can have no body, and is logged as "()". Otherwise the text carries
    // type annotations, so an unsigned 8 is printed as "uint32 8".
    g_autofree gchar* arguments = body != nullptr ? g_variant_print(body, TRUE) : g_strdup("()");
    std::lock_guard<std::mutex> lock(fake->callsLock_);
    fake->calls_.push_back(std::string(g_dbus_message_get_path(message)) + " " +
                           g_dbus_message_get_member(message) + " " + arguments);
  }
  return message;
}

// Every branch has to answer the invocation exactly once and give up the reference that comes with
// it; without an answer the client would wait until its call times out.
void FakeGeoclue::onMethodCall(GDBusConnection* connection, const gchar* /*sender*/,
                               const gchar* /*path*/, const gchar* /*interface*/,
                               const gchar* method, GVariant* /*parameters*/,
                               GDBusMethodInvocation* invocation, gpointer self) {
  auto* fake = static_cast<FakeGeoclue*>(self);
  const std::string name = method;
  if (name == "GetClient") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
  } else if (name == "Start" && !fake->startErrorName_.empty()) {
    if (fake->startErrorMessage_.empty()) {
      // An error reply without a body, which GDBus offers no call for.
      GDBusMessage* call = g_dbus_method_invocation_get_message(invocation);
      // A method reply already carries the serial of the call and its sender as destination, so
      // only the type and the error name have to be changed.
      GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(call));
      g_dbus_message_set_message_type(reply.get(), G_DBUS_MESSAGE_TYPE_ERROR);
      g_dbus_message_set_error_name(reply.get(), fake->startErrorName_.c_str());
      g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                     nullptr, nullptr);
      // The g_dbus_method_invocation_return functions take this reference; a reply sent by hand
      // leaves it to be dropped here.
      g_object_unref(invocation);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, fake->startErrorName_.c_str(),
                                                 fake->startErrorMessage_.c_str());
    }
  } else if (name == "Start") {
    // No PropertiesChanged is sent for this location, so the client finds it by reading Location
    // once Start has returned.
    if (fake->onStart_) {
      fake->setLocation(*fake->onStart_, false);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    // Of the declared methods only Stop is left, and it needs no more than an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Apart from Location, the manager and client properties have fixed values: a value written by the
// client is not read back, and is to be looked for in calls().
GVariant* FakeGeoclue::onGetProperty(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                     const gchar* path, const gchar* /*interface*/,
                                     const gchar* property, GError** error, gpointer self) {
  auto* fake = static_cast<FakeGeoclue*>(self);
  const std::string name = property;
  if (name == "InUse" || name == "Active") {
    return g_variant_new_boolean(FALSE);
  }
  if (name == "AvailableAccuracyLevel") {
    return g_variant_new_uint32(8);
  }
  if (name == "Location") {
    return g_variant_new_object_path(fake->locationPath_.c_str());
  }
  if (name == "DesktopId") {
    return g_variant_new_string("");
  }
  if (name == "RequestedAccuracyLevel" || name == "DistanceThreshold") {
    return g_variant_new_uint32(0);
  }
  // The names above belong to the manager and the client, so path is a location's here. Its number
  // counts from 1: a path ending in "/Location/3" gives index 2, the third fix.
  const std::string prefix = std::string(kClientPath) + "/Location/";
  const size_t index = std::stoul(std::string(path).substr(prefix.size())) - 1;
  const Fix& fix = fake->locations_.at(index);
  if (name == "Latitude") {
    return g_variant_new_double(fix.latitude);
  }
  if (name == "Longitude") {
    return g_variant_new_double(fix.longitude);
  }
  if (name == "Accuracy" && fix.withAccuracy) {
    return g_variant_new_double(25.0);
  }
  // GetAll leaves out a property whose getter fails.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no %s", property);
  return nullptr;
}

// TRUE makes GDBus report success to the client. The value is not stored, but the Set call has
// passed the filter and stands in the log.
gboolean FakeGeoclue::onSetProperty(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                    const gchar* /*path*/, const gchar* /*interface*/,
                                    const gchar* /*property*/, GVariant* /*value*/,
                                    GError** /*error*/, gpointer /*self*/) {
  return TRUE;
}

void FakeGeoclue::publish(const Fix& fix) { setLocation(fix, true); }

// Earlier fixes and their objects are kept, so an old location path still answers after a newer
// one is current. The fix is appended before the path is built, which makes the first path end in
// "/Location/1". The object is registered before the signal names it, so a client can read it at
// once.
void FakeGeoclue::setLocation(const Fix& fix, bool announce) {
  locations_.push_back(fix);
  locationPath_ = std::string(kClientPath) + "/Location/" + std::to_string(locations_.size());
  registrations_.push_back(g_dbus_connection_register_object(bus_.get(), locationPath_.c_str(),
                                                             introspection_->interfaces[2],
                                                             &kVTable, this, nullptr, nullptr));
  if (announce) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Location",
                          g_variant_new_object_path(locationPath_.c_str()));
    // The null destination broadcasts the signal. The list of invalidated properties is empty
    // because the new value is sent along.
    g_dbus_connection_emit_signal(
        bus_.get(), nullptr, kClientPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}@as)", kClientInterface, &changed, g_variant_new_strv(nullptr, 0)),
        nullptr);
  }
}

// Sends the signal only; reading InUse still gives FALSE afterwards. With extra 2 the signal
// carries InUse, Unknown0 and Unknown1, and with 0 just InUse.
void FakeGeoclue::announceManagerChange(bool inUse, int extra) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "InUse", g_variant_new_boolean(inUse));
  for (int i = 0; i < extra; ++i) {
    const std::string name = "Unknown" + std::to_string(i);
    g_variant_builder_add(&changed, "{sv}", name.c_str(), g_variant_new_int32(i));
  }
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kManagerPath,
                                "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}@as)", "org.freedesktop.GeoClue2.Manager",
                                              &changed, g_variant_new_strv(nullptr, 0)),
                                nullptr);
}

}  // namespace gloamer::testing
