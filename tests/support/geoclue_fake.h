#pragma once

// A scripted GeoClue 2 service in the test process, on a connection of its
// own to the bus that stands in for the system bus. It serves the cases the
// real daemon cannot make: a client whose Location is "/" until the test
// publishes one, a location without "Accuracy", error replies of any form.
// Every method call it receives is logged in arrival order.

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/glib/gobject_ptr.h"

namespace gloamer::testing {

class FakeGeoclue {
 public:
  static constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";

  struct Fix {
    double latitude;
    double longitude;
    bool withAccuracy = true;
  };

  // Owns org.freedesktop.GeoClue2 once constructed.
  FakeGeoclue();
  ~FakeGeoclue();
  FakeGeoclue(const FakeGeoclue&) = delete;
  FakeGeoclue& operator=(const FakeGeoclue&) = delete;

  // The location that Start makes current before it replies; without one the
  // client's Location stays "/" until publish.
  void locateOnStart(std::optional<Fix> fix) { onStart_ = fix; }
  // Makes Start reply with this D-Bus error; an empty message sends an error
  // reply without a body.
  void failStart(std::string errorName, std::string message);

  // A new location object for the client, announced by PropertiesChanged.
  void publish(const Fix& fix);
  // Announces a change of the manager's properties: InUse, and `extra`
  // names that the manager does not have.
  void announceManagerChange(bool inUse, int extra);

  // "<object path> <member> <arguments>", e.g.
  // "/org/freedesktop/GeoClue2/Manager GetClient ()".
  std::vector<std::string> calls() const;
  bool received(const std::string& member) const;

 private:
  static const GDBusInterfaceVTable kVTable;
  static GDBusMessage* logCall(GDBusConnection* connection, GDBusMessage* message,
                               gboolean incoming, gpointer self);
  static void onMethodCall(GDBusConnection* connection, const gchar* sender, const gchar* path,
                           const gchar* interface, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection* connection, const gchar* sender,
                                 const gchar* path, const gchar* interface, const gchar* property,
                                 GError** error, gpointer self);
  static gboolean onSetProperty(GDBusConnection* connection, const gchar* sender, const gchar* path,
                                const gchar* interface, const gchar* property, GVariant* value,
                                GError** error, gpointer self);
  void setLocation(const Fix& fix, bool announce);

  GObjectPtr<GDBusConnection> bus_;
  GDBusNodeInfo* introspection_;
  std::vector<guint> registrations_;
  guint filter_ = 0;
  guint owner_ = 0;
  bool owned_ = false;

  std::optional<Fix> onStart_;
  std::string startErrorName_;
  std::string startErrorMessage_;
  std::string locationPath_ = "/";
  std::vector<Fix> locations_;

  mutable std::mutex callsLock_;  // the log is written from GDBus's worker thread
  std::vector<std::string> calls_;
};

}  // namespace gloamer::testing
