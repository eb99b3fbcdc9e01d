#pragma once

// One awaitable per GIO and GDBus call the app makes, so that an operation
// reads as its steps:
//   GObjectPtr<GDBusConnection> bus = co_await busGet(G_BUS_TYPE_SESSION, cancellable);
//
// Each one holds its cancellable across the wait and, once resumed, throws
// Cancelled when that was cancelled (whatever the call itself gave: a call
// may have finished just before), GioError for any other failure, and
// otherwise gives the result, owned. Given an owner's cancellable (see
// Lifetime), a wrapper that resumes after the owner went away unwinds its
// caller before it touches anything of the owner.

#include <gio/gio.h>

#include <cstddef>
#include <string>

#include "app/async/task.h"
#include "app/glib/gobject_ptr.h"

namespace gloamer {

// The process's shared connection to a message bus (g_bus_get).
Task<GObjectPtr<GDBusConnection>> busGet(GBusType type, GCancellable* cancellable);

// A connection of its own to the message bus at address.
Task<GObjectPtr<GDBusConnection>> busConnect(const std::string& address, GCancellable* cancellable);

// A method and where it lives; the strings are read only while a call starts.
struct DBusMethod {
  const char* busName;
  const char* path;
  const char* interface;
  const char* member;
};

// Calls method with parameters (a floating reference is sunk; null for none)
// and gives the reply's body, which must be of replyType (null: any). An
// error reply is a GioError in G_DBUS_ERROR.
Task<VariantPtr> dbusCall(GDBusConnection* connection, DBusMethod method, GVariant* parameters,
                          const GVariantType* replyType, GCancellable* cancellable,
                          int timeoutMs = -1);

// Sends a method call and gives the reply as it came, an error reply too.
Task<GObjectPtr<GDBusMessage>> dbusSendWithReply(GDBusConnection* connection, GDBusMessage* message,
                                                 int timeoutMs, GCancellable* cancellable);

// Creates one directory; its parent must exist.
Task<> makeDirectory(GFile* file, GCancellable* cancellable);

Task<GObjectPtr<GFileInfo>> queryInfo(GFile* file, const char* attributes,
                                      GFileQueryInfoFlags flags, GCancellable* cancellable);

// Reads at most count bytes into buffer, which must outlive the wait; 0 at
// the end of the stream.
Task<size_t> readSome(GInputStream* stream, void* buffer, size_t count, GCancellable* cancellable);

}  // namespace gloamer
