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
#include <functional>
#include <string>
#include <utility>

#include "app/async/gio_awaiter.h"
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

// An error reply to a D-Bus call, as GDBus turns it into a GError, with the
// error's name and message as the reply itself carried them: GDBus puts words
// of its own in place of a missing message.
class DBusErrorReply : public GioError {
 public:
  DBusErrorReply(const GError& error, std::string name, std::string replyMessage)
      : GioError(error.domain, error.code, error.message),
        name_(std::move(name)),
        replyMessage_(std::move(replyMessage)) {}
  const std::string& name() const { return name_; }
  // Empty when the reply carried no message.
  const std::string& replyMessage() const { return replyMessage_; }

 private:
  std::string name_;
  std::string replyMessage_;
};

// A reply whose body is not of the type the caller expects
// (G_IO_ERROR_INVALID_ARGUMENT, as from g_dbus_connection_call).
class DBusReplyTypeError : public GioError {
 public:
  DBusReplyTypeError(const std::string& member, std::string replyType, std::string expectedType);
  const std::string& replyType() const { return replyType_; }
  const std::string& expectedType() const { return expectedType_; }

 private:
  std::string replyType_;
  std::string expectedType_;
};

// Calls method with parameters (a floating reference is sunk; null for none)
// and gives the reply's body ("()" for none), which must be of replyType
// (null: any). Throws DBusErrorReply for an error reply, DBusReplyTypeError
// for a body of another type, GioError when no reply came.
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

// Runs work on a GLib worker thread and resumes on the caller's main loop
// with its end, or its failure rethrown. The work must touch nothing that
// the main loop's side may use or free meanwhile: only what the awaiting
// coroutine holds, which waits for it even when cancelled.
Task<> runInWorker(std::function<void()> work, GCancellable* cancellable);

// Reads at most count bytes into buffer, which must outlive the wait; 0 at
// the end of the stream.
// Waits for subprocess, started with its output piped, to end, and gives all
// it wrote there (g_subprocess_communicate, nothing on its input).
Task<BytesPtr> communicate(GSubprocess* subprocess, GCancellable* cancellable);

Task<size_t> readSome(GInputStream* stream, void* buffer, size_t count, GCancellable* cancellable);

}  // namespace gloamer
